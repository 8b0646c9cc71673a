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
;   QuilletDownloadPage ID URL PATH CAPTION    a page with progress, Cancel and Retry
;   QUILLET_DOWNLOAD_TEXTS                     the status line's texts, as Download's options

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
; The texts of a download's status line on the install page or a download page, for Download's
; options /CAPTION, /STATUS and /STATUSNOTOTAL: {file} is the file's name, {caption} the caption,
; {received}, {total}, {speed} and {left} what they say. A script may define them before it
; includes this file, also as language strings ($(MyText)). In a section:
;   Quillet::Download ${QUILLET_DOWNLOAD_TEXTS} /CANCEL "https://example.com/data.bin" "$PLUGINSDIR\data.bin"
!ifndef QUILLET_TEXT_DOWNLOADING
  !define QUILLET_TEXT_DOWNLOADING "Downloading {file}"
!endif
!ifndef QUILLET_TEXT_PROGRESS
  !define QUILLET_TEXT_PROGRESS "{caption}: {received} of {total} ({speed}, {left} left)"
!endif
!ifndef QUILLET_TEXT_PROGRESS_NOTOTAL
  !define QUILLET_TEXT_PROGRESS_NOTOTAL "{caption}: {received} ({speed})"
!endif
!define QUILLET_DOWNLOAD_TEXTS `/CAPTION "${QUILLET_TEXT_DOWNLOADING}" /STATUS "${QUILLET_TEXT_PROGRESS}" /STATUSNOTOTAL "${QUILLET_TEXT_PROGRESS_NOTOTAL}"`

; ---------------------------------------------------------------------------------------------
; A download page, at the top level of the script where the page belongs among the others:
;   !insertmacro QuilletDownloadPage Data "https://example.com/data.bin" "$PLUGINSDIR\data.bin" "Downloading the data"
; ID (letters, digits, _) names this page's functions and variables. The page shows CAPTION (also
; as the subtitle of a Modern UI header, under QUILLET_TEXT_TITLE), a progress bar and a status
; line with the size, the speed and the time left, and downloads URL to PATH with Quillet::Download
; as soon as it shows. While it works the installer's Cancel button (Escape, closing the window)
; cancels the download (not the installer), and Next and Back wait; after a failure or a cancel a
; Retry button starts it again.
; Afterwards $QuilletDownload_<ID> holds "100" (the file is at PATH) or Download's readable
; result ("cancelled", "HTTP 404", "timeout", ...: the file is not at PATH); it is empty when the
; page was never shown. URL and PATH are read when the download starts, so they may hold
; variables; QUILLET_DOWNLOAD_OPTIONS, when defined, adds Download options (/RETRY 3, /SHA256 ...).
; The page runs the download on its own thread: it keeps the page painted and Cancel working
; between pieces of the answer, not while the server has not answered yet. A silent installer
; shows no custom page: download in a section there (see the guide to downloads).
; With QUILLET_DOWNLOAD_AUTONEXT defined, a completed download moves on to the next page.
; The texts are QUILLET_TEXT_* defines, which a script may set before including this file.
!ifndef QUILLET_TEXT_TITLE
  !define QUILLET_TEXT_TITLE "Download"
!endif
!ifndef QUILLET_TEXT_CONNECTING
  !define QUILLET_TEXT_CONNECTING "Connecting..."
!endif
!ifndef QUILLET_TEXT_DONE
  !define QUILLET_TEXT_DONE "The download is complete."
!endif
!ifndef QUILLET_TEXT_FAILED
  !define QUILLET_TEXT_FAILED "The download failed:" ; followed by Download's result
!endif
!ifndef QUILLET_TEXT_CANCELLED
  !define QUILLET_TEXT_CANCELLED "The download was cancelled."
!endif
!ifndef QUILLET_TEXT_RETRY
  !define QUILLET_TEXT_RETRY "Retry"
!endif
!ifndef QUILLET_DOWNLOAD_OPTIONS
  !define QUILLET_DOWNLOAD_OPTIONS ""
!endif

