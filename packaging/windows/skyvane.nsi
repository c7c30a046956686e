; The Windows installer, built on Linux with NSIS: makensis -DVERSION=... -DSTAGE=... -DICON=...
; -DFILES=... -DOUTFILE=... skyvane.nsi (scripts/windows-installer.sh passes them). STAGE is the
; zip's folder, so the installer takes whatever programs the build makes; FILES lists them, one
; "Delete" per installed file, for an uninstaller that removes exactly what was installed.
;
; For the current user by default, with no administrator rights ($LOCALAPPDATA\Programs\Skyvane,
; the user's registry); /ALLUSERS installs for everyone ($PROGRAMFILES64, the machine's registry)
; and needs them. Silent installs take /PATH to put the converter on the PATH.
;
; An earlier install of the same kind (its InstallLocation in the uninstall entry) is upgraded where
; it is; one the user moves elsewhere with /D= or the folder page is uninstalled first. An uninstaller
; removes the registry entries and the Start-menu entry only when they are its own install's (the
; entry's InstallLocation is its folder), so a stray copy never unregisters the real one.
; While a Skyvane program runs (the mutex the programs hold), the installer and the uninstaller
; change nothing: in the GUI they ask for the programs to be closed, silent they exit with code 3.

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include StrFunc.nsh
!include WinMessages.nsh
${StrRep}
${UnStrRep}

!define PRODUCT Skyvane
!define PROGID Skyvane.nc
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Skyvane"
!define OWN_KEY "Software\Skyvane"
!define USER_ENVIRONMENT "Environment"
!define MACHINE_ENVIRONMENT "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
; system/windows/RunningMark.cpp creates it.
!define RUNNING_MUTEX "Global\Skyvane-Running"
!define EXIT_RUNNING 3

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "The Skyvane developers"

Var AllUsers
Var Earlier

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "This installs ${PRODUCT} ${VERSION}: a window that shows GOES satellite NetCDF files as greyscale pictures, in true colour (T) and through infrared enhancements (E), and saves their JPEGs; and skyvane-convert for many files at once: JPEGs, --true-colour, --enhance, --animate (MP4), --format geotiff or png, --values, --value-at. Mesoscale and CONUS names need --band-from-file (Ctrl+B in the window).$\r$\n$\r$\nFor the current user it needs no administrator rights.$\r$\n$\r$\nClick Next to continue."
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "${PRODUCT} is installed. In the window: Ctrl+O opens a file, Alt+Left and Alt+Right step through the folder, Space plays a loop, T shows true colour, E the enhancements, Ctrl+B reads the band from the file, Ctrl+C copies the readout, Ctrl+plus, Ctrl+minus, Ctrl+0 and Ctrl+1 zoom. README-Windows.txt tells every key and the converter's options."
!define MUI_FINISHPAGE_RUN "$INSTDIR\skyvane.exe"
!define MUI_FINISHPAGE_RUN_NOTCHECKED
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README-Windows.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Until no Skyvane program runs: the user closes them and retries, or cancels; a silent run stops
; at once. Either way nothing has been changed yet.
!macro WAIT_FOR_PROGRAMS PREFIX
Function ${PREFIX}WaitForPrograms
  running:
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p .r0 ?e'
    Pop $1
    ; Another user's copy may refuse the handle: it runs all the same.
    ${If} $0 P<> 0
      System::Call 'kernel32::CloseHandle(p r0)'
    ${ElseIf} $1 <> 5
      Return
    ${EndIf}
    ${If} ${Silent}
      SetErrorLevel ${EXIT_RUNNING}
      Quit
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Skyvane is running: a Skyvane window or skyvane-convert is open, and its files cannot be replaced or removed while it runs.$\r$\n$\r$\nClose every Skyvane window and converter, then click Retry. Cancel leaves everything as it is." IDRETRY running
    SetErrorLevel ${EXIT_RUNNING}
    Quit
FunctionEnd
!macroend
!insertmacro WAIT_FOR_PROGRAMS ""
!insertmacro WAIT_FOR_PROGRAMS "un."

