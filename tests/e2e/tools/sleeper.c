/* Does nothing for a while, then exits: a process for the process cases to find and end.
     sleeper.exe [SECONDS]      default 60; exit code 0 when the time is up */
#include <windows.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  int seconds = argc > 1 ? atoi(argv[1]) : 60;
  if (seconds < 0 || seconds > 600) seconds = 60;
  Sleep((DWORD)seconds * 1000);
  return 0;
}
