# Checks a Windows program as it would be handed out:
#   cmake -DOBJDUMP=... -DPROGRAM=x.exe -DFORMAT=pei-i386 -DMAX_BYTES=...
#         -P CheckWindowsProgram.cmake
#         [-DSUBSYSTEM="Windows GUI"]
# It must be a PE file of the given format (pei-i386 for 32-bit,
# pei-x86-64 for 64-bit), import only DLLs that every Windows has (the
# system's own and its C runtime, no MinGW library), and have at most
# MAX_BYTES.
foreach(var OBJDUMP PROGRAM FORMAT MAX_BYTES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckWindowsProgram: ${var} is not given")
  endif()
endforeach()

execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM}
                OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM} failed")
endif()

if(NOT dump MATCHES "file format ${FORMAT}\n")
  string(REGEX MATCH "file format [^\n]*" got "${dump}")
  message(FATAL_ERROR "${PROGRAM}: ${got}, not ${FORMAT}")
endif()

set(allowed kernel32.dll user32.dll gdi32.dll comdlg32.dll comctl32.dll
            shell32.dll shlwapi.dll advapi32.dll msvcrt.dll ucrtbase.dll)
string(REGEX MATCHALL "DLL Name: [^\n]+" lines "${dump}")
if(NOT lines)
  message(FATAL_ERROR "${PROGRAM}: no imports found in objdump's output")
endif()
set(imports "")
set(foreign "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "DLL Name: *" "" dll "${line}")
  string(STRIP "${dll}" dll)
  string(TOLOWER "${dll}" name)
  list(APPEND imports ${dll})
  list(FIND allowed ${name} at)
  if(at EQUAL -1 AND NOT name MATCHES "^api-ms-win-crt-[a-z0-9-]+\\.dll$")
    list(APPEND foreign ${dll})
  endif()
endforeach()
if(foreign)
  message(FATAL_ERROR "${PROGRAM} imports ${foreign}, which Windows does not have "
                      "(all it imports: ${imports})")
endif()

# SUBSYSTEM, when given, is "Windows GUI" (a windowed program, no console)
# or "Windows CUI" (a console program).
if(DEFINED SUBSYSTEM)
  string(REGEX MATCH "\nSubsystem[\t ]+[0-9a-fA-F]+[\t ]+\\(([^)\n]*)\\)" found "${dump}")
  if(NOT CMAKE_MATCH_1 STREQUAL SUBSYSTEM)
    message(FATAL_ERROR "${PROGRAM}: subsystem '${CMAKE_MATCH_1}', not '${SUBSYSTEM}'")
  endif()
endif()

file(SIZE ${PROGRAM} bytes)
if(bytes GREATER MAX_BYTES)
  message(FATAL_ERROR "${PROGRAM} has ${bytes} bytes, more than ${MAX_BYTES}")
endif()
message(STATUS "${PROGRAM}: ${FORMAT}, ${bytes} bytes, imports ${imports}")
