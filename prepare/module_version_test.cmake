# wzc_module_version (module_version.cmake) on copies of the module's
# header (HEADER) written to WORK: a change of its comments or of the white
# space between its words keeps the version; a change of a member's type,
# name or place, of a status's value or of the project's version changes it.
#   cmake -DHEADER=prepare/module.h -DWORK=<folder> -P module_version_test.cmake
cmake_minimum_required(VERSION 3.20)
include("${CMAKE_CURRENT_LIST_DIR}/module_version.cmake")
file(READ "${HEADER}" header)
file(MAKE_DIRECTORY "${WORK}")
wzc_module_version("${HEADER}" 1.0.0 ours)
set(failures "")

# The version of the header with `from` replaced by `to`, written as
# `name`, must be ours ("same") or not ("changed").
function(expect name from to expected)
  string(FIND "${header}" "${from}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: the header has no '${from}'")
  endif()
  string(REPLACE "${from}" "${to}" changed "${header}")
  file(WRITE "${WORK}/${name}.h" "${changed}")
  wzc_module_version("${WORK}/${name}.h" 1.0.0 version)
  if(expected STREQUAL "same" AND NOT version STREQUAL ours)
    set(failures "${failures}${name}: ${version}, not ${ours}\n" PARENT_SCOPE)
  elseif(expected STREQUAL "changed" AND version STREQUAL ours)
    set(failures "${failures}${name}: still ${ours}\n" PARENT_SCOPE)
  endif()
endfunction()

# A comment says more, or a declaration is laid out otherwise.
expect(comment-changed "/* the gadget's, in hertz */" "/* the gadget's rate, in hertz */"
       same)
expect(comment-added "typedef struct WzcPlayRequest {"
       "/* Played as it is. */\ntypedef struct WzcPlayRequest {" same)
expect(line-broken "int (*progress)(void* context, size_t played);"
       "int (*progress)(void* context,\n                  size_t played);" same)
expect(spaced "  size_t note_count;" "      size_t   note_count ;" same)
expect(unspaced "const char* const* notes;" "const char *const *notes;" same)

# The table itself changes.
expect(type "  int normalize; " "  unsigned normalize; " changed)
expect(name "  double start_seconds;" "  double start;" changed)
expect(swapped "  int normalize;      /* nonzero: --normalize */\n  int voice; "
       "  int voice;      /* nonzero: --normalize */\n  int normalize; " changed)
expect(added "  size_t note_count;" "  size_t note_count;\n  size_t note_bytes;" changed)
expect(status "#define WZC_NO_SOUND_DEVICE 2" "#define WZC_NO_SOUND_DEVICE 3" changed)

wzc_module_version("${HEADER}" 1.0.1 next)
if(next STREQUAL ours)
  string(APPEND failures "another project version: still ${ours}\n")
endif()
if(NOT ours MATCHES "^1\\.0\\.0\\+[0-9a-f]+$")
  string(APPEND failures "the version is ${ours}, not 1.0.0+<fingerprint>\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "version ${ours}: kept by comments and layout, changed by the table")
