# Runs a Windows test program under Wine as on a screen of another
# resolution, restoring the Wine prefix's setting afterwards:
#   cmake -DWINE=wine -DDPI=144 -DPROGRAM=x.exe [-DARGS=arguments] -P RunAtDpi.cmake
# The test holds the X server (RESOURCE_LOCK), so no other window test sees
# the changed setting meanwhile.
#
# With -DSCREEN=1024x600 -DXVFB_RUN=xvfb-run -DWINESERVER=wineserver
# -DPREFIX=folder, it runs on an X server of its own of that size instead:
# Wine keeps the monitors it found in its prefix's server, so the program
# runs in a prefix of its own, PREFIX, made anew from the registry of the
# test run's prefix ($WINEPREFIX) and sharing its drive C, with a Wine
# server of its own, which ends with the program (and takes no ARGS).
foreach(var WINE DPI PROGRAM)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "RunAtDpi: ${var} is not given")
  endif()
endforeach()
set(key "HKCU\\Control Panel\\Desktop")

if(DEFINED SCREEN)
  foreach(var XVFB_RUN WINESERVER PREFIX)
    if(NOT DEFINED ${var})
      message(FATAL_ERROR "RunAtDpi: ${var} is not given")
    endif()
  endforeach()
  set(main "$ENV{WINEPREFIX}")
  if(NOT EXISTS "${main}/system.reg")
    message(FATAL_ERROR "RunAtDpi: WINEPREFIX '${main}' is no Wine prefix")
  endif()
  file(REMOVE_RECURSE "${PREFIX}")
  file(MAKE_DIRECTORY "${PREFIX}/dosdevices")
  file(COPY "${main}/system.reg" "${main}/user.reg" "${main}/userdef.reg"
            "${main}/.update-timestamp" DESTINATION "${PREFIX}")
  file(CREATE_LINK "${main}/drive_c" "${PREFIX}/dosdevices/c:" SYMBOLIC)
  file(CREATE_LINK / "${PREFIX}/dosdevices/z:" SYMBOLIC)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "WINEPREFIX=${PREFIX}"
            ${XVFB_RUN} --auto-servernum "--server-args=-screen 0 ${SCREEN}x24 -nolisten tcp"
            sh -c [[
              "$1" reg add "$2" /v LogPixels /t REG_DWORD /d "$3" /f >/dev/null 2>&1 ||
                { echo "RunAtDpi: cannot set LogPixels to $3" >&2; exit 1; }
              "$1" "$4"
              status=$?
              "$5" -k 2>/dev/null
              "$5" -w 2>/dev/null
              exit $status
            ]] run-at-dpi ${WINE} ${key} ${DPI} ${PROGRAM} ${WINESERVER}
    RESULT_VARIABLE failed)
  file(REMOVE_RECURSE "${PREFIX}")
  if(failed)
    message(FATAL_ERROR "${PROGRAM} failed at ${DPI} pixels per inch on a screen of ${SCREEN}")
  endif()
  return()
endif()

execute_process(COMMAND ${WINE} reg add ${key} /v LogPixels /t REG_DWORD /d ${DPI} /f
                OUTPUT_QUIET ERROR_QUIET RESULT_VARIABLE set_failed)
if(set_failed)
  message(FATAL_ERROR "RunAtDpi: cannot set LogPixels to ${DPI}")
endif()
execute_process(COMMAND ${WINE} ${PROGRAM} ${ARGS} RESULT_VARIABLE failed)
execute_process(COMMAND ${WINE} reg delete ${key} /v LogPixels /f OUTPUT_QUIET ERROR_QUIET)
if(failed)
  message(FATAL_ERROR "${PROGRAM} failed at ${DPI} pixels per inch")
endif()
