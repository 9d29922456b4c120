# Checks that a Windows program carries an icon as its icon group 1, the one
# Explorer shows and its windows take:
#   cmake -DWRESTOOL=wrestool -DICOTOOL=icotool -DPROGRAM=x.exe -DICO=x.ico
#         -DOUT=folder -P CheckWindowsIcon.cmake
# The icon taken out of the program (with wrestool) must list the same
# images, sizes and colour depths as ICO (with icotool).
foreach(var WRESTOOL ICOTOOL PROGRAM ICO OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckWindowsIcon: ${var} is not given")
  endif()
endforeach()

file(MAKE_DIRECTORY "${OUT}")
get_filename_component(name "${PROGRAM}" NAME_WE)
set(taken "${OUT}/${name}.ico")
execute_process(COMMAND ${WRESTOOL} --extract --type=14 --name=1 "--output=${taken}" "${PROGRAM}"
                RESULT_VARIABLE failed ERROR_VARIABLE error)
if(failed OR NOT EXISTS "${taken}")
  message(FATAL_ERROR "${PROGRAM}: no icon group 1 to take out: ${error}")
endif()

foreach(which taken ICO)
  execute_process(COMMAND ${ICOTOOL} --list "${${which}}"
                  OUTPUT_VARIABLE list_${which} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${ICOTOOL} --list ${${which}} failed")
  endif()
  string(STRIP "${list_${which}}" list_${which})
endforeach()
if(NOT list_taken STREQUAL list_ICO)
  message(FATAL_ERROR "${PROGRAM} carries the icon\n${list_taken}\nnot ${ICO}\n${list_ICO}")
endif()
string(REGEX MATCHALL "--width=[0-9]+" sizes "${list_taken}")
string(REPLACE "--width=" "" sizes "${sizes}")
message(STATUS "${PROGRAM}: icon of ${sizes} pixels")
