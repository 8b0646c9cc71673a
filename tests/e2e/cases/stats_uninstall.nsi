; Events are counted from uninstallers too: the installer writes an uninstaller and runs it
; silently; the uninstaller reports one event and waits for it.
!include quillet_test.nsh

Section
  !insertmacro QBegin
  InitPluginsDir
  StrCpy $INSTDIR "$PLUGINSDIR\app"
  CreateDirectory "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninst.exe"
  ClearErrors
  ExecWait '"$INSTDIR\uninst.exe" /S _?=$INSTDIR' $0
  ${If} ${Errors}
    StrCpy $0 "not run"
  ${EndIf}
  !insertmacro QExpect "uninstaller exit code" "$0" "0"
  !insertmacro QEnd
SectionEnd

Section Uninstall
  Quillet::InstUnInstInit "${STATS}" "quillet-e2e" "uninstall" 7 "2.0" "un-channel"
  Quillet::InstUnInstCount 2 "remove" 1 70 0 0 ""
  Quillet::WaitForComplete
  Delete "$INSTDIR\uninst.exe"
SectionEnd
