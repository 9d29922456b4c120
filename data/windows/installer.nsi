; The Windows installer, made by scripts/package-windows with makensis from
; the folder that the zip carries. That script passes:
;   VERSION      the project's version, such as 0.1.0
;   ARCH         i686 or x86_64
;   STAGE        the staged folder, whose files are installed
;   LISTS        the folder of the lists made from it: files-install.nsh
;                (File lines), files-delete.nsh (Delete and RMDir lines)
;                and files.nsh (${InstalledFile} "PATH" lines, PATH inside
;                the folder)
;   ICON         the program's icon (.ico)
;   COPYRIGHT    the copyright line of LICENSE
;   OUTFILE_NAME the installer's file name alone
;   OUTFILE      the installer to write
;   WINDOW       defined when the stage holds the window program
; It installs the staged files (the programs: wav2flash.exe, the window
; program and wav2flash-chip.exe, each where the build has it; the texts)
; into Program Files\WAV Zavarava Converter, adds a shortcut to the window
; program to every user's Start menu and an entry to Apps & features with
; the uninstaller, which removes all of that again and nothing else. Both run silently with /S. Neither removes or replaces
; anything while a program of the installation runs.

Unicode true
Target x86-unicode
RequestExecutionLevel admin
ManifestSupportedOS all
ManifestDPIAware true
SetCompressor /SOLID lzma
; A file that cannot be written is never skipped: the question offers
; Retry or Cancel, and a silent installation stops with status 2 instead
; of leaving a mixed one that says it succeeded (a program started after
; the check for running ones would hold its file so).
AllowSkipFiles off
; The installed files keep the times of the staged ones, which the
; packaging script sets to the last commit's, as in the zip.
SetDateSave on
CRCCheck on

!define NAME "WAV Zavarava Converter"
!define PUBLISHER "WAV Zavarava Converter developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\wav-zavarava-converter"
!define SHORTCUT "$SMPROGRAMS\${NAME}.lnk"

!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "x64.nsh"
!include "WinCore.nsh"

!define OPEN_EXISTING 3

; The installation's files that another process holds, and those that the
; uninstaller could not remove: a path a line, for the messages.
Var Held
Var Left

; Adds PATH to $Held when another process holds it: a program that runs
; (Windows, and Wine alike, refuse to open a running program's file for
; writing) or a file that another program has open. The file is opened for
; writing with no sharing, which fails then with a sharing or a lock
; violation; it is closed again at once, unchanged. A file that is not
; there is held by nothing.
!macro HELD_CHECK PATH
  StrCpy $R1 "${PATH}"
  System::Call 'kernel32::CreateFileW(w R1, i ${GENERIC_WRITE}, i 0, p 0, i ${OPEN_EXISTING}, i 0, p 0) p .R2 ?e'
  Pop $R3
  ${If} $R2 P<> ${INVALID_HANDLE_VALUE}
    System::Call 'kernel32::CloseHandle(p R2)'
  ${ElseIf} $R3 = ${ERROR_SHARING_VIOLATION}
  ${OrIf} $R3 = ${ERROR_LOCK_VIOLATION}
    StrCpy $Held "$Held$\r$\n    $R1"
  ${EndIf}
!macroend
!macro HELD_CHECK_INSTALLED PATH
  !insertmacro HELD_CHECK "$INSTDIR\${PATH}"
!macroend
; Sets $R7 to "listed" when $R5, a name in the folder, is one of the
; installation's files.
!macro LISTED_NAME PATH
  ${If} $R5 == "${PATH}"
    StrCpy $R7 "listed"
  ${EndIf}
!macroend
; Goes on once FUNCTION finds no file held ($Held empty); until then names
; the files with TEXT and asks: Retry looks again, Cancel (and /S) ends with
; nothing changed, status 2.
!macro WAIT_UNTIL_NOT_HELD FUNCTION TEXT
  ${Do}
    Call ${FUNCTION}
    ${If} $Held == ""
      ${Break}
    ${EndIf}
    ${If} ${Cmd} `MessageBox MB_ICONEXCLAMATION|MB_RETRYCANCEL "${TEXT}" /SD IDCANCEL IDCANCEL`
      Abort
    ${EndIf}
  ${Loop}
