; A small installer that compares version numbers, reads the machine's MAC address and asks
; which applications of a list are installed, with Quillet.
; Build:  makensis -DPLUGINS=<dir holding Quillet.dll> Quillet-example.nsi
; (Without -DPLUGINS, copy Quillet.dll to NSIS's Plugins\x86-unicode folder first.)
Unicode true
Name "Quillet example"
OutFile "Quillet-example.exe"
RequestExecutionLevel user
!ifdef PLUGINS
  !addplugindir "${PLUGINS}"
!endif

Var Log

!macro Compare a b
  Quillet::CompareVersion "${a}" "${b}"
  Pop $0
  DetailPrint "CompareVersion ${a} ${b} = $0"
  FileWrite $Log "CompareVersion ${a} ${b} = $0$\r$\n"
!macroend

Section
  FileOpen $Log "$EXEDIR\Quillet-example.txt" w
  !insertmacro Compare "1.10" "1.9"
  !insertmacro Compare "2.0" "10.0"
  !insertmacro Compare "1.0" "1.0.0"
  !insertmacro Compare "1.2a" "1.2"

  Quillet::GetMinMacAddress
  Pop $0
  DetailPrint "GetMinMacAddress = $0"
  FileWrite $Log "GetMinMacAddress = '$0' (empty when no adapter is marked physical)$\r$\n"

  Quillet::ParseGetInstalledAdd `{"code":0,"data":{"applist":["ExampleViewer","ExampleTools"]}}`
  Pop $0
  DetailPrint "ParseGetInstalledAdd = $0"
  FileWrite $Log "ParseGetInstalledAdd = '$0'$\r$\n"
  FileClose $Log
SectionEnd
