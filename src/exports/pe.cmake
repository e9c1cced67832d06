# The pe build: velmora.dll from the library sources, with no C runtime and no entry point.
# Its export table comes from the manifest (velmora.def) and it imports only from ntdll.dll,
# kernel32.dll and advapi32.dll, through import libraries made with dlltool from the lists
# in src/exports/imports/.
set(exports_dir ${CMAKE_CURRENT_SOURCE_DIR}/exports)
set(generated ${CMAKE_CURRENT_BINARY_DIR}/exports)
set(exportgen ${PROJECT_SOURCE_DIR}/tools/exportgen/exportgen.py)

add_custom_command(OUTPUT ${generated}/velmora.def
  COMMAND ${Python3_EXECUTABLE} ${exportgen} def --manifest ${exports_dir}/exports.tsv --out ${generated}/velmora.def
  DEPENDS ${exports_dir}/exports.tsv ${exportgen}
  COMMENT "Generating velmora.def" VERBATIM)

set(import_dlls ntdll kernel32 advapi32)
set(import_lists "")
set(import_defs "")
set(import_libs "")
foreach(dll ${import_dlls})
  list(APPEND import_lists ${exports_dir}/imports/${dll}.txt)
  list(APPEND import_defs ${generated}/${dll}.def)
  list(APPEND import_libs ${generated}/lib${dll}.a)
endforeach()
add_custom_command(OUTPUT ${import_defs}
  COMMAND ${Python3_EXECUTABLE} ${exportgen} importdefs --lists ${exports_dir}/imports --out-dir ${generated}
  DEPENDS ${import_lists} ${exportgen}
  COMMENT "Generating the import definitions" VERBATIM)
foreach(dll ${import_dlls})
  add_custom_command(OUTPUT ${generated}/lib${dll}.a
    COMMAND ${CMAKE_DLLTOOL} --machine i386:x86-64 --input-def ${generated}/${dll}.def
            --output-lib ${generated}/lib${dll}.a
    DEPENDS ${generated}/${dll}.def
    COMMENT "Making the import library of ${dll}.dll" VERBATIM)
endforeach()
add_custom_target(velmora_pe_inputs DEPENDS ${generated}/velmora.def ${import_libs})

# Only the import libraries above: none of the toolchain's.
set(CMAKE_C_STANDARD_LIBRARIES "")
set(CMAKE_CXX_STANDARD_LIBRARIES "")

add_library(velmora SHARED ${VELMORA_SOURCES} ${generated}/velmora.def)
add_dependencies(velmora velmora_pe_inputs)
set_target_properties(velmora PROPERTIES PREFIX "" OUTPUT_NAME velmora)
target_include_directories(velmora PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(velmora PRIVATE VELMORA_PE)
target_compile_options(velmora PRIVATE ${VELMORA_LIBRARY_FLAGS} -fno-stack-protector
                       $<$<COMPILE_LANGUAGE:ASM>:-Wa,-I${CMAKE_CURRENT_SOURCE_DIR}>)
set_source_files_properties(${VELMORA_SOURCES} PROPERTIES OBJECT_DEPENDS "${VELMORA_DATA_FILES}")
# -nostdlib: no C runtime, no start files and none of the toolchain's libraries; libgcc only
# for the stack probe (___chkstk_ms) of large frames. --entry=0 leaves AddressOfEntryPoint 0.
target_link_options(velmora PRIVATE -nostdlib -Wl,--entry=0 -Wl,--disable-auto-import
                    -Wl,--disable-runtime-pseudo-reloc -Wl,--no-insert-timestamp -s)
target_link_libraries(velmora PRIVATE ${import_libs} gcc)

# A routine the objects call that no import list holds is named before the link fails on it.
add_custom_command(TARGET velmora PRE_LINK
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/exportgen/check_imports.py --nm ${VELMORA_PE_NM}
          --lists ${exports_dir}/imports --manifest ${exports_dir}/exports.tsv $<TARGET_OBJECTS:velmora>
  COMMAND_EXPAND_LISTS VERBATIM)

# The export-table check compares the built module with the manifest.
add_custom_target(check_pe
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/exportgen/check_pe.py
          --objdump ${VELMORA_PE_OBJDUMP} --manifest ${exports_dir}/exports.tsv $<TARGET_FILE:velmora>
  DEPENDS velmora VERBATIM)

install(TARGETS velmora RUNTIME DESTINATION bin)