!macroend
; Adds PATH, inside the folder, to $Left when it is still there.
!macro LEFT_CHECK PATH
  ${If} ${FileExists} "$INSTDIR\${PATH}"
    StrCpy $Left "$Left$\r$\n    $INSTDIR\${PATH}"
  ${EndIf}
!macroend

!if "${ARCH}" == "x86_64"
  !define BITS 64
  !define DEFAULT_DIR "$PROGRAMFILES64\${NAME}"
!else
  !define BITS 32
  !define DEFAULT_DIR "$PROGRAMFILES\${NAME}"
!endif
InstallDir "${DEFAULT_DIR}"

Name "${NAME}"
Caption "${NAME} ${VERSION} (${BITS}-bit) Setup"
UninstallCaption "${NAME} ${VERSION} (${BITS}-bit) Uninstall"
OutFile "${OUTFILE}"
BrandingText "${NAME} ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${NAME}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${NAME} ${VERSION} (${BITS}-bit) Setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${COPYRIGHT}, MIT licence"
VIAddVersionKey /LANG=1033 "OriginalFilename" "${OUTFILE_NAME}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_LICENSE "${STAGE}/LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  SetShellVarContext all
!if ${BITS} == 64
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP|MB_OK "This is the 64-bit ${NAME}: it needs a 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
!endif
  ; The 32-bit and the 64-bit program share the Start menu's shortcut: one
  ; of them at a time.
  ${If} ${RunningX64}
!if ${BITS} == 64
    SetRegView 32
    StrCpy $1 "32-bit"
!else
    SetRegView 64
    StrCpy $1 "64-bit"
!endif
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    SetRegView default
    ${If} $0 != ""
      MessageBox MB_ICONSTOP|MB_OK "The $1 ${NAME} is installed in $0. Uninstall it first (in Apps & features)." /SD IDOK
      Abort
    ${EndIf}
  ${EndIf}
!if ${BITS} == 64
  SetRegView 64
!endif
  ; Installed before: the same folder again, unless /D= names another.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} $INSTDIR == "${DEFAULT_DIR}"
    StrCpy $INSTDIR $0
  ${EndIf}
FunctionEnd

; Sets $Held to the files in use that installing would replace or that the
; installed version's uninstaller ($0 its folder, or empty) would remove:
; this version's files and the uninstaller, and any other program in the
; folder of the installed version (one that only an older version had).
Function HeldFiles
  StrCpy $Held ""
  ${If} $0 != ""
    FindFirst $R4 $R5 "$INSTDIR\*.exe"
    ${DoWhile} $R5 != ""
      StrCpy $R7 ""
      !define InstalledFile "!insertmacro LISTED_NAME"
      !include "${LISTS}/files.nsh"
      !undef InstalledFile
      ${If} $R7 == ""
      ${AndIf} $R5 != "Uninstall.exe"
        !insertmacro HELD_CHECK "$INSTDIR\$R5"
      ${EndIf}
      FindNext $R4 $R5
    ${Loop}
    FindClose $R4
  ${EndIf}
  !define InstalledFile "!insertmacro HELD_CHECK_INSTALLED"
  !include "${LISTS}/files.nsh"
  !undef InstalledFile
  !insertmacro HELD_CHECK "$INSTDIR\Uninstall.exe"
FunctionEnd

