# Configures the Windows build without its tests where no Wine is to be
# found, which it must not need:
#   cmake -DSOURCE=... -DTOOLCHAIN=cmake/mingw-w64.cmake -DARCH=i686
#         -DOUT=folder -P ConfigureWithoutWine.cmake
# OUT gets a folder of links to every program on this PATH but Wine's
# (wine, wine64, wineserver, ...), which is the PATH of the configuration,
# and the build folder it configures.
foreach(var SOURCE TOOLCHAIN ARCH OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ConfigureWithoutWine: ${var} is not given")
  endif()
endforeach()

file(REMOVE_RECURSE "${OUT}")
set(bin "${OUT}/bin")
file(MAKE_DIRECTORY "${bin}")
string(REPLACE ":" ";" path "$ENV{PATH}")
foreach(folder IN LISTS path)
  # Not "[", whose name would break CMake's list.
  file(GLOB programs LIST_DIRECTORIES false "${folder}/[A-Za-z0-9_]*")
  foreach(program IN LISTS programs)
    get_filename_component(name "${program}" NAME)
    if(name MATCHES "^wine" OR EXISTS "${bin}/${name}" OR IS_SYMLINK "${bin}/${name}")
      continue()
    endif()
    file(CREATE_LINK "${program}" "${bin}/${name}" SYMBOLIC)
  endforeach()
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "PATH=${bin}"
          ${CMAKE_COMMAND} -S "${SOURCE}" -B "${OUT}/build"
          "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}" "-DWZC_WINDOWS_ARCH=${ARCH}" -DWZC_TESTS=OFF
  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Configuring without Wine and without the tests failed:\n${output}")
endif()
# The configuration found no Wine by another way than the PATH.
file(STRINGS "${OUT}/build/CMakeCache.txt" wine REGEX "^WZC_WINE:")
if(NOT wine MATCHES "NOTFOUND")
  message(FATAL_ERROR "Wine was found all the same: ${wine}")
endif()
file(REMOVE_RECURSE "${OUT}")
message(STATUS "Configured without Wine and without the tests")
