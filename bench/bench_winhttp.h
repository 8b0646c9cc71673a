/* What the bare WinHTTP programs of the benchmarks share: their arguments made wide, and the GET
   with a session of its own that the HttpRequest benchmarks set beside the export. */
#ifndef QUILLET_BENCH_WINHTTP_H
#define QUILLET_BENCH_WINHTTP_H

#include <windows.h>
#include <winhttp.h>
#include <stdlib.h>

static inline wchar_t *Wide(const char *s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, NULL, 0);
  wchar_t *w = malloc(n * sizeof(wchar_t));
  MultiByteToWideChar(CP_UTF8, 0, s, -1, w, n);
  return w;
}

/* One GET (open, connect, request, send, receive, read the body whole, close); the body's length,
   or -1. */
static inline long BareGet(const wchar_t *host, INTERNET_PORT port, const wchar_t *path) {
  static char buffer[65536];
  long total = -1;
  HINTERNET session = WinHttpOpen(NULL, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET connection = session ? WinHttpConnect(session, host, port, 0) : NULL;
  HINTERNET request = connection ? WinHttpOpenRequest(connection, L"GET", path, NULL, WINHTTP_NO_REFERER,
                                                      WINHTTP_DEFAULT_ACCEPT_TYPES, 0) : NULL;
  if (request && WinHttpSendRequest(request, NULL, 0, NULL, 0, 0, 0) && WinHttpReceiveResponse(request, NULL)) {
    total = 0;
    for (;;) {
      DWORD available = 0, got = 0;
      if (!WinHttpQueryDataAvailable(request, &available) || available == 0) break;
      if (available > sizeof buffer) available = sizeof buffer;
      if (!WinHttpReadData(request, buffer, available, &got) || got == 0) break;
      total += (long)got;
    }
  }
  if (request) WinHttpCloseHandle(request);
  if (connection) WinHttpCloseHandle(connection);
  if (session) WinHttpCloseHandle(session);
  return total;
}

#endif
