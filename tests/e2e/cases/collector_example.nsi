; The statistics example as a user builds it from the package, reporting to the real collector:
; its hook builds and runs the example's installer and uninstaller silently; this installer only
; marks the case's end.
!include quillet_test.nsh

Section
  !insertmacro QBegin
  !insertmacro QEnd
SectionEnd
