# tarnwick_headers: every header of the platform, the system and the host
# compiled alone, with the options, definitions and include paths of the code
# that includes it. A header that compiles only after another, or that uses a
# standard header it does not include, fails here; in a unity batch the files
# before it hide that. Not part of the full build: CI's asan stage builds it
# (cmake --build --preset asan --target tarnwick_headers).
set(header_check_sources "")
foreach(root IN ITEMS platform/include src host)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/${root} ${CMAKE_SOURCE_DIR}/${root}/*.h)
  foreach(header IN LISTS headers)
    # Written only when its text changes, so a new configure rebuilds nothing.
    set(source ${CMAKE_BINARY_DIR}/header-check/${root}/${header}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
    list(APPEND header_check_sources ${source})
  endforeach()
endforeach()

add_library(tarnwick_headers OBJECT EXCLUDE_FROM_ALL ${header_check_sources})
set_target_properties(tarnwick_headers PROPERTIES UNITY_BUILD OFF)
target_link_libraries(tarnwick_headers PRIVATE tarnwick_core tarnwick_gamedata tarnwick_options)
# The parse is the check and all its cost: no optimising, no debug information.
# Real objects rather than -fsyntax-only, so that a rebuild redoes only the
# headers that changed.
target_compile_options(tarnwick_headers PRIVATE -O0 -g0)
# No precompiled header: it would put its standard headers before every
# checked header and hide a missing standard include. Each header sees only
# what it includes, though a standard header it includes may pull in another
# (<string> brings <string_view>). The price: about 65 s on 2 cores instead of
# 25 s, with clang as with g++.
