; A download page made with nsDialogs: the progress bar follows Quillet::DownloadFile's reports
; and a Cancel button stops the transfer with Quillet::StopDownloadFile.
; Build:  makensis -DPLUGINS=<dir holding Quillet.dll> -DURL=<file to fetch> Quillet-download.nsi
; Run it with a display (a silent installer shows no pages); scripts/run-download-example.sh
; does all of it against a slow loopback server.
Unicode true
Name "Quillet download example"
OutFile "Quillet-download.exe"
RequestExecutionLevel user
AutoCloseWindow true
ShowInstDetails nevershow
BrandingText "Quillet"
!ifdef PLUGINS
  !addplugindir "${PLUGINS}"
!endif
!ifndef URL
  !define URL "http://127.0.0.1:8765/slow/120000"
!endif

!include LogicLib.nsh
!include nsDialogs.nsh
!include WinMessages.nsh

Page custom DownloadPage DownloadPageLeave
Page instfiles

Var Bar
Var Status
Var Cancel
Var Percent

; Runs on the download worker while the page's message loop runs on the script thread. It only
; pops its report and talks to the page's controls; the messages it sends are answered by that
; loop (or by StopDownloadFile, which keeps it going while it waits).
Function OnProgress
  Pop $Percent
  ${If} $Percent == "-1"
    SendMessage $Status ${WM_SETTEXT} 0 "STR:The download failed."
    Call DownloadEnded
  ${Else}
    SendMessage $Bar ${PBM_SETPOS} $Percent 0
    SendMessage $Status ${WM_SETTEXT} 0 "STR:$Percent% received"
    ${If} $Percent == "100"
      SendMessage $Status ${WM_SETTEXT} 0 "STR:Done: $TEMP\quillet-download.bin"
      Call DownloadEnded
    ${EndIf}
  ${EndIf}
FunctionEnd

Function DownloadEnded
  EnableWindow $Cancel 0
  GetDlgItem $0 $HWNDPARENT 1
  EnableWindow $0 1
  !ifdef AUTO_NEXT
    ; Posted, not sent: leaving the page waits for this very worker to end.
    System::Call 'user32::PostMessageW(p $HWNDPARENT, i ${WM_COMMAND}, p 1, p 0)'
  !endif
FunctionEnd

Function OnCancel
  Pop $0
  ; Returns once the worker has ended; no report comes after it.
  Quillet::StopDownloadFile
  SendMessage $Status ${WM_SETTEXT} 0 "STR:Cancelled."
  EnableWindow $Cancel 0
  GetDlgItem $0 $HWNDPARENT 1
  EnableWindow $0 1
FunctionEnd

Function DownloadPage
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 12u "Downloading ${URL}"
  Pop $0
  ${NSD_CreateProgressBar} 0 16u 100% 12u ""
  Pop $Bar
  SendMessage $Bar ${PBM_SETRANGE32} 0 100
  ${NSD_CreateLabel} 0 34u 100% 12u "Connecting..."
  Pop $Status
  ${NSD_CreateButton} 0 52u 80u 14u "Cancel download"
  Pop $Cancel
  ${NSD_OnClick} $Cancel OnCancel
  GetDlgItem $0 $HWNDPARENT 1
  EnableWindow $0 0

  GetFunctionAddress $0 OnProgress
  Quillet::DownloadFile "${URL}" "$TEMP\quillet-download.bin" $0
  Pop $0
  ${If} $0 != "0"
    SendMessage $Status ${WM_SETTEXT} 0 "STR:Could not start the download."
    EnableWindow $Cancel 0
    GetDlgItem $0 $HWNDPARENT 1
    EnableWindow $0 1
  ${EndIf}
  nsDialogs::Show
FunctionEnd

; Leaving the page (or the installer) while the transfer runs stops it first, so no report
; arrives for controls that are gone.
Function DownloadPageLeave
  Quillet::StopDownloadFile
FunctionEnd

Section
SectionEnd
