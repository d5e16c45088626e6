; The Windows program's installer, built by scripts/package-windows-installer with Debian's nsis:
; the program folder into Program Files, a Start-menu shortcut, if chosen a shortcut in the
; Startup folder that starts the program at logon, and an uninstaller registered in
; "Apps & features". The uninstaller removes the files the installer put there by name, so a
; settings file the program wrote beside itself stays, and so does its folder then. Neither
; touches a file while the program runs; both speak Russian on a Russian Windows, else English.
;
; makensis defines (all given by the script):
;   IDENTITY  the names, version and running mark CMake wrote for the Windows build (identity.nsh)
;   FILES     the install list: "SetOutPath" and "File" lines made from the program folder
;   UNFILES   the matching removal list: "Delete" for each of those files
;   UNDIRS    "RMDir" for each of the folders under the program folder, deepest first
;   ICON      the program's .ico
;   SIZE_KB   the program folder's size, for "Apps & features"
;   OUTFILE   the installer to write

Unicode true
; A 64-bit installer for a 64-bit program: Program Files and the registry are the 64-bit ones
; without redirection, and Qt 6 runs on 64-bit Windows only.
Target amd64-unicode
SetCompressor /SOLID lzma

!include "${IDENTITY}"
!include "MUI2.nsh"
!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "Sections.nsh"

!define APP_ID "varnok-cat-sr"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"
; Started at every user's logon with --start, which follows the radio as soon as its link is
; open; off unless chosen on the components page, or by /STARTUP on a silent install.
!define STARTUP_SHORTCUT "$SMSTARTUP\${PRODUCT}.lnk"
!define UNINSTALLER "uninstall.exe"
; Exit statuses besides NSIS's own (0 done, 1 cancelled, 2 stopped by the script). The program
; running is a state that passes: deployment tools (Intune, Configuration Manager) take 1618 as
; "try again later", as they do for an installation that must wait for another.
!define STATUS_PROGRAM_RUNS 1618
!define STATUS_NOT_DONE 2

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${APP_ID}"
; An install over an earlier one goes where that one went.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
RequestExecutionLevel admin
; A file that cannot be written stops the installation instead of being skipped, which would leave
; old and new DLLs side by side and still end with status 0.
AllowSkipFiles off
ManifestSupportedOS Win10
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION4}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${COPYRIGHT}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
; No "Run" box on the last page: started from the installer the program would run with the
; installer's administrator rights, and write its settings into Program Files beside itself.
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Russian"

; The installer's own texts, in both languages; MUI's pages bring theirs. A string goes on over a
; line ending in a backslash, the next line's indent left out.
LangString ProgramRuns ${LANG_ENGLISH} "${PRODUCT} is running, and its files cannot be replaced \
  or removed now.$\r$\n$\r$\nClose ${PRODUCT}, then choose Retry. Cancel leaves everything as \
  it is."
LangString ProgramRuns ${LANG_RUSSIAN} "Программа ${PRODUCT} запущена, и её файлы сейчас нельзя \
  заменить или удалить.$\r$\n$\r$\nЗакройте ${PRODUCT} и повторите попытку. «Отмена» оставит всё \
  как есть."
LangString ProgramSection ${LANG_ENGLISH} "${PRODUCT}"
LangString ProgramSection ${LANG_RUSSIAN} "${PRODUCT}"
LangString StartupSection ${LANG_ENGLISH} "Start with Windows"
LangString StartupSection ${LANG_RUSSIAN} "Запускать вместе с Windows"
LangString RemovingEarlier ${LANG_ENGLISH} "Removing the installed version from $0"
LangString RemovingEarlier ${LANG_RUSSIAN} "Удаление установленной версии из $0"
LangString EarlierStays ${LANG_ENGLISH} "The installed version of ${PRODUCT} could not be removed \
  (its uninstaller ended with status $1), so this version was not installed.$\r$\n$\r$\nClose \
  ${PRODUCT} and run the setup again."
LangString EarlierStays ${LANG_RUSSIAN} "Установленную версию ${PRODUCT} не удалось удалить (её \
  деинсталлятор завершился с кодом $1), поэтому эта версия не установлена.$\r$\n$\r$\nЗакройте \
  ${PRODUCT} и запустите установку ещё раз."
LangString FilesStay ${LANG_ENGLISH} "Some of ${PRODUCT}'s files could not be removed; a program \
  may be using them. ${PRODUCT} stays in Apps & features, so that it can be removed again later."
LangString FilesStay ${LANG_RUSSIAN} "Не все файлы ${PRODUCT} удалось удалить: возможно, их \
  занимает какая-то программа. ${PRODUCT} остаётся в списке «Приложения и возможности», чтобы её \
  можно было удалить позже ещё раз."

