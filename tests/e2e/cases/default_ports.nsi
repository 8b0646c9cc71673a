; URLs without a port reach the scheme's default port: HttpRequest over https (443) and PostData
; over http (80) and https (443). A case of its own, short, since every run on the machine that
; binds these ports waits for the one that holds them.
!include quillet_test.nsh

Section
  !insertmacro QBegin
  !ifndef NO_PORT_443
  !insertmacro QSentinel
  Quillet::HttpRequest "https://localhost/echo/default" "POST" "" "tls"
  !insertmacro QExpectTop "HttpRequest https without a port" "POST /echo/default 3:tls"
  !insertmacro QExpectSentinel "HttpRequest https without a port"
  !insertmacro QSentinel
  Quillet::PostData "https://localhost/form/default-tls" "port=443"
  !insertmacro QExpectSentinel "PostData https without a port"
  !endif
  !ifndef NO_PORT_80
  !insertmacro QSentinel
  Quillet::PostData "http://127.0.0.1/form/default" "port=80"
  !insertmacro QExpectSentinel "PostData http without a port"
  !endif
  !insertmacro QEnd
SectionEnd
