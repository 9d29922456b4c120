# Runs a Windows test program under Wine as on a screen of another
# resolution, restoring the Wine prefix's setting afterwards:
#   cmake -DWINE=wine -DDPI=144 -DPROGRAM=x.exe -P RunAtDpi.cmake
# The test holds the X server (RESOURCE_LOCK), so no other window test sees
# the changed setting meanwhile.
foreach(var WINE DPI PROGRAM)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "RunAtDpi: ${var} is not given")
  endif()
endforeach()
set(key "HKCU\\Control Panel\\Desktop")
execute_process(COMMAND ${WINE} reg add ${key} /v LogPixels /t REG_DWORD /d ${DPI} /f
                OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE set_failed)
if(set_failed)
  message(FATAL_ERROR "RunAtDpi: cannot set LogPixels to ${DPI}")
endif()
execute_process(COMMAND ${WINE} ${PROGRAM} RESULT_VARIABLE failed)
execute_process(COMMAND ${WINE} reg delete ${key} /v LogPixels /f OUTPUT_QUIET ERROR_QUIET)
if(failed)
  message(FATAL_ERROR "${PROGRAM} failed at ${DPI} pixels per inch")
endif()
