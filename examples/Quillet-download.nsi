; A download page: the progress bar follows Quillet::DownloadFile's reports and a Cancel button
; stops the transfer with Quillet::StopDownloadFile (QuilletDownloadPage of Quillet.nsh).
; Build:  makensis [-DURL=<file to fetch>] Quillet-download.nsi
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
SectionEnd
