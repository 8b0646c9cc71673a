; Quillet.nsh: macros for the patterns installer scripts build from Quillet's exports.
;
;   !include Quillet.nsh
;
; Installed into NSIS's Include folder, makensis finds it by name. Used from an unpacked Quillet
; folder instead (!addincludedir "<folder>\Include"), it also points makensis at that folder's
; plug-ins, Plugins\<target> beside this Include folder, for the target being built.
;
; The macros (see Docs\Quillet\Quillet.md for the exports they call):
;   QuilletSingleCopy NAME MESSAGE             one copy of the installer at a time
;   QuilletStatsInit URL KEY LOGTYPE PRODUCT_ID VERSION CHANNEL
;   QuilletStatsCount OPERATION TASK EXTRA     an event without content ids
;   QuilletStatsCountItem OPERATION TASK CONTENT_ID EXTRA
;   QuilletStatsWait                           before the installer ends
;   QuilletDownloadPage ID URL PATH CAPTION    a page with progress and Cancel

!ifndef QUILLET_NSH_INCLUDED
!define QUILLET_NSH_INCLUDED

!include LogicLib.nsh
!include nsDialogs.nsh
!include WinMessages.nsh

!addplugindir /x86-unicode "${__FILEDIR__}/../Plugins/x86-unicode"
!addplugindir /amd64-unicode "${__FILEDIR__}/../Plugins/amd64-unicode"
!addplugindir /x86-ansi "${__FILEDIR__}/../Plugins/x86-ansi"

; ---------------------------------------------------------------------------------------------
; One copy at a time. In .onInit (and un.onInit):
;   !insertmacro QuilletSingleCopy "MyAppSetup.Running" "Setup is already running."
; The first copy makes the named mutex and holds it until it ends. When the name is taken (by
; another copy, also one of another account that this installer may not open, or by another
; kind of object), the message is shown (not in a silent installer) and the installer quits.
; No variable is changed.
!macro QuilletSingleCopy NAME MESSAGE
  Push $0
  Quillet::_CreateMutex "${NAME}"
  Pop $0
  ${If} $0 == "-1"
  ${OrIf} $0 == "0"
    Pop $0
    MessageBox MB_OK|MB_ICONEXCLAMATION "${MESSAGE}" /SD IDOK
    Abort
  ${EndIf}
  Pop $0
!macroend