!macro QuilletDownloadPage ID URL PATH CAPTION
  Var QuilletDownload_${ID}
  Var QuilletDownloadBar_${ID}
  Var QuilletDownloadStatus_${ID}
  Var QuilletDownloadRetry_${ID}
  Var QuilletDownloadWindow_${ID}

  Page custom QuilletDownloadShow_${ID}

  ; Next and Back once the download has ended (1), not while it runs (0).
  Function QuilletDownloadButtons_${ID}
    Exch $0
    GetDlgItem $QuilletDownloadWindow_${ID} $HWNDPARENT 1
    EnableWindow $QuilletDownloadWindow_${ID} $0
    GetDlgItem $QuilletDownloadWindow_${ID} $HWNDPARENT 3
    EnableWindow $QuilletDownloadWindow_${ID} $0
    Pop $0
  FunctionEnd

  ; Started by a timer, so the page is shown and painted first.
  Function QuilletDownloadRun_${ID}
    ${NSD_KillTimer} QuilletDownloadRun_${ID}
    ShowWindow $QuilletDownloadRetry_${ID} ${SW_HIDE}
    Push 0
    Call QuilletDownloadButtons_${ID}
    SendMessage $QuilletDownloadBar_${ID} ${PBM_SETPOS} 0 0
    SendMessage $QuilletDownloadStatus_${ID} ${WM_SETTEXT} 0 "STR:${QUILLET_TEXT_CONNECTING}"
    Quillet::Download ${QUILLET_DOWNLOAD_TEXTS} /CANCEL ${QUILLET_DOWNLOAD_OPTIONS} "${URL}" "${PATH}"
    Pop $QuilletDownload_${ID}
    ${If} $QuilletDownload_${ID} == "OK"
      StrCpy $QuilletDownload_${ID} "100"
      SendMessage $QuilletDownloadBar_${ID} ${PBM_SETPOS} 100 0
      SendMessage $QuilletDownloadStatus_${ID} ${WM_SETTEXT} 0 "STR:${QUILLET_TEXT_DONE}"
      Push 1
      Call QuilletDownloadButtons_${ID}
      !ifdef QUILLET_DOWNLOAD_AUTONEXT
        ; Posted: the page goes once this timer's function has returned.
        System::Call 'user32::PostMessage(p $HWNDPARENT, i ${WM_COMMAND}, p 1, p 0)'
      !endif
    ${Else}
      ${If} $QuilletDownload_${ID} == "cancelled"
        SendMessage $QuilletDownloadStatus_${ID} ${WM_SETTEXT} 0 "STR:${QUILLET_TEXT_CANCELLED}"
      ${Else}
        SendMessage $QuilletDownloadStatus_${ID} ${WM_SETTEXT} 0 "STR:${QUILLET_TEXT_FAILED} $QuilletDownload_${ID}"
      ${EndIf}
      ShowWindow $QuilletDownloadRetry_${ID} ${SW_SHOW}
      Push 1
      Call QuilletDownloadButtons_${ID}
    ${EndIf}
  FunctionEnd

  Function QuilletDownloadRetried_${ID}
    Pop $QuilletDownloadWindow_${ID} ; the button clicked
    ${NSD_CreateTimer} QuilletDownloadRun_${ID} 1
  FunctionEnd

  Function QuilletDownloadShow_${ID}
    StrCpy $QuilletDownload_${ID} ""
    !ifmacrodef MUI_HEADER_TEXT
      !insertmacro MUI_HEADER_TEXT "${QUILLET_TEXT_TITLE}" "${CAPTION}"
    !endif
    nsDialogs::Create 1018
    Pop $QuilletDownloadWindow_${ID}
    ${NSD_CreateLabel} 0 0 100% 12u "${CAPTION}"
    Pop $QuilletDownloadWindow_${ID}
    ${NSD_CreateProgressBar} 0 16u 100% 12u ""
    Pop $QuilletDownloadBar_${ID}
    ${NSD_CreateLabel} 0 34u 100% 12u "${QUILLET_TEXT_CONNECTING}"
    Pop $QuilletDownloadStatus_${ID}
    ; The ids of the install page's bar and status line, where the download looks for them.
    System::Call "user32::SetWindowLong(p $QuilletDownloadBar_${ID}, i -12, i 1004)"
    System::Call "user32::SetWindowLong(p $QuilletDownloadStatus_${ID}, i -12, i 1006)"
    ${NSD_CreateButton} 0 52u 80u 14u "${QUILLET_TEXT_RETRY}"
    Pop $QuilletDownloadRetry_${ID}
    ShowWindow $QuilletDownloadRetry_${ID} ${SW_HIDE}
    ${NSD_OnClick} $QuilletDownloadRetry_${ID} QuilletDownloadRetried_${ID}
    Push 0
    Call QuilletDownloadButtons_${ID}
    ${NSD_CreateTimer} QuilletDownloadRun_${ID} 1
    nsDialogs::Show
  FunctionEnd
!macroend

!endif
