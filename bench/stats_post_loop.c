/* The plain statistics client the statistics benchmark compares the plug-in's sender with: COUNT
   POSTs of one gzip body to HOST:PORT/TARGET, each read to its end, with the agent and time-outs
   the sender uses. MODE "fresh" opens a session and a connection for every report and closes
   them after it; "kept" opens one of each for all the reports.
     stats_post_loop.exe HOST PORT TARGET COUNT BODYFILE MODE
   Prints "reports-answered milliseconds". */
#include <windows.h>
#include <winhttp.h>
#include "bench_winhttp.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static HINTERNET OpenSession(void) {
  HINTERNET session = WinHttpOpen(L"pinwheel_win_http", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  if (session) WinHttpSetTimeouts(session, 5000, 5000, 5000, 5000);
  return session;
}

/* One report: 1 when the answer holds the success text. */
static int Post(HINTERNET connection, const wchar_t *target, const char *body, DWORD length) {
  HINTERNET request = WinHttpOpenRequest(connection, L"POST", target, NULL, WINHTTP_NO_REFERER,
                                         WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
  int ok = 0;
  if (request && WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, (void *)body, length, length, 0) &&
      WinHttpReceiveResponse(request, NULL)) {
    char answer[8192];
    DWORD filled = 0, available = 0;
    while (WinHttpQueryDataAvailable(request, &available) && available > 0) {
      DWORD got = 0;
      if (available > sizeof answer - 1 - filled) available = sizeof answer - 1 - filled;
      if (available == 0 || !WinHttpReadData(request, answer + filled, available, &got) || got == 0) break;
      filled += got;
    }
    answer[filled] = 0;
    ok = strstr(answer, "retmsg=succ") != NULL;
  }
  if (request) WinHttpCloseHandle(request);
  return ok;
}

int main(int argc, char **argv) {
  if (argc != 7) {
    fprintf(stderr, "usage: stats_post_loop HOST PORT TARGET COUNT BODYFILE fresh|kept\n");
    return 2;
  }
  wchar_t *host = Wide(argv[1]), *target = Wide(argv[3]);
  INTERNET_PORT port = (INTERNET_PORT)atoi(argv[2]);
  int count = atoi(argv[4]), kept = strcmp(argv[6], "kept") == 0;
  static char body[65536];
  FILE *f = fopen(argv[5], "rb");
  DWORD length = f ? (DWORD)fread(body, 1, sizeof body, f) : 0;
  if (f) fclose(f);
  LARGE_INTEGER freq, start, end;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&start);
  int answered = 0;
  HINTERNET session = NULL, connection = NULL;
  for (int i = 0; i < count; ++i) {
    if (!session) {
      session = OpenSession();
      connection = session ? WinHttpConnect(session, host, port, 0) : NULL;
    }
    if (connection) answered += Post(connection, target, body, length);
    if (!kept) {
      if (connection) WinHttpCloseHandle(connection);
      if (session) WinHttpCloseHandle(session);
      session = connection = NULL;
    }
  }
  if (connection) WinHttpCloseHandle(connection);
  if (session) WinHttpCloseHandle(session);
  QueryPerformanceCounter(&end);
  printf("%d %.3f\n", answered, (double)(end.QuadPart - start.QuadPart) * 1000.0 / freq.QuadPart);
  return 0;
}
