; HttpRequest through the real host against loopback servers: methods, headers, bodies,
; statuses, NUL and non-ASCII bodies, chunked and trickled bodies, a redirect, servers that
; close or stall, time-outs, and https with a CA trusted for this run (default_ports has https
; without a port).
!include quillet_test.nsh

!macro Req label url method headers body expected
  !insertmacro QSentinel
  Quillet::HttpRequest "${url}" "${method}" "${headers}" "${body}"
  !insertmacro QExpectTop "${label}" "${expected}"
  !insertmacro QExpectSentinel "${label}"
!macroend

Section
  !insertmacro QBegin

  ; Methods: checked ignoring case, sent as written; anything else sends nothing.
  !insertmacro Req "lower-case post" "${ECHO}/echo/lower" "post" "" "abc" "post /echo/lower 3:abc"
  !insertmacro Req "lower-case get" "${ECHO}/echo/lower-get" "get" "" "" "get /echo/lower-get 0:"
  !insertmacro Req "PUT" "${ECHO}/echo/put" "PUT" "" "abc" "error"
  !insertmacro Req "method cut to 7" "${ECHO}/echo/long-method" "POSTPOST" "" "" "error"
  !insertmacro Req "GET body not sent" "${ECHO}/echo/get-body" "GET" "" "ignored" "GET /echo/get-body 0:"
  !insertmacro Req "empty POST" "${ECHO}/echo/empty-post" "POST" "" "" "POST /echo/empty-post 0:"
  !insertmacro Req "query kept" "${ECHO}/echo/q?a=1&b=two" "GET" "" "" "GET /echo/q?a=1&b=two 0:"

  ; Header argument with leading, doubled and trailing commas: exactly two lines.
  !insertmacro Req "headers" "${ECHO}/echo/headers" "GET" ",X-One: 1,,X-Two: two," "" "GET /echo/headers 0:"

  ; Any status is a success; bodies as the server sent them.
  !insertmacro Req "404 page" "${ECHO}/status/404" "GET" "" "" "page 404"
  !insertmacro Req "500 page" "${ECHO}/status/500" "POST" "" "x" "page 500"
  !insertmacro Req "empty body" "${ECHO}/empty" "GET" "" "" ""
  !insertmacro Req "NUL cut" "${ECHO}/nul" "GET" "" "" "before"
  !insertmacro Req "UTF-8 answer" "${ECHO}/utf8" "GET" "" "" "héllo wörld € 日本"
  !insertmacro Req "UTF-8 body" "${ECHO}/echo/utf8" "POST" "" "héllo €" "POST /echo/utf8 10:héllo €"
  ; Characters outside an ANSI installer's code page reach it as "?", never as a look-alike
  ; (checked by the hook).
  Quillet::HttpRequest "${ECHO}/lookalikes" "GET" "" ""
  Pop $0
  !insertmacro QRecord "look-alike answer" "$0"

  ; A body longer than the host's string size is cut to it.
  !insertmacro QSentinel
  Quillet::HttpRequest "${ECHO}/large/5000" "GET" "" ""
  Pop $0
  StrLen $1 $0
  !insertmacro QExpect "large body: length" "$1" "1023"
  StrCpy $1 $0 12
  !insertmacro QExpect "large body: start" "$1" "012345678901"
  !insertmacro QExpectSentinel "large body"

  ; Failures: "error" and nothing else.
  !insertmacro Req "closed port" "http://127.0.0.1:${CLOSED_PORT}/" "GET" "" "" "error"
  !insertmacro Req "malformed URL" "nothing" "GET" "" "" "error"
  !insertmacro Req "ftp scheme" "ftp://127.0.0.1/x" "GET" "" "" "error"
  !insertmacro Req "silent server" "${ECHO}/silent" "GET" "" "" "error"
  !insertmacro Req "closed mid-body" "${ECHO}/cut" "GET" "" "" "error"
  !insertmacro Req "closed before the headers" "${DL}/close" "GET" "" "" "error"
  !insertmacro Req "headers then nothing" "${DL}/stall/100" "GET" "" "" "error"
  !insertmacro Req "closed inside the headers" "${DL}/cutheaders/3/100" "GET" "" "" "error"
  ; An answer whose end cannot be known from its Content-Length.
  !insertmacro Req "Content-Length 12abc" "${DL}/length/12abc/12" "GET" "" "" "error"
  !insertmacro Req "Content-Length 10 and 20" "${DL}/lengths/10,20/10" "GET" "" "" "error"
  !insertmacro Req "Content-Length 10 twice" "${DL}/lengths/10,10/10" "GET" "" "" "0123456789"
  !insertmacro Req "Content-Length zero-padded" "${DL}/length/000000000000000000010/10" "GET" "" "" "0123456789"
  !insertmacro Req "Content-Length past 63 bits" "${DL}/length/9223372036854775808/10" "GET" "" "" "error"

  ; The 5-second bound is per receive: a body trickled over 6 seconds arrives whole.
  !insertmacro Req "trickled body" "${DL}/trickle/20/300" "GET" "" "" "01234567890123456789"
  !insertmacro Req "chunked body" "${DL}/chunked/3,5,7" "GET" "" "" "012345678901234"
  ; Without a Content-Length, reading ends once a string's worth is in: an answer that goes on
  ; without end (a blank every 0.5 s after its first 8000 bytes) still returns.
  !insertmacro QSentinel
  Quillet::HttpRequest "${DL}/endless/8000" "GET" "" ""
  Pop $0
  StrLen $1 $0
  !insertmacro QExpect "endless answer: length" "$1" "1023"
  StrCpy $1 $0 6 2
  !insertmacro QExpect "endless answer: its start" "$1" "status"
  !insertmacro QExpectSentinel "endless answer"
  !insertmacro Req "redirect 302" "${DL}/redirect/302/status/200?r=1" "GET" "" "" "page 200"
  !insertmacro Req "redirect 307" "${DL}/redirect/307/status/202" "GET" "" "" "page 202"
  ; A header piece with a line break would add headers of its own: refused, nothing sent.
  !insertmacro Req "header line break" "${ECHO}/echo/inject" "GET" "X-A: 1$\r$\nX-Injected: yes" "" "error"
  !insertmacro Req "header LF" "${ECHO}/echo/inject" "GET" "X-A: 1$\nHost: elsewhere" "" "error"

  ; An answer far larger than a string: the start is pushed, memory stays bounded.
  !insertmacro QSentinel
  Quillet::HttpRequest "${ECHO}/huge/300" "GET" "" ""
  Pop $0
  StrLen $1 $0
  !insertmacro QExpect "300 MiB body: length" "$1" "1023"
  StrCpy $1 $0 12
  !insertmacro QExpect "300 MiB body: start" "$1" "012345678901"
  !insertmacro QExpectSentinel "300 MiB body"

  ; https: our CA is trusted in this prefix; the rogue CA is not.
  !insertmacro Req "https explicit port" "https://localhost:${HTTPS_PORT}/echo/tls" "GET" "" "" "GET /echo/tls 0:"
  !insertmacro Req "untrusted certificate" "https://localhost:${ROGUE_PORT}/echo/rogue" "GET" "" "" "error"

  ; No arguments at all: one "error".
  Quillet::HttpRequest
  !insertmacro QExpectTop "no arguments" "error"
  !insertmacro QExpectEmptyStack "no arguments"

  !insertmacro QEnd
SectionEnd
