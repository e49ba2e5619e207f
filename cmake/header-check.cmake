# tarnwick_headers: every header of the platform, the system and the host
# compiled alone, with the options, definitions and include paths of the code
# that includes it. A header that compiles only after another fails here; in a
# unity batch the files before it hide that. Not part of the full build: CI's
# asan stage builds it (cmake --build --preset asan --target tarnwick_headers).
set(header_check_sources "")
set(header_check_std "")
foreach(root IN ITEMS platform/include src host)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/${root} ${CMAKE_SOURCE_DIR}/${root}/*.h)
  foreach(header IN LISTS headers)
    # Written only when its text changes, so a new configure rebuilds nothing.
    set(source ${CMAKE_BINARY_DIR}/header-check/${root}/${header}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
    list(APPEND header_check_sources ${source})
    file(STRINGS ${CMAKE_SOURCE_DIR}/${root}/${header} std_includes REGEX "^#include <[a-z_]+>")
    list(APPEND header_check_std ${std_includes})
  endforeach()
endforeach()
list(TRANSFORM header_check_std REPLACE "^#include " "")
list(REMOVE_DUPLICATES header_check_std)
list(SORT header_check_std)

add_library(tarnwick_headers OBJECT EXCLUDE_FROM_ALL ${header_check_sources})
set_target_properties(tarnwick_headers PROPERTIES UNITY_BUILD OFF)
target_link_libraries(tarnwick_headers PRIVATE tarnwick_core tarnwick_gamedata tarnwick_options)
# The parse is the check and all its cost: no optimising, no debug information.
# Real objects rather than -fsyntax-only, so that a rebuild redoes only the
# headers that changed.
target_compile_options(tarnwick_headers PRIVATE -O0 -g0)
# With clang, the standard headers the checked headers name are parsed once
# for all of them: they were most of the check's time. What the check is for,
# a header of ours or of a library that another header needs, is still parsed
# for each header alone; a missing standard include was never sure to show,
# as the standard headers include one another. (g++ reads its large
# precompiled header in whole for every file, which saves nothing.)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_precompile_headers(tarnwick_headers PRIVATE ${header_check_std})
endif()