Section "Skyvane" SectionPrograms
  SectionIn RO
  ; An earlier install in another folder goes first, so that only one stays installed and registered.
  ${If} $Earlier != ""
  ${AndIf} $Earlier != $INSTDIR
  ${AndIf} ${FileExists} "$Earlier\uninstall.exe"
    DetailPrint "Removing the earlier install in $Earlier"
    ExecWait '"$Earlier\uninstall.exe" /S _?=$Earlier' $0
    Delete "$Earlier\uninstall.exe"
    RMDir "$Earlier"
  ${EndIf}
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr SHCTX "${OWN_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "The Skyvane developers"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\skyvane.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\""
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\uninstall.exe$\" /S"
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Start menu entry" SectionStartMenu
  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\skyvane.exe" "" "$INSTDIR\skyvane.exe" 0
SectionEnd

; Offered in "Open with" for .nc files, with the icon; the default program of .nc stays whatever it is.
Section "Open with for .nc files" SectionOpenWith
  WriteRegStr SHCTX "Software\Classes\${PROGID}" "" "GOES NetCDF file"
  WriteRegStr SHCTX "Software\Classes\${PROGID}" "FriendlyTypeName" "GOES NetCDF file"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\skyvane.exe,0"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\open" "FriendlyAppName" "${PRODUCT}"
  WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\open\command" "" "$\"$INSTDIR\skyvane.exe$\" $\"%1$\""
  WriteRegStr SHCTX "Software\Classes\.nc\OpenWithProgids" "${PROGID}" ""
  WriteRegStr SHCTX "Software\Classes\Applications\skyvane.exe" "FriendlyAppName" "${PRODUCT}"
  WriteRegStr SHCTX "Software\Classes\Applications\skyvane.exe\DefaultIcon" "" "$INSTDIR\skyvane.exe,0"
  WriteRegStr SHCTX "Software\Classes\Applications\skyvane.exe\SupportedTypes" ".nc" ""
  WriteRegStr SHCTX "Software\Classes\Applications\skyvane.exe\shell\open\command" "" "$\"$INSTDIR\skyvane.exe$\" $\"%1$\""
  ; Explorer learns of the new handler without a restart.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section /o "Converter on the PATH" SectionPath
  ${If} $AllUsers == 1
    ReadRegStr $0 HKLM "${MACHINE_ENVIRONMENT}" "Path"
  ${Else}
    ReadRegStr $0 HKCU "${USER_ENVIRONMENT}" "Path"
  ${EndIf}
  ; Added once, at the end.
  ${StrRep} $1 ";$0;" ";$INSTDIR;" ""
  ${If} $1 == ";$0;"
    ${If} $0 == ""
      StrCpy $0 "$INSTDIR"
    ${Else}
      StrCpy $0 "$0;$INSTDIR"
    ${EndIf}
    ${If} $AllUsers == 1
      WriteRegExpandStr HKLM "${MACHINE_ENVIRONMENT}" "Path" "$0"
    ${Else}
      WriteRegExpandStr HKCU "${USER_ENVIRONMENT}" "Path" "$0"
    ${EndIf}
    WriteRegDWORD SHCTX "${OWN_KEY}" "AddedToPath" 1
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
  ${EndIf}
SectionEnd

