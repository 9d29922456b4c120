# The installed metadata agree with the project and with each other: the
# version of the AppStream data's newest release and of the changelog's
# newest entry, the project's address in every URL, the names that link the
# AppStream data, the menu entry and the icon, the program's title as the
# name of both, the program that the menu entry starts and whose windows it
# claims, that the menu entry is in one main category of the desktop's menu
# (so that it appears there once), and the size of the screenshot that the
# AppStream data gives.
#   cmake -DVERSION=.. -DHOMEPAGE=.. -DAPP_ID=.. -DICON=.. -DTITLE=.. -DPROGRAM=..
#         -DDATA=<data/> -P metadata_test.cmake
function(expect what text regex wanted)
  if(NOT text MATCHES "${regex}")
    message(SEND_ERROR "${what}: no match for '${regex}'")
  elseif(NOT CMAKE_MATCH_1 STREQUAL wanted)
    message(SEND_ERROR "${what} is '${CMAKE_MATCH_1}', not '${wanted}'")
  endif()
endfunction()

file(READ "${DATA}/${APP_ID}.metainfo.xml" metainfo)
file(READ "${DATA}/${APP_ID}.desktop" desktop)
file(READ "${DATA}/debian/changelog" changelog)
file(READ "${DATA}/debian/copyright" copyright)

expect("the AppStream id" "${metainfo}" "<id>([^<]*)</id>" "${APP_ID}")
expect("the AppStream data's menu entry" "${metainfo}"
       "<launchable type=\"desktop-id\">([^<]*)</launchable>" "${APP_ID}.desktop")
expect("the version of the newest release in the AppStream data" "${metainfo}"
       "<release version=\"([^\"]*)\"" "${VERSION}")
expect("the version of the newest changelog entry" "${changelog}"
       "^wav-zavarava-converter \\(([^)]*)\\)" "${VERSION}")
expect("the menu entry's icon" "${desktop}" "\nIcon=([^\n]*)" "${ICON}")
expect("the menu entry's name" "${desktop}" "\nName=([^\n]*)" "${TITLE}")
expect("the AppStream data's name" "${metainfo}" "<name>([^<]*)</name>" "${TITLE}")
expect("the menu entry's program" "${desktop}" "\nExec=([^\n]*)" "${PROGRAM}")
expect("the menu entry's window class" "${desktop}" "\nStartupWMClass=([^\n]*)" "${PROGRAM}")
expect("the AppStream data's homepage" "${metainfo}"
       "<url type=\"homepage\">([^<]*)</url>" "${HOMEPAGE}")
expect("the copyright file's source" "${copyright}" "\nSource: ([^\n]*)" "${HOMEPAGE}")

# One main category: a desktop lists an entry in each of its main
# categories' menus (AudioVideo with Audio is one: Audio's own menu is
# AudioVideo's).
expect("the menu entry's categories" "${desktop}" "\nCategories=([^\n]*)" "AudioVideo;Audio;")

string(REGEX MATCHALL "https?://[^<\" ]*" urls "${metainfo}")
foreach(url IN LISTS urls)
  string(FIND "${url}" "${HOMEPAGE}" at)
  if(NOT at EQUAL 0)
    message(SEND_ERROR "the AppStream data's URL '${url}' is not under '${HOMEPAGE}'")
  endif()
endforeach()

# The screenshot's URL names its place in the repository; its width and
# height are those of the PNG there (read from the PNG's header).
if(NOT metainfo MATCHES
   "<image type=\"source\" width=\"([0-9]+)\" height=\"([0-9]+)\">([^<]*)</image>")
  message(FATAL_ERROR "the AppStream data gives no screenshot with its size")
endif()
set(size "${CMAKE_MATCH_1} x ${CMAKE_MATCH_2}")
string(REPLACE "${HOMEPAGE}/" "${DATA}/../" screenshot "${CMAKE_MATCH_3}")
if(NOT EXISTS "${screenshot}")
  message(FATAL_ERROR "the screenshot '${CMAKE_MATCH_3}' is not in the repository")
endif()
file(READ "${screenshot}" header OFFSET 16 LIMIT 8 HEX)
string(SUBSTRING "${header}" 0 8 width)
string(SUBSTRING "${header}" 8 8 height)
math(EXPR width "0x${width}")
math(EXPR height "0x${height}")
if(NOT size STREQUAL "${width} x ${height}")
  message(SEND_ERROR "the AppStream data gives the screenshot as ${size}, "
                     "but '${screenshot}' is ${width} x ${height}")
endif()
