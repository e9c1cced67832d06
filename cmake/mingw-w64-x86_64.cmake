# Toolchain for the pe build: velmora.dll with the x86_64-w64-mingw32 cross compiler
# (Debian package g++-mingw-w64-x86-64-posix). Only its compiler, assembler, linker,
# dlltool and objdump are used: the library carries its own declarations and links
# against import libraries made from its own lists.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELMORA_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELMORA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELMORA_MINGW_PREFIX}-g++-posix)
set(CMAKE_ASM_COMPILER ${VELMORA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_DLLTOOL ${VELMORA_MINGW_PREFIX}-dlltool)
set(VELMORA_PE_OBJDUMP ${VELMORA_MINGW_PREFIX}-objdump)
set(VELMORA_PE_NM ${VELMORA_MINGW_PREFIX}-nm)

# Host programs (python, the generators) from the host; nothing else is looked up.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler checks link a test program; a static library needs no C runtime.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
