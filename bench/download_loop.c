/* The bare WinHTTP read loop the download benchmark compares DownloadFile with: one GET,
   QueryDataAvailable and ReadData in pieces of at most BUFFER bytes, each piece written to
   the output file, as DownloadFile does, without its progress calls.
     download_loop.exe HOST PORT PATH BUFFER OUTFILE
   Prints "bytes milliseconds". */
#include <windows.h>
#include <winhttp.h>
#include "bench_winhttp.h"
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: download_loop HOST PORT PATH BUFFER OUTFILE\n");
    return 2;
  }
  DWORD size = (DWORD)atoi(argv[4]);
  char *buffer = malloc(size);
  LARGE_INTEGER freq, start, end;
  QueryPerformanceFrequency(&freq);
  QueryPerformanceCounter(&start);
  HINTERNET session = WinHttpOpen(L"MSIE", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET connection = session ? WinHttpConnect(session, Wide(argv[1]), (INTERNET_PORT)atoi(argv[2]), 0) : NULL;
  HINTERNET request = connection ? WinHttpOpenRequest(connection, L"GET", Wide(argv[3]), NULL, WINHTTP_NO_REFERER,
                                                      WINHTTP_DEFAULT_ACCEPT_TYPES, 0) : NULL;
  HANDLE out = CreateFileW(Wide(argv[5]), GENERIC_WRITE, FILE_SHARE_READ, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (!request || out == INVALID_HANDLE_VALUE || !WinHttpSendRequest(request, NULL, 0, NULL, 0, 0, 0) ||
      !WinHttpReceiveResponse(request, NULL)) {
    fprintf(stderr, "request failed: %lu\n", GetLastError());
    return 1;
  }
  unsigned long long total = 0;
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) {
      fprintf(stderr, "QueryDataAvailable failed: %lu\n", GetLastError());
      return 1;
    }
    if (available == 0) break;
    while (available > 0) {
      DWORD want = available < size ? available : size, got = 0, written = 0;
      if (!WinHttpReadData(request, buffer, want, &got) || got == 0) break;
      WriteFile(out, buffer, got, &written, NULL);
      available -= got;
      total += got;
    }
  }
  CloseHandle(out);
  WinHttpCloseHandle(request);
  WinHttpCloseHandle(connection);
  WinHttpCloseHandle(session);
  QueryPerformanceCounter(&end);
  printf("%llu %.1f\n", total, (end.QuadPart - start.QuadPart) * 1000.0 / freq.QuadPart);
  return 0;
}