LangString DescPrograms ${LANG_ENGLISH} "The window, the converter and the probe they share, with the README and the licences."
LangString DescStartMenu ${LANG_ENGLISH} "Skyvane in the Start menu."
LangString DescOpenWith ${LANG_ENGLISH} "Skyvane and its icon in Explorer's Open with menu of .nc files; the program that opens them now stays their default."
LangString DescPath ${LANG_ENGLISH} "Lets skyvane-convert run from any console folder."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionPrograms} $(DescPrograms)
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionStartMenu} $(DescStartMenu)
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionOpenWith} $(DescOpenWith)
  !insertmacro MUI_DESCRIPTION_TEXT ${SectionPath} $(DescPath)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
  Call WaitForPrograms
  ${GetParameters} $R0
  StrCpy $AllUsers 0
  ClearErrors
  ${GetOptions} $R0 "/ALLUSERS" $R1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
  ${EndIf}
  ${If} $AllUsers == 1
    ; This installer asks for no elevation: for everyone it must already run as an administrator.
    UserInfo::GetAccountType
    Pop $R2
    ${If} $R2 != "Admin"
      MessageBox MB_ICONSTOP "Installing ${PRODUCT} for all users needs an administrator: run this installer as one, or without /ALLUSERS for yourself." /SD IDOK
      SetErrorLevel 5
      Quit
    ${EndIf}
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
  ; The earlier install of this kind is where an upgrade goes, unless /D= names another folder.
  ReadRegStr $Earlier SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $Earlier != ""
  ${AndIfNot} ${FileExists} "$Earlier\uninstall.exe"
    StrCpy $Earlier ""
  ${EndIf}
  ${If} $INSTDIR == ""
  ${AndIf} $Earlier != ""
    StrCpy $INSTDIR $Earlier
  ${ElseIf} $INSTDIR == ""
  ${AndIf} $AllUsers == 1
    StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
  ${ElseIf} $INSTDIR == ""
    StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT}"
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/PATH" $R1
  ${IfNot} ${Errors}
    SectionGetFlags ${SectionPath} $0
    IntOp $0 $0 | ${SF_SELECTED}
    SectionSetFlags ${SectionPath} $0
  ${EndIf}
FunctionEnd

Function un.onInit
  Call un.WaitForPrograms
  ; Installed for everyone when the machine's registry names this folder.
  ReadRegStr $0 HKLM "${OWN_KEY}" "InstallLocation"
  ${If} $0 == $INSTDIR
    SetShellVarContext all
    StrCpy $AllUsers 1
  ${Else}
    SetShellVarContext current
    StrCpy $AllUsers 0
  ${EndIf}
FunctionEnd

Section "Uninstall"
  ; The registered install is this folder's, or another's that this copy must leave alone.
  ReadRegStr $R0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R0 != $INSTDIR
    DetailPrint "Not registered here ($R0 is): only this folder's files are removed."
    Goto files
  ${EndIf}
  ReadRegDWORD $0 SHCTX "${OWN_KEY}" "AddedToPath"
  ${If} $0 == 1
    ${If} $AllUsers == 1
      ReadRegStr $1 HKLM "${MACHINE_ENVIRONMENT}" "Path"
    ${Else}
      ReadRegStr $1 HKCU "${USER_ENVIRONMENT}" "Path"
    ${EndIf}
    ${UnStrRep} $1 ";$1;" ";$INSTDIR;" ";"
    ; Without the separators added above at either end.
    StrCpy $1 $1 "" 1
    StrCpy $1 $1 -1
    ${If} $AllUsers == 1
      WriteRegExpandStr HKLM "${MACHINE_ENVIRONMENT}" "Path" "$1"
    ${ElseIf} $1 == ""
      DeleteRegValue HKCU "${USER_ENVIRONMENT}" "Path"
    ${Else}
      WriteRegExpandStr HKCU "${USER_ENVIRONMENT}" "Path" "$1"
    ${EndIf}
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
  ${EndIf}

  DeleteRegValue SHCTX "Software\Classes\.nc\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty SHCTX "Software\Classes\.nc\OpenWithProgids"
  ; .nc itself only when nothing else is left in it: its default program is someone else's.
  EnumRegValue $2 SHCTX "Software\Classes\.nc" 0
  ReadRegStr $3 SHCTX "Software\Classes\.nc" ""
  ${If} $2 == ""
  ${AndIf} $3 == ""
    DeleteRegKey /ifempty SHCTX "Software\Classes\.nc"
  ${EndIf}
  DeleteRegKey SHCTX "Software\Classes\${PROGID}"
  DeleteRegKey SHCTX "Software\Classes\Applications\skyvane.exe"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  DeleteRegKey SHCTX "${OWN_KEY}"

  ; Exactly the files installed, then their folders if nothing else is left in them.
  files:
  !include "${FILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
