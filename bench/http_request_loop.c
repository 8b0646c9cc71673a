/* The bare WinHTTP client the HttpRequest benchmark compares the export with: N GETs, each in a
   session of its own (open, connect, request, send, receive, read the body whole, close), as a
   plain program that asks for one URL at a time would.
     http_request_loop.exe HOST PORT PATH N
   Prints "microseconds bytes-of-the-last-body". */
#include <windows.h>
#include <winhttp.h>
#include "bench_winhttp.h"
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: http_request_loop HOST PORT PATH N\n");
    return 2;
  }
  const wchar_t *host = Wide(argv[1]), *path = Wide(argv[3]);
  INTERNET_PORT port = (INTERNET_PORT)atoi(argv[2]);
  int n = atoi(argv[4]);
  long last = BareGet(host, port, path); /* warm-up, as the installer makes one too */
  LARGE_INTEGER freq, start, end;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&start);
  for (int i = 0; i < n; ++i) last = BareGet(host, port, path);
  QueryPerformanceCounter(&end);
  printf("%lld %ld\n", (long long)((end.QuadPart - start.QuadPart) * 1000000 / freq.QuadPart), last);
  return last < 0 ? 1 : 0;
}
