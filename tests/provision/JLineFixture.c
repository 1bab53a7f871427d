/* A stand-in native terminal library for the loader tests: when loaded into a process it appends
 * "loaded <pid>" to the file named by JLINE_FIXTURE_LOG, so a test sees that it really ran. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

__attribute__((constructor)) static void announceLoad(void) {
  const char* log = getenv("JLINE_FIXTURE_LOG");
  if (!log) return;
  FILE* f = fopen(log, "a");
  if (!f) return;
  fprintf(f, "loaded %ld\n", (long)getpid());
  fclose(f);
}

int vorn_jline_fixture_marker(void) { return 42; }
