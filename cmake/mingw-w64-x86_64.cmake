# Cross-compiling for 64-bit Windows with Debian's MinGW-w64, for example:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DGENV_WINDOWS_DEPS=<prefix with the Windows builds of SDL, SDL_ttf and GoogleTest>
# scripts/windows builds that prefix and does all of this.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The posix thread model: GoogleTest needs std::mutex, which the win32 one lacks.
set(GENV_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${GENV_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GENV_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${GENV_MINGW}-windres)

if(NOT GENV_WINDOWS_DEPS AND DEFINED ENV{GENV_WINDOWS_DEPS})
  set(GENV_WINDOWS_DEPS $ENV{GENV_WINDOWS_DEPS})
endif()
# try_compile projects read this file again and need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GENV_WINDOWS_DEPS)

# Libraries and headers come from the MinGW sysroot and the dependency prefix only;
# programs (wine, pkg-config) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${GENV_MINGW} ${GENV_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(GENV_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} ${GENV_WINDOWS_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()

# The C and C++ runtimes go into each program: no libstdc++ or winpthread DLLs to ship.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# ctest runs the programs through Wine.
find_program(GENV_WINE wine)
if(GENV_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${GENV_WINE})
endif()
