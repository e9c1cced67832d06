# Small helpers shared by the CMake files of the tree.

# Flags every library source is built with: the library uses no exceptions,
# no RTTI and no thread-safe statics (no global constructors; process-wide
# state is constinit or published by compare-and-exchange).
set(VELMORA_LIBRARY_FLAGS
    -fno-exceptions -fno-rtti -fno-threadsafe-statics -fvisibility=hidden
    -fvisibility-inlines-hidden -Wall -Wextra -Wno-unused-parameter)

# Adds one GoogleTest binary per folder of tests: tests/<a>/<b>/*_test.cpp
# becomes test_<a>_<b> (or <PREFIX>_<a>_<b>, without the EXCLUDE files), registered with ctest.
# The area sub-folders of a large subsystem (tests/nls/<area>/) go into the subsystem's binary.
function(velmora_test_folder folder)
  cmake_parse_arguments(ARG "" "PREFIX" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_test.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*/*_test.cpp)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(NOT sources)
    return()
  endif()
  if(NOT ARG_PREFIX)
    set(ARG_PREFIX test)
  endif()
  string(REPLACE "/" "_" name "${ARG_PREFIX}_${folder}")
  add_executable(${name} ${sources} ${CMAKE_CURRENT_SOURCE_DIR}/support/test_main.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}
                                             ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest Threads::Threads)
  target_compile_options(${name} PRIVATE -Wall -Wno-unused-parameter)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900)
endfunction()
