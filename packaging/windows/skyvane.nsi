; The Windows installer, built on Linux with NSIS: makensis -DVERSION=... -DSTAGE=... -DICON=...
; -DFILES=... -DOUTFILE=... skyvane.nsi (scripts/windows-installer.sh passes them). STAGE is the
; zip's folder, so the installer takes whatever programs the build makes; FILES lists them, one
; "Delete" per installed file, for an uninstaller that removes exactly what was installed.
;
; For the current user by default, with no administrator rights ($LOCALAPPDATA\Programs\Skyvane,
; the user's registry); /ALLUSERS installs for everyone ($PROGRAMFILES64, the machine's registry)
; and needs them. Silent installs take /PATH to put the converter on the PATH.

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

Section "Skyvane" SectionPrograms
  SectionIn RO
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
    ${If} $INSTDIR == ""
      StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
    ${EndIf}
  ${Else}
    SetShellVarContext current
    ${If} $INSTDIR == ""
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT}"
    ${EndIf}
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
  !include "${FILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
