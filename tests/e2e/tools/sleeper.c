/* Does nothing for a while, then exits: a process for the process cases to find and end.
     sleeper.exe [SECONDS [MARKER]]   default 60; exit code 0 when the time is up
   MARKER is a file it creates once it runs: from then on it is in the process list, so a hook
   that waits for it starts programs in a known order. */
#include <windows.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  int seconds = argc > 1 ? atoi(argv[1]) : 60;
  if (seconds < 0 || seconds > 600) seconds = 60;
  if (argc > 2) {
    HANDLE marker = CreateFileA(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (marker == INVALID_HANDLE_VALUE) return 2;
    CloseHandle(marker);
  }
  Sleep((DWORD)seconds * 1000);
  return 0;
}
