/* The bare WinHTTP client the HttpRequest benchmark compares the export with: N GETs, each in a
   session of its own (open, connect, request, send, receive, read the body whole, close), as a
   plain program that asks for one URL at a time would.
     http_request_loop.exe HOST PORT PATH N
   Prints "microseconds bytes-of-the-last-body". */
#include <windows.h>
#include <winhttp.h>
#include <stdio.h>
#include <stdlib.h>

static wchar_t *Wide(const char *s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, NULL, 0);
  wchar_t *w = malloc(n * sizeof(wchar_t));
  MultiByteToWideChar(CP_UTF8, 0, s, -1, w, n);
  return w;
}

/* One GET; the body's length, or -1. */
static long Get(const wchar_t *host, INTERNET_PORT port, const wchar_t *path) {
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

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: http_request_loop HOST PORT PATH N\n");
    return 2;
  }
  const wchar_t *host = Wide(argv[1]), *path = Wide(argv[3]);
  INTERNET_PORT port = (INTERNET_PORT)atoi(argv[2]);
  int n = atoi(argv[4]);
  long last = Get(host, port, path); /* warm-up, as the installer makes one too */
  LARGE_INTEGER freq, start, end;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&start);
  for (int i = 0; i < n; ++i) last = Get(host, port, path);
  QueryPerformanceCounter(&end);
  printf("%lld %ld\n", (long long)((end.QuadPart - start.QuadPart) * 1000000 / freq.QuadPart), last);
  return last < 0 ? 1 : 0;
}