; ---------------------------------------------------------------------------------------------
; Install statistics. Once, before the first event (in uninstallers too):
;   !insertmacro QuilletStatsInit "https://stats.example.com/report" "my-app-key" "install" 1001 "2.4.0" "web"
; For each event, which is reported in the background:
;   !insertmacro QuilletStatsCount 1 "setup" ""
;   !insertmacro QuilletStatsCountItem 2 "addon" 42 "lang=en"
; (EXTRA: more key=value fields joined by `, or empty.) Before the installer ends, in
; .onInstSuccess and .onInstFailed (un.onUninstSuccess, un.onUninstFailed), so that the reports
; still on their way are not cut off (it waits at most 30 seconds):
;   !insertmacro QuilletStatsWait
!macro QuilletStatsInit URL KEY LOGTYPE PRODUCT_ID VERSION CHANNEL
  Quillet::InstUnInstInit "${URL}" "${KEY}" "${LOGTYPE}" "${PRODUCT_ID}" "${VERSION}" "${CHANNEL}"
!macroend

!macro QuilletStatsCount OPERATION TASK EXTRA
  Quillet::InstUnInstCount "${OPERATION}" "${TASK}" 0 0 0 0 "${EXTRA}"
!macroend

!macro QuilletStatsCountItem OPERATION TASK CONTENT_ID EXTRA
  Quillet::InstUnInstCount "${OPERATION}" "${TASK}" 1 "${CONTENT_ID}" 0 0 "${EXTRA}"
!macroend

!macro QuilletStatsWait
  Quillet::WaitForComplete
!macroend

; ---------------------------------------------------------------------------------------------
; A download page, at the top level of the script where the page belongs among the others:
;   !insertmacro QuilletDownloadPage Data "https://example.com/data.bin" "$PLUGINSDIR\data.bin" "Downloading the data"
; ID (letters, digits, _) names this page's functions and variables. The page shows CAPTION, a
; progress bar that follows the download's reports, a status line and a Cancel button; Next and
; Back are enabled once the download has ended, failed or been cancelled, and leaving the page
; stops a download that still runs. Afterwards $QuilletDownload_<ID>
; holds "100" (the file is at PATH), "-1" (it failed or could not start: no file at PATH) or
; "cancelled"; it is empty when the page was never shown. URL and PATH are read when the page
; is shown, so they may hold variables. A silent installer shows no custom page: download in a
; section there (see the README's guide to downloads).
; With QUILLET_DOWNLOAD_AUTONEXT defined, a completed download moves on to the next page.
; The texts are QUILLET_TEXT_* defines, which a script may set before inserting the page.
!ifndef QUILLET_TEXT_CANCEL
  !define QUILLET_TEXT_CANCEL "Cancel download"
!endif
!ifndef QUILLET_TEXT_CONNECTING
  !define QUILLET_TEXT_CONNECTING "Connecting..."
!endif
!ifndef QUILLET_TEXT_RECEIVED
  !define QUILLET_TEXT_RECEIVED "received" ; after "NN%"
!endif
!ifndef QUILLET_TEXT_DONE
  !define QUILLET_TEXT_DONE "The download is complete."
!endif
!ifndef QUILLET_TEXT_FAILED
  !define QUILLET_TEXT_FAILED "The download failed."
!endif
!ifndef QUILLET_TEXT_NOT_STARTED
  !define QUILLET_TEXT_NOT_STARTED "The download could not start."
!endif
!ifndef QUILLET_TEXT_CANCELLED
  !define QUILLET_TEXT_CANCELLED "The download was cancelled."
!endif

!macro QuilletDownloadPage ID URL PATH CAPTION
  Var QuilletDownload_${ID}
  Var QuilletDownloadBar_${ID}
  Var QuilletDownloadStatus_${ID}
  Var QuilletDownloadCancel_${ID}
  Var QuilletDownloadButton_${ID}
  Var QuilletDownloadWindow_${ID}
  Var QuilletDownloadStart_${ID} ; the script thread's own

  Page custom QuilletDownloadShow_${ID} QuilletDownloadLeave_${ID}

  ; The page's buttons while the download runs (0) and once it has ended (1): Cancel the other
  ; way round, Next and Back with it, so Back never leaves a running download behind. Its
  ; variables are the report function's: the script's thread calls it only while no worker runs.
  Function QuilletDownloadButtons_${ID}
    Pop $QuilletDownloadButton_${ID}
    ${If} $QuilletDownloadButton_${ID} == 1
      EnableWindow $QuilletDownloadCancel_${ID} 0
    ${EndIf}
    GetDlgItem $QuilletDownloadWindow_${ID} $HWNDPARENT 1
    EnableWindow $QuilletDownloadWindow_${ID} $QuilletDownloadButton_${ID}
    GetDlgItem $QuilletDownloadWindow_${ID} $HWNDPARENT 3
    EnableWindow $QuilletDownloadWindow_${ID} $QuilletDownloadButton_${ID}
  FunctionEnd

  ; Runs on the download's worker thread while the page's message loop runs on the script's
  ; thread, and touches nothing but this page's variables and controls. The messages it sends
  ; are answered by that loop, or by StopDownloadFile, which keeps it going while it waits.
  Function QuilletDownloadReport_${ID}
    Pop $QuilletDownload_${ID}
    ${If} $QuilletDownload_${ID} == "-1"
      SendMessage $QuilletDownloadStatus_${ID} ${WM_SETTEXT} 0 "STR:${QUILLET_TEXT_FAILED}"
      Push 1
      Call QuilletDownloadButtons_${ID}
    ${Else}
      SendMessage $QuilletDownloadBar_${ID} ${PBM_SETPOS} $QuilletDownload_${ID} 0
      SendMessage $QuilletDownloadStatus_${ID} ${WM_SETTEXT} 0 "STR:$QuilletDownload_${ID}% ${QUILLET_TEXT_RECEIVED}"
      ${If} $QuilletDownload_${ID} == "100"
        SendMessage $QuilletDownloadStatus_${ID} ${WM_SETTEXT} 0 "STR:${QUILLET_TEXT_DONE}"
        Push 1
        Call QuilletDownloadButtons_${ID}
        !ifdef QUILLET_DOWNLOAD_AUTONEXT
          ; Posted, not sent: leaving the page waits for this very worker to end.
          System::Call 'user32::PostMessage(p $HWNDPARENT, i ${WM_COMMAND}, p 1, p 0)'
        !endif
      ${EndIf}
    ${EndIf}
  FunctionEnd

  Function QuilletDownloadCancelled_${ID}
    Pop $QuilletDownloadStart_${ID} ; the button clicked
    ; Returns once the worker has ended: no report comes after it.
    Quillet::StopDownloadFile
    ${If} $QuilletDownload_${ID} != "100"
    ${AndIf} $QuilletDownload_${ID} != "-1"
      StrCpy $QuilletDownload_${ID} "cancelled"
      SendMessage $QuilletDownloadStatus_${ID} ${WM_SETTEXT} 0 "STR:${QUILLET_TEXT_CANCELLED}"
    ${EndIf}
    Push 1
    Call QuilletDownloadButtons_${ID}
  FunctionEnd

  Function QuilletDownloadShow_${ID}
    StrCpy $QuilletDownload_${ID} ""
    nsDialogs::Create 1018
    Pop $QuilletDownloadStart_${ID}
    ${NSD_CreateLabel} 0 0 100% 12u "${CAPTION}"
    Pop $QuilletDownloadStart_${ID}
    ${NSD_CreateProgressBar} 0 16u 100% 12u ""
    Pop $QuilletDownloadBar_${ID}
    SendMessage $QuilletDownloadBar_${ID} ${PBM_SETRANGE32} 0 100
    ${NSD_CreateLabel} 0 34u 100% 12u "${QUILLET_TEXT_CONNECTING}"
    Pop $QuilletDownloadStatus_${ID}
    ${NSD_CreateButton} 0 52u 80u 14u "${QUILLET_TEXT_CANCEL}"
    Pop $QuilletDownloadCancel_${ID}
    ${NSD_OnClick} $QuilletDownloadCancel_${ID} QuilletDownloadCancelled_${ID}
    Push 0
    Call QuilletDownloadButtons_${ID}

    ; From here on only the report function sets $QuilletDownload_<ID>, unless nothing started.
    GetFunctionAddress $QuilletDownloadStart_${ID} QuilletDownloadReport_${ID}
    Quillet::DownloadFile "${URL}" "${PATH}" $QuilletDownloadStart_${ID}
    Pop $QuilletDownloadStart_${ID}
    ${If} $QuilletDownloadStart_${ID} != "0"
      StrCpy $QuilletDownload_${ID} "-1"
      SendMessage $QuilletDownloadStatus_${ID} ${WM_SETTEXT} 0 "STR:${QUILLET_TEXT_NOT_STARTED}"
      Push 1
      Call QuilletDownloadButtons_${ID}
    ${EndIf}
    nsDialogs::Show
  FunctionEnd

  ; Leaving the page while the transfer runs stops it first, so no report arrives for controls
  ; that are gone.
  Function QuilletDownloadLeave_${ID}
    Quillet::StopDownloadFile
    ${If} $QuilletDownload_${ID} != "100"
    ${AndIf} $QuilletDownload_${ID} != "-1"
      StrCpy $QuilletDownload_${ID} "cancelled"
    ${EndIf}
  FunctionEnd
!macroend

!endif
