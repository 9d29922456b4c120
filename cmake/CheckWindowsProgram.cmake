# Checks a Windows program as it would be handed out:
#   cmake -DOBJDUMP=... -DWRESTOOL=... -DPROGRAM=x.exe -DFORMAT=pei-i386
#         -DMAX_BYTES=... -DDESCRIPTION=... -DVERSION=0.1.0 -DPRODUCT=...
#         -DOUT=folder -P CheckWindowsProgram.cmake
#         [-DSUBSYSTEM="Windows GUI"]
# It must be a PE file of the given format (pei-i386 for 32-bit,
# pei-x86-64 for 64-bit), import only DLLs that every Windows has (the
# system's own and its C runtime, no MinGW library), and have at most
# MAX_BYTES. Its header must declare Windows 7 (subsystem and OS version
# 6.1), address space layout randomization, data execution prevention and
# a terminal server's awareness; its version resource must give
# DESCRIPTION, VERSION, PRODUCT and its own file's name, and its manifest
# Windows 7 to 10 and the invoker's rights.
foreach(var OBJDUMP WRESTOOL PROGRAM FORMAT MAX_BYTES DESCRIPTION VERSION PRODUCT OUT)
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

# SDL2 in wav2flash.exe brings winmm and ole32 (its WinMM and WASAPI
# audio), and oleaut32, imm32 and version (its Windows video driver, built
# in but never started).
set(allowed kernel32.dll user32.dll gdi32.dll comdlg32.dll comctl32.dll
            shell32.dll shlwapi.dll advapi32.dll msvcrt.dll ucrtbase.dll
            winmm.dll ole32.dll oleaut32.dll imm32.dll version.dll)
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

# objdump -p: "MajorOSystemVersion\t6", ...; the DllCharacteristics' flags
# by name, one a line below it.
foreach(field MajorOSystemVersion:6 MinorOSystemVersion:1
              MajorSubsystemVersion:6 MinorSubsystemVersion:1)
  string(REPLACE ":" ";" field "${field}")
  list(GET field 0 name)
  list(GET field 1 wanted)
  string(REGEX MATCH "\n${name}[\t ]+([0-9]+)\n" found "${dump}")
  if(NOT CMAKE_MATCH_1 STREQUAL wanted)
    message(FATAL_ERROR "${PROGRAM}: ${name} '${CMAKE_MATCH_1}', not '${wanted}'")
  endif()
endforeach()
string(REGEX MATCH "\nDllCharacteristics[^\n]*\n(([\t ]+[A-Z_]+\n)*)" found "${dump}")
string(REGEX MATCHALL "[A-Z_]+" flags "${CMAKE_MATCH_1}")
foreach(flag DYNAMIC_BASE NX_COMPAT TERMINAL_SERVICE_AWARE)
  list(FIND flags ${flag} at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PROGRAM}: DllCharacteristics lack ${flag} (it has: ${flags})")
  endif()
endforeach()

# The resources, taken out with wrestool: type 16 is the version, 24 the
# manifest.
file(MAKE_DIRECTORY "${OUT}")
foreach(type 16 24)
  set(taken_${type} "${OUT}/resource-${type}")
  file(REMOVE "${taken_${type}}")
  execute_process(COMMAND ${WRESTOOL} --extract --raw --type=${type} --name=1
                          "--output=${taken_${type}}" "${PROGRAM}"
                  RESULT_VARIABLE failed ERROR_VARIABLE error)
  if(failed OR NOT EXISTS "${taken_${type}}")
    message(FATAL_ERROR "${PROGRAM}: no resource 1 of type ${type} to take out: ${error}")
  endif()
endforeach()

# In the version resource each string is its key and its value in UTF-16,
# each ended by a NUL, the value set on a 32-bit boundary.
function(utf16_hex text out)
  string(HEX "${text}" hex)
  string(REGEX REPLACE "(..)" "\\100" hex "${hex}")
  set(${out} "${hex}" PARENT_SCOPE)
endfunction()
file(READ "${taken_16}" version HEX)
get_filename_component(file_name "${PROGRAM}" NAME)
get_filename_component(internal_name "${PROGRAM}" NAME_WE)
foreach(pair "FileDescription=${DESCRIPTION}" "FileVersion=${VERSION}"
             "InternalName=${internal_name}" "OriginalFilename=${file_name}"
             "ProductName=${PRODUCT}" "ProductVersion=${VERSION}")
  string(FIND "${pair}" "=" at)
  string(SUBSTRING "${pair}" 0 ${at} key)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${pair}" ${at} -1 value)
  utf16_hex("${key}" key_hex)
  utf16_hex("${value}" value_hex)
  if(NOT version MATCHES "${key_hex}0000(0000)?${value_hex}0000")
    message(FATAL_ERROR "${PROGRAM}: its version resource does not give ${key} '${value}'")
  endif()
endforeach()

file(READ "${taken_24}" manifest)
foreach(wanted "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"  # Windows 7
               "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"  # 8
               "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"  # 8.1
               "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"  # 10 and 11
               "level=\"asInvoker\"")
  string(FIND "${manifest}" "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${PROGRAM}: its manifest lacks ${wanted}")
  endif()
endforeach()

file(SIZE ${PROGRAM} bytes)
if(bytes GREATER MAX_BYTES)
  message(FATAL_ERROR "${PROGRAM} has ${bytes} bytes, more than ${MAX_BYTES}")
endif()
message(STATUS "${PROGRAM}: ${FORMAT}, ${bytes} bytes, imports ${imports}")
