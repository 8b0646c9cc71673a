; PostData in a real installer: form posts to loopback receivers over http and https (a CA
; trusted for this run, and one nobody trusts); default_ports posts to the default ports. The hook unscrambles what arrived with the build's key; the script checks that the
; export leaves the stack as it was, less its two arguments.
!include quillet_test.nsh

!macro Post label url data
  !insertmacro QSentinel
  Quillet::PostData "${url}" "${data}"
  !insertmacro QExpectSentinel "${label}"
!macroend

Section
  !insertmacro QBegin

  !insertmacro Post "form" "${HTTP}/form/plain" "user=alice&id=42"
  !insertmacro Post "three bytes" "${HTTP}/form/three" "abc"
  !insertmacro Post "one byte" "${HTTP}/form/one" "a"
  !insertmacro Post "empty" "${HTTP}/form/empty" ""
  !insertmacro Post "latin-1" "${HTTP}/form/latin1" "café ÿ"
  !insertmacro Post "above U+00FF" "${HTTP}/form/wide" "price 5€"
  !insertmacro Post "query" "${HTTP}/form/query?a=1" "q"
  !insertmacro Post "https" "https://localhost:${HTTPS_PORT}/form/tls" "secret=1"
  !insertmacro Post "untrusted https" "https://localhost:${ROGUE_PORT}/form/rogue" "secret=2"
  !insertmacro Post "closed port" "http://127.0.0.1:${CLOSED_PORT}/form/closed" "x"
  !insertmacro Post "malformed URL" "nothing" "x"

  ; The URL alone: the data pop finds the stack empty and nothing is sent.
  Quillet::PostData "${HTTP}/form/lonely"
  !insertmacro QExpectEmptyStack "URL only"

  !insertmacro QEnd
SectionEnd
