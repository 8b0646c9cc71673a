; The download page of Quillet.nsh in a shown installer, played by the hook's helper: the first
; page is cancelled mid-download (the installer's Cancel button, Escape, Alt+F4 and the close box
; end the download, not the installer), retried with its Retry button after each, and left with
; Next; the second page downloads to its end and moves on by itself; the third gets a 404 and is
; left with Next. The section then checks what each page left in its variable.
!define QSHOWN
!define QUILLET_DOWNLOAD_AUTONEXT
!include quillet_test.nsh
!addincludedir "${QUILLET_INCLUDE}"
!include Quillet.nsh
Caption "Quillet download page"

!insertmacro QuilletDownloadPage Slow "${DL}/slow/200000" "${DIR}\slow.bin" "The slow one"
!insertmacro QuilletDownloadPage Whole "${DL}/bytes/300000" "${DIR}\whole.bin" "The whole one"
!insertmacro QuilletDownloadPage Gone "${DL}/status/404" "${DIR}\gone.bin" "The missing one"
Page instfiles

Section
  !insertmacro QBegin
  !insertmacro QExpect "cancelled each way" "$QuilletDownload_Slow" "cancelled"
  !insertmacro QExpect "to its end" "$QuilletDownload_Whole" "100"
  !insertmacro QExpect "not there" "$QuilletDownload_Gone" "HTTP 404"
  !insertmacro QEnd
SectionEnd
