# Real PE fixtures for the module tests, made by the mingw-w64 toolchain as the pe build makes
# velmora.dll: freestanding C with no header of the toolchain (-nostdinc), no C runtime and no
# entry point, exports from a .def file, resources from .rc files that include nothing. Without
# the toolchain the tests that need them skip.
find_program(VELMORA_MINGW_GCC x86_64-w64-mingw32-gcc)
find_program(VELMORA_MINGW_WINDRES x86_64-w64-mingw32-windres)
find_program(VELMORA_MINGW_OBJDUMP x86_64-w64-mingw32-objdump)
set(module_fixture_dir ${CMAKE_CURRENT_BINARY_DIR}/module_fixtures)
set(module_fixture_sources ${CMAKE_CURRENT_SOURCE_DIR}/module/fixtures)
set(module_fixture_dlls)
if(VELMORA_MINGW_GCC AND VELMORA_MINGW_WINDRES AND VELMORA_MINGW_OBJDUMP)
  foreach(fixture fixture target)
    set(out ${module_fixture_dir}/${fixture}.dll)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${module_fixture_dir}
      COMMAND ${VELMORA_MINGW_GCC} -ffreestanding -nostdinc -O2 -c ${module_fixture_sources}/${fixture}.c
              -o ${module_fixture_dir}/${fixture}.o
      COMMAND ${VELMORA_MINGW_WINDRES} ${module_fixture_sources}/${fixture}.rc -O coff
              -o ${module_fixture_dir}/${fixture}.res.o
      COMMAND ${VELMORA_MINGW_GCC} -shared -nostdlib -Wl,--entry=0 -Wl,--disable-auto-import -o ${out}
              ${module_fixture_dir}/${fixture}.o ${module_fixture_dir}/${fixture}.res.o
              ${module_fixture_sources}/${fixture}.def
      DEPENDS ${module_fixture_sources}/${fixture}.c ${module_fixture_sources}/${fixture}.def
              ${module_fixture_sources}/${fixture}.rc
      COMMENT "Building the module test fixture ${fixture}.dll" VERBATIM)
    list(APPEND module_fixture_dlls ${out})
  endforeach()
  add_custom_target(module_fixtures DEPENDS ${module_fixture_dlls})
endif()
foreach(module_test test_module pe_test_module)
  if(TARGET ${module_test})
    if(TARGET module_fixtures)
      add_dependencies(${module_test} module_fixtures)
      target_compile_definitions(${module_test} PRIVATE VELMORA_FIXTURE_DIR="${module_fixture_dir}"
                                                        VELMORA_OBJDUMP="${VELMORA_MINGW_OBJDUMP}")
    endif()
  endif()
endforeach()
