; Install statistics in an installer and its uninstaller (the QuilletStats* macros of
; Quillet.nsh): one event per install and uninstall, sent in the background, and a wait for
; the reports before each of them ends. The report URL and key must be your statistics
; server's; the defaults point at nothing.
; Build:  makensis [-DSTATS_URL=<report URL>] [-DSTATS_KEY=<application key>] Quillet-statistics.nsi
!ifndef ANSI
  Unicode true ; makensis "-XTarget x86-ansi" -DANSI builds the legacy ANSI installer
!endif
!ifndef STATS_URL
  !define STATS_URL "http://127.0.0.1:9/report"
!endif
!ifndef STATS_KEY
  !define STATS_KEY "example-key"
!endif
!define PRODUCT_ID 1001
!define VERSION "1.0.0"

Name "Quillet statistics example"
OutFile "Quillet-statistics.exe"
InstallDir "$LOCALAPPDATA\Quillet statistics example"
RequestExecutionLevel user
!addincludedir "../../Include" ; the Include folder of the unpacked package or of NSIS
!include Quillet.nsh

Page directory
Page instfiles
UninstPage instfiles

Function .onInit
  !insertmacro QuilletSingleCopy "QuilletStatisticsExample.Setup" "Setup is running already."
  !insertmacro QuilletStatsInit "${STATS_URL}" "${STATS_KEY}" "install" ${PRODUCT_ID} "${VERSION}" "example"
FunctionEnd

Section
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; Without a physical network adapter (Wine has none by default) no report is sent at all.
  Quillet::GetMinMacAddress
  Pop $0
  StrCmp $0 "" 0 count
    DetailPrint "No physical network adapter: no statistics are sent."
  count:
  ; Operation 1 (installed), task "setup", with the language as an extra field.
  !insertmacro QuilletStatsCount 1 "setup" "lang=$LANGUAGE"
SectionEnd

Function .onInstSuccess
  !insertmacro QuilletStatsWait
FunctionEnd

Function .onInstFailed
  !insertmacro QuilletStatsWait
FunctionEnd

Function un.onInit
  !insertmacro QuilletStatsInit "${STATS_URL}" "${STATS_KEY}" "uninstall" ${PRODUCT_ID} "${VERSION}" "example"
FunctionEnd

Section Uninstall
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; Operation 2 (uninstalled), task "setup".
  !insertmacro QuilletStatsCount 2 "setup" ""
SectionEnd

Function un.onUninstSuccess
  !insertmacro QuilletStatsWait
FunctionEnd
