# Configures a build of the tree without its tests (-DWZC_TESTS=OFF) where
# what only the tests need is not to be found, and checks what it declares:
#   cmake -DSOURCE=... -DOUT=folder -DHIDE=regex -DPROGRAMS=a;b
#         [-DOPTIONS=-Dx=y;...] [-DTOOLCHAIN=cmake/mingw-w64.cmake -DARCH=i686]
#         -P ConfigureWithoutTests.cmake
# OUT gets a folder of links to every program on this PATH but those whose
# names match HIDE (Wine's, Xvfb), which is the PATH of the configuration,
# and the build folder it configures with OPTIONS (which can make packages
# unfindable, as -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON does). The build
# must declare every program of PROGRAMS, and no test program, test helper
# or GoogleTest target.
cmake_policy(VERSION 3.24)
foreach(var SOURCE OUT HIDE PROGRAMS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ConfigureWithoutTests: ${var} is not given")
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
    if(name MATCHES "${HIDE}" OR EXISTS "${bin}/${name}" OR IS_SYMLINK "${bin}/${name}")
      continue()
    endif()
    file(CREATE_LINK "${program}" "${bin}/${name}" SYMBOLIC)
  endforeach()
endforeach()

set(build "${OUT}/build")
set(args -S "${SOURCE}" -B "${build}" -DWZC_TESTS=OFF ${OPTIONS})
if(DEFINED TOOLCHAIN)
  list(APPEND args "-DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}" "-DWZC_WINDOWS_ARCH=${ARCH}")
endif()
# What the configuration declares, through CMake's file API.
file(WRITE "${build}/.cmake/api/v1/query/codemodel-v2" "")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "PATH=${bin}" ${CMAKE_COMMAND} ${args}
  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "Configuring without the tests failed:\n${output}")
endif()
# What is hidden was not found by another way than the PATH.
file(STRINGS "${build}/CMakeCache.txt" found REGEX "^(WZC_WINE|XVFB_RUN|GTest_DIR|Qt6Test_DIR):")
foreach(entry IN LISTS found)
  if(NOT entry MATCHES "NOTFOUND$")
    message(FATAL_ERROR "Found all the same: ${entry}")
  endif()
endforeach()

file(GLOB index "${build}/.cmake/api/v1/reply/index-*.json")
file(READ "${index}" json)
string(JSON codemodel GET "${json}" reply codemodel-v2 jsonFile)
file(READ "${build}/.cmake/api/v1/reply/${codemodel}" json)
string(JSON targets GET "${json}" configurations 0 targets)
string(JSON count LENGTH "${targets}")
set(names "")
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON name GET "${targets}" ${i} name)
    list(APPEND names "${name}")
  endforeach()
endif()
foreach(program IN LISTS PROGRAMS)
  if(NOT program IN_LIST names)
    message(FATAL_ERROR "The build without the tests lacks ${program}; it has: ${names}")
  endif()
endforeach()
foreach(name IN LISTS names)
  if(name MATCHES "(_test|_test_main|_test_helper|testing.*|^gtest.*|^gmock.*|failing_form)$")
    message(FATAL_ERROR "The build without the tests declares the test target ${name}")
  endif()
endforeach()
file(REMOVE_RECURSE "${OUT}")
list(LENGTH names declared)
message(STATUS "Configured without the tests: ${declared} targets, none of them a test's")
