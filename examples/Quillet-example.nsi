; A small installer that compares version numbers, reads the machine's MAC address, asks which
; applications of a list are installed, reads machine facts, checks a file's checksums, looks for
; a running process and holds a named mutex, with Quillet; only one copy of it runs at a time.
; Build:  makensis Quillet-example.nsi  (in the unpacked package, or once Quillet is in NSIS)
!ifndef ANSI
  Unicode true ; makensis "-XTarget x86-ansi" -DANSI builds the legacy ANSI installer
!endif
Name "Quillet example"
OutFile "Quillet-example.exe"
RequestExecutionLevel user
!addincludedir "../../Include" ; the Include folder of the unpacked package or of NSIS
!include Quillet.nsh

Function .onInit
  !insertmacro QuilletSingleCopy "QuilletExample.Setup" "The Quillet example is running already."
FunctionEnd

Var Log

!macro Show label
  Pop $0
  DetailPrint "${label} = $0"
  FileWrite $Log "${label} = '$0'$\r$\n"
!macroend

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

  Quillet::GetSystemVersion
  !insertmacro Show "GetSystemVersion"
  Quillet::GetOSVersion
  !insertmacro Show "GetOSVersion"
  Quillet::GetDriveFreeSpace "$TEMP"
  !insertmacro Show "GetDriveFreeSpace $TEMP (GiB)"
  Quillet::IsValidPath "$TEMP\Quillet example\a\b"
  !insertmacro Show "IsValidPath (and made)"
  Quillet::GetFileDir `"C:\Program Files\App\uninst.exe" /S`
  !insertmacro Show "GetFileDir"
  Quillet::GenerateGUID
  !insertmacro Show "GenerateGUID"

  ; The checksums of a file of our own: MD5 and CRC-32 of "hello".
  FileOpen $1 "$TEMP\Quillet example\hello.txt" w
  FileWrite $1 "hello"
  FileClose $1
  Quillet::FileContentCheckSumChecker "$TEMP\Quillet example\hello.txt" "5D41402ABC4B2A76B9719D911017C592" 0
  !insertmacro Show "MD5 of hello matches (1)"
  Quillet::FileContentCheckSumChecker "$TEMP\Quillet example\hello.txt" "3610a686" 2
  !insertmacro Show "CRC-32 of hello matches (1)"
  Quillet::FileContentCheckSumChecker "$TEMP\Quillet example\hello.txt" "00000000" 2
  !insertmacro Show "a wrong CRC-32 (0)"

  Quillet::FindProc "services.exe"
  !insertmacro Show "FindProc services.exe (0: running)"
  Quillet::_CreateMutex "QuilletExample.Running"
  Pop $2
  FileWrite $Log "_CreateMutex = a handle ($2)$\r$\n"
  Quillet::_CreateMutex "QuilletExample.Running"
  !insertmacro Show "_CreateMutex again (-1: held)"
  Quillet::_CloseHandle $2
  RMDir /r "$TEMP\Quillet example"
  FileClose $Log
SectionEnd
