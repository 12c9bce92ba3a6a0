/* Stands in for a new release of the client in the update tests: it records
   that it ran, with how many arguments and from which file. */
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
  const char* mark = getenv("VL_TEST_UPDATE_MARK");
  if (!mark) return 1;
  char self[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", self, PATH_MAX);
  self[n < 0 ? 0 : n] = 0;
  FILE* f = fopen(mark, "w");
  if (!f) return 1;
  fprintf(f, "%d %s\n", argc - 1, self);
  return fclose(f) == 0 ? 0 : 1;
}