; The checks, once for the installer and once for the uninstaller (whose functions NSIS keeps
; apart).
!macro PROGRAM_CHECKS un
  ; Whether the program runs. It holds its mark, a named mutex, in the session's and the machine's
  ; namespaces; a mark another user's program holds may be closed to this one ("access denied"),
  ; which says just as well that it is there. A program that holds no mark (an earlier version)
  ; still keeps its .exe open, which no one may then open for writing.
  ; In: the program folder on the stack. Out: on the stack, 1 if the program runs, else 0.
  Function ${un}ProgramRuns
    Exch $0
    Push $1
    Push $2
    Push $3
    StrCpy $3 0
    !insertmacro MARK_HELD "Local\${RUNNING_MUTEX}"
    !insertmacro MARK_HELD "Global\${RUNNING_MUTEX}"
    ${If} ${FileExists} "$0\${APP_ID}.exe"
      ClearErrors
      FileOpen $1 "$0\${APP_ID}.exe" a
      ${If} ${Errors}
        StrCpy $3 1
      ${Else}
        FileClose $1
      ${EndIf}
    ${EndIf}
    StrCpy $0 $3
    Pop $3
    Pop $2
    Pop $1
    Exch $0
  FunctionEnd

  ; Returns once the program is closed. While it runs, a box asks to close it, with Retry and
  ; Cancel; Cancel, and any silent run, ends here having changed nothing, with its own status.
  ; In: the program folder on the stack.
  Function ${un}UntilProgramClosed
    Exch $0
    Push $1
    check:
      Push $0
      Call ${un}ProgramRuns
      Pop $1
      ${If} $1 = 1
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(ProgramRuns)" /SD IDCANCEL IDRETRY check
        SetErrorLevel ${STATUS_PROGRAM_RUNS}
        Quit
      ${EndIf}
    Pop $1
    Pop $0
  FunctionEnd
!macroend

; Sets $3 to 1 if the named mutex exists. Uses $1 and $2.
!macro MARK_HELD name
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${name}") p.r1 ?e'
  Pop $2
  ${If} $1 P<> 0
    System::Call 'kernel32::CloseHandle(p r1)'
    StrCpy $3 1
  ${ElseIf} $2 = 5
    StrCpy $3 1
  ${EndIf}
!macroend

!insertmacro PROGRAM_CHECKS ""
!insertmacro PROGRAM_CHECKS "un."

Function .onInit
  SetShellVarContext all
  SetRegView 64
  Call ChooseStartup
  ; Before the first page, so that nobody fills in pages for nothing.
  Push $INSTDIR
  Call UntilProgramClosed
FunctionEnd

; The quiet uninstall that "Apps & features" lists for deployment tools runs the uninstaller in
; place (_?=), so that whoever waits for it gets its status. A program cannot delete its own .exe,
; so the last step is left to a copy of it outside the folder (/TIDY, then /AFTER=).
Var Tidy

Function un.onInit
  SetShellVarContext all
  SetRegView 64
  ${un.GetParameters} $R0
  ClearErrors
  ${un.GetOptions} $R0 "/AFTER=" $R1
  ${IfNot} ${Errors}
    Call un.RemoveUninstaller
  ${EndIf}
  ClearErrors
  ${un.GetOptions} $R0 "/TIDY" $R1
  ${If} ${Errors}
    StrCpy $Tidy 0
  ${Else}
    StrCpy $Tidy 1
  ${EndIf}
  Push $INSTDIR
  Call un.UntilProgramClosed
FunctionEnd

; The copy's whole work: once the uninstaller it was started by ($R1, a process id) has ended,
; that uninstaller's file and the folder go, if nothing else is left in it. The copy itself goes
; when Windows next starts, as NSIS's own copies of an uninstaller do.
Function un.RemoveUninstaller
  System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i R1) p.r0'
  ${If} $0 P<> 0
    System::Call 'kernel32::WaitForSingleObject(p r0, i 60000)'
    System::Call 'kernel32::CloseHandle(p r0)'
  ${EndIf}
  ; A virus scanner may still hold the file for a moment.
  StrCpy $1 0
  ${Do}
    Delete "$INSTDIR\${UNINSTALLER}"
    ${IfNot} ${FileExists} "$INSTDIR\${UNINSTALLER}"
    ${OrIf} $1 >= 50
      ${Break}
    ${EndIf}
    IntOp $1 $1 + 1
    Sleep 200
  ${Loop}
  RMDir "$INSTDIR"
  Delete /REBOOTOK "$EXEPATH"
  Quit
