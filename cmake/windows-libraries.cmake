# The libraries of the Windows cross build that scripts/windows-deps leaves
# without the names the Linux build gets from Debian's packages: RE2 (built
# from its Debian source) and nlohmann-json (Debian's headers).
find_package(re2 CONFIG REQUIRED)
set(TARNWICK_RE2 re2::re2)

find_path(TARNWICK_JSON_INCLUDE nlohmann/json.hpp REQUIRED)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${TARNWICK_JSON_INCLUDE}")