Section "Install"
  ; One installation at a time: a second one elsewhere would take over the
  ; shortcut and the entry, and leave the first without them.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} $0 != $INSTDIR
    MessageBox MB_ICONSTOP|MB_OK "${NAME} is installed in $0. Uninstall it first (in Apps & features), or install it into that folder again." /SD IDOK
    Abort
  ${EndIf}
  ; Nothing is removed or replaced while a program of the installation
  ; runs: Windows would not let its file be replaced, and the installed
  ; version's uninstaller would already have removed the rest.
  !insertmacro WAIT_UNTIL_NOT_HELD HeldFiles \
    "${NAME} cannot be installed while it runs: these files are in use:$\r$\n$Held$\r$\n$\r$\nClose ${NAME} and any wav2flash that runs from its folder, then choose Retry. Nothing has been changed."
  ; Installing again (a newer version): the installed one's uninstaller
  ; first, in place, so that no file of the old version that the new one
  ; no longer has is left behind.
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$INSTDIR\Uninstall.exe"
    ExecWait '"$INSTDIR\Uninstall.exe" /S _?=$INSTDIR' $1
    ${If} $1 != 0
      MessageBox MB_ICONSTOP|MB_OK "The installed ${NAME} could not be uninstalled first (status $1)." /SD IDOK
      Abort
    ${EndIf}
  ${EndIf}
  SetOutPath "$INSTDIR"
  !include "${LISTS}/files-install.nsh"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  ; The shortcut names no working folder, so the program starts in the
  ; one Windows gives it and its file dialogs open where Windows' own rules
  ; put them (the folder last used, else the user's Documents), not in the
  ; program's folder. A folder named in the shortcut would be the same for
  ; every user of the Start menu, and Documents may have been moved.
  SetOutPath ""
!ifdef WINDOW
  CreateShortcut "${SHORTCUT}" "$INSTDIR\wav-zavarava-converter.exe" "" \
    "$INSTDIR\wav-zavarava-converter.exe" 0 SW_SHOWNORMAL "" "Turn a WAV recording into a flash image"
  !define DISPLAY_ICON "$INSTDIR\wav-zavarava-converter.exe"
!else
  !define DISPLAY_ICON "$INSTDIR\Uninstall.exe"
!endif

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  ; As Windows' shell reads an icon's place: the path, unquoted, and the
  ; icon's index.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "${DISPLAY_ICON},0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Function un.onInit
  SetShellVarContext all
!if ${BITS} == 64
  SetRegView 64
!endif
FunctionEnd

; Sets $Held to the installed files in use (the uninstaller itself aside:
; it runs from a copy, or in place when an installer runs it).
Function un.HeldFiles
  StrCpy $Held ""
  !define InstalledFile "!insertmacro HELD_CHECK_INSTALLED"
  !include "${LISTS}/files.nsh"
  !undef InstalledFile
FunctionEnd

Section "Uninstall"
  ; Nothing is removed while a program of the installation runs: it would
  ; be left behind.
  !insertmacro WAIT_UNTIL_NOT_HELD un.HeldFiles \
    "${NAME} cannot be uninstalled while it runs: these files are in use:$\r$\n$Held$\r$\n$\r$\nClose ${NAME} and any wav2flash that runs from its folder, then choose Retry. Nothing has been removed."
  ; Only what the installer put there: files that the user added to the
  ; folder stay, and so does the folder with them.
  !include "${LISTS}/files-delete.nsh"
  StrCpy $Left ""
  !define InstalledFile "!insertmacro LEFT_CHECK"
  !include "${LISTS}/files.nsh"
  !undef InstalledFile
  ; The uninstaller goes last, so that the entry's Uninstall still works
  ; while a file is left. Run in place (by an installer, with _?=), it
  ; cannot remove itself, and the installer replaces it.
  ${If} $Left == ""
    Delete "$INSTDIR\Uninstall.exe"
    ${If} $EXEDIR != $INSTDIR
      !insertmacro LEFT_CHECK "Uninstall.exe"
    ${EndIf}
  ${EndIf}
  ; The shortcut and the entry go with the installation they belong to:
  ; the shortcut once the program it starts is gone, the entry once every
  ; file is.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == ""
  ${OrIf} $0 == $INSTDIR
!ifdef WINDOW
    ${IfNot} ${FileExists} "$INSTDIR\wav-zavarava-converter.exe"
      Delete "${SHORTCUT}"
    ${EndIf}
!endif
    ${If} $Left == ""
      DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ${EndIf}
  ${EndIf}
  RMDir "$INSTDIR"
  ${If} $Left != ""
    MessageBox MB_ICONSTOP|MB_OK "${NAME} was not removed completely: these files are left:$\r$\n$Left$\r$\n$\r$\nClose the programs that use them, then uninstall ${NAME} again (in Apps & features)." /SD IDOK
    SetErrorLevel 1
    Abort
  ${EndIf}
SectionEnd
