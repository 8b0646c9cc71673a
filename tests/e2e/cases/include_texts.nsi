; The download page's texts as language strings: QUILLET_TEXT_* defined as $(...) before
; Quillet.nsh is included, in English and German, the installer set to German in .onInit. The
; hook's helper plays the user: it cancels the download with the installer's Cancel button once
; the page shows the German progress line, retries with the German Retry button, cancels again
; and leaves with Next. What the page showed is checked by the hook.
!define QSHOWN
!include quillet_test.nsh
LoadLanguageFile "${NSISDIR}\Contrib\Language files\English.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\German.nlf"
LangString QTextDownloading ${LANG_ENGLISH} "Downloading {file} (English)"
LangString QTextDownloading ${LANG_GERMAN} "Lade {file} (Test)"
LangString QTextCancelled ${LANG_ENGLISH} "Cancelled (English)"
LangString QTextCancelled ${LANG_GERMAN} "Abgebrochen (Test)"
LangString QTextRetry ${LANG_ENGLISH} "Retry (English)"
LangString QTextRetry ${LANG_GERMAN} "Nochmal (Test)"
!define QUILLET_TEXT_DOWNLOADING "$(QTextDownloading)"
!define QUILLET_TEXT_CANCELLED "$(QTextCancelled)"
!define QUILLET_TEXT_RETRY "$(QTextRetry)"
!addincludedir "${QUILLET_INCLUDE}"
!include Quillet.nsh
Caption "Quillet page texts"

!insertmacro QuilletDownloadPage Slow "${DL}/slow/200000" "${DIR}\slow.bin" "The slow one"
Page instfiles

Function .onInit
  StrCpy $LANGUAGE ${LANG_GERMAN}
FunctionEnd

Section
  !insertmacro QBegin
  !insertmacro QExpect "cancelled twice" "$QuilletDownload_Slow" "cancelled"
  !insertmacro QEnd
SectionEnd
