; Downloads with progress: a download page (QuilletDownloadPage of Quillet.nsh: size, speed and
; time left, Cancel, Retry after a failure or a cancel), then a download in the section, whose
; progress the install page shows (Quillet::Download /CANCEL: the Cancel button ends it).
; Build:  makensis [-DURL=<file for the page>] [-DSECTION_URL=<file for the section>] Quillet-download.nsi
; Run it with a display (a silent installer shows no pages); scripts/run-download-example.sh
; does all of it against a slow loopback server.
!ifndef ANSI
  Unicode true ; makensis "-XTarget x86-ansi" -DANSI builds the legacy ANSI installer
!endif
Name "Quillet download example"
OutFile "Quillet-download.exe"
RequestExecutionLevel user
AutoCloseWindow true
ShowInstDetails nevershow
BrandingText "Quillet"
!ifndef URL
  !define URL "http://127.0.0.1:8765/slow/120000"
!endif
!ifndef SECTION_URL
  !define SECTION_URL "http://127.0.0.1:8765/slow/100000"
!endif

!addincludedir "../../Include" ; the Include folder of the unpacked package or of NSIS
!include Quillet.nsh

!insertmacro QuilletDownloadPage Data "${URL}" "$TEMP\quillet-download.bin" "Downloading ${URL}"
Page instfiles

Section
  ${If} $QuilletDownload_Data == "100"
    DetailPrint "Downloaded to $TEMP\quillet-download.bin"
  ${Else}
    DetailPrint "No download ($QuilletDownload_Data)"
  ${EndIf}
  Quillet::Download ${QUILLET_DOWNLOAD_TEXTS} /CANCEL "${SECTION_URL}" "$TEMP\quillet-section.bin"
  Pop $0
  DetailPrint "The section's download: $0" ; OK, or why not
SectionEnd
