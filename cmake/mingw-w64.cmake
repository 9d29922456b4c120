# Toolchain for cross-building the Windows programs with MinGW-w64:
#
#   cmake -S . -B build-windows-i686 \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DWZC_WINDOWS_ARCH=i686
#
# WZC_WINDOWS_ARCH is i686 (32-bit, the default) or x86_64. The compilers are
# the -posix ones, whose libstdc++ has std::thread; everything is linked
# statically, so no MinGW DLL is needed beside a program. Test programs run
# through Wine (the caller sets WINEPREFIX, WINEDEBUG and DISPLAY).
set(WZC_WINDOWS_ARCH "i686" CACHE STRING "Windows target: i686 or x86_64")
set_property(CACHE WZC_WINDOWS_ARCH PROPERTY STRINGS i686 x86_64)
if(NOT WZC_WINDOWS_ARCH MATCHES "^(i686|x86_64)$")
  message(FATAL_ERROR "WZC_WINDOWS_ARCH is i686 or x86_64, not '${WZC_WINDOWS_ARCH}'")
endif()
# The checks that CMake compiles on the side see the same target.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES WZC_WINDOWS_ARCH)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${WZC_WINDOWS_ARCH})
set(WZC_MINGW_TRIPLE ${WZC_WINDOWS_ARCH}-w64-mingw32)

set(CMAKE_C_COMPILER ${WZC_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${WZC_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${WZC_MINGW_TRIPLE}-windres)
set(WZC_MINGW_OBJDUMP ${WZC_MINGW_TRIPLE}-objdump)

# The target's processor: on i686, floating point in SSE2 rather than the
# x87, whose excess precision makes results differ from other builds'. The
# libraries built for the program (scripts/build-windows-deps) read these
# flags from here.
if(WZC_WINDOWS_ARCH STREQUAL "i686")
  set(WZC_MINGW_I686_FLAGS "-msse2 -mfpmath=sse")
  set(CMAKE_C_FLAGS_INIT "${WZC_MINGW_I686_FLAGS}")
  set(CMAKE_CXX_FLAGS_INIT "${WZC_MINGW_I686_FLAGS}")
endif()

# Libraries and headers of the target only; programs of this machine. The
# libraries built for the program are found in WZC_WINDOWS_DEPS, through
# their pkg-config files, and linked statically.
set(CMAKE_FIND_ROOT_PATH /usr/${WZC_MINGW_TRIPLE})
if(WZC_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH ${WZC_WINDOWS_DEPS})
  list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES WZC_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} ${WZC_WINDOWS_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
  set(PKG_CONFIG_ARGN --static)
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The programs go out without their symbols (a tenth of the size); a Debug
# build keeps them for winedbg.
foreach(config RELEASE RELWITHDEBINFO MINSIZEREL)
  set(CMAKE_EXE_LINKER_FLAGS_${config}_INIT "-s")
endforeach()

# Only the tests need Wine: CMakeLists.txt asks for it when they are built.
find_program(WZC_WINE wine)
if(WZC_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WZC_WINE})
endif()
