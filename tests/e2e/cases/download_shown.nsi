; A shown installer downloads in its section: the install page shows the progress on its bar and
; status line and its Cancel button is enabled; a click on Cancel (posted by the hook's helper once
; the line shows a size) ends the download with "cancelled" instead of ending the installer, and the
; page is given back as it was: the bar's range, the status line, Cancel disabled. Then a download
; without /CANCEL runs to its end.
!define QSHOWN
!include quillet_test.nsh
!include WinMessages.nsh
Caption "Quillet shown download"
Page instfiles

Var Page
Var Bar
Var Status
Var CancelButton
Var Before
Var After

Section
  !insertmacro QBegin
  FindWindow $Page "#32770" "" $HWNDPARENT
  GetDlgItem $Bar $Page 1004
  GetDlgItem $Status $Page 1006
  GetDlgItem $CancelButton $HWNDPARENT 2
  SendMessage $Status ${WM_SETTEXT} 0 "STR:before the download"
  SendMessage $Bar ${PBM_GETRANGE} 0 0 $Before

  !insertmacro QSentinel
  Quillet::Download /CANCEL "${DL}/slow/200000" "${DIR}\slow.bin"
  !insertmacro QExpectTop "a click on Cancel" "cancelled"
  !insertmacro QExpectSentinel "a click on Cancel"
  SendMessage $Bar ${PBM_GETRANGE} 0 0 $After
  !insertmacro QExpect "the bar's range as it was" "$After" "$Before"
  System::Call "user32::GetWindowText(p $Status, t .s, i ${NSIS_MAX_STRLEN})"
  Pop $0
  !insertmacro QExpect "the status line as it was" "$0" "before the download"
  System::Call "user32::IsWindowEnabled(p $CancelButton) i .s"
  Pop $0
  !insertmacro QExpect "Cancel disabled again" "$0" "0"

  Quillet::Download "${DL}/bytes/300000" "${DIR}\whole.bin"
  !insertmacro QExpectTop "a download to its end" "OK"
  !insertmacro QEnd
SectionEnd