FunctionEnd

Section "$(ProgramSection)" SecProgram
  SectionIn RO
  ; Again: the program may have been started while the pages were shown.
  Push $INSTDIR
  Call UntilProgramClosed
  ; An earlier version is removed by its own uninstaller first, in place (_?=), which takes its
  ; files by its own list and leaves the settings; files this version no longer ships go with
  ; it. The settings file is not among the files, so it stays as it was. If it cannot finish, it
  ; keeps its entry and its uninstaller, and nothing of this version is installed.
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} ${FileExists} "$0\${UNINSTALLER}"
    Push $0
    Call UntilProgramClosed
    DetailPrint "$(RemovingEarlier)"
    ClearErrors
    ExecWait '"$0\${UNINSTALLER}" /S _?=$0' $1
    ${If} ${Errors}
      StrCpy $1 "?"
    ${EndIf}
    ${If} $1 != 0
      DetailPrint "$(EarlierStays)"
      MessageBox MB_OK|MB_ICONSTOP "$(EarlierStays)" /SD IDOK
      ${If} $1 = ${STATUS_PROGRAM_RUNS}
        SetErrorLevel ${STATUS_PROGRAM_RUNS}
      ${Else}
        SetErrorLevel ${STATUS_NOT_DONE}
      ${EndIf}
      Abort
    ${EndIf}
    Delete "$0\${UNINSTALLER}"
  ${EndIf}

  ; The uninstaller and its entry first: an installation stopped half-way (a file that cannot be
  ; written) leaves what "Apps & features" can remove, or a later run can finish.
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${APP_ID}.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" \
    '"$INSTDIR\${UNINSTALLER}" /S /TIDY _?=$INSTDIR'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  !include "${FILES}"
  ; The shortcut starts the program in its own folder.
  SetOutPath "$INSTDIR"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${APP_ID}.exe" "" "$INSTDIR\${APP_ID}.exe" 0 \
    SW_SHOWNORMAL "" "${DESCRIPTION}"
SectionEnd

Section /o "$(StartupSection)" SecStartup
  SetOutPath "$INSTDIR"
  CreateShortcut "${STARTUP_SHORTCUT}" "$INSTDIR\${APP_ID}.exe" "--start" \
    "$INSTDIR\${APP_ID}.exe" 0 SW_SHOWNORMAL "" "${DESCRIPTION}"
SectionEnd

; Starting with Windows is chosen by /STARTUP, or kept from the installation this one replaces.
Function ChooseStartup
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/STARTUP" $R1
  ${IfNot} ${Errors}
  ${OrIf} ${FileExists} "${STARTUP_SHORTCUT}"
    !insertmacro SelectSection ${SecStartup}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Push $INSTDIR
  Call un.UntilProgramClosed
  ; By name, never the folder with what is in it: the settings file the program wrote there, and
  ; anything else the user put there, stay; the folders go only if nothing else is left in them.
  ; A file that cannot be removed (a missing one can) keeps the shortcut, the entry and the
  ; uninstaller, so that the uninstall can be run again.
  ClearErrors
  !include "${UNFILES}"
  ${If} ${Errors}
    DetailPrint "$(FilesStay)"
    MessageBox MB_OK|MB_ICONSTOP "$(FilesStay)" /SD IDOK
    SetErrorLevel ${STATUS_NOT_DONE}
    Abort
  ${EndIf}
  !include "${UNDIRS}"
  Delete "${SHORTCUT}"
  Delete "${STARTUP_SHORTCUT}"
  ${If} $Tidy = 1
    ; Run in place: the copy outside the folder removes this file once this run has ended. The
    ; entry goes only once the copy runs, so that a failure leaves an uninstaller to run again.
    System::Call 'kernel32::GetCurrentProcessId() i.r0'
    StrCpy $1 "$TEMP\${APP_ID}-uninstall-$0.exe"
    ClearErrors
    CopyFiles /SILENT /FILESONLY "$EXEPATH" "$1"
    ${IfNot} ${Errors}
      Exec '"$1" /S /AFTER=$0 _?=$INSTDIR'
    ${EndIf}
    ${If} ${Errors}
      DetailPrint "$(FilesStay)"
      MessageBox MB_OK|MB_ICONSTOP "$(FilesStay)" /SD IDOK
      SetErrorLevel ${STATUS_NOT_DONE}
      Abort
    ${EndIf}
  ${Else}
    ; Run from a copy (the uninstaller NSIS starts), or in place by a newer version's installer,
    ; which removes this file itself.
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
  ${EndIf}
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
