/* The C side of bench/large-apply.js: zorvane_policy_apply over the files it
 * wrote, timed over a number of calls; prints the median in milliseconds. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zorvane.h>

/* Exits with 2 if the file can't be opened, memory runs out or the read falls short, so callers
   get a complete NUL-terminated text. */
static char* slurp(const char* path) {
  FILE* f = fopen(path, "rb");
  if (f == NULL) exit(2);
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  rewind(f);
  char* text = malloc((size_t)n + 1);
  if (text == NULL || fread(text, 1, (size_t)n, f) != (size_t)n) exit(2);
  text[n] = '\0';
  fclose(f);
  return text;
}

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

/* Subtracting and converting to int would turn a 0.3 ms difference into 0, a false tie; the two
   comparisons give -1, 0 or 1. */
static int by_value(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  char *state = slurp(argv[1]), *envelope = slurp(argv[2]), *keys = slurp(argv[3]);
  int calls = atoi(argv[4]);
  double* took = malloc(sizeof(double) * (size_t)calls);
  for (int i = 0; i < calls; ++i) {
    double start = now_ms();
    char* result = zorvane_policy_apply(state, envelope, keys);
    /* An answer without this prefix ends the run with 1, so the median covers successful calls
       only. */
    if (strncmp(result, "{\"ok\":true", 10) != 0) return 1;
    zorvane_string_free(result);
    /* The time includes the prefix check and releasing the result. */
    took[i] = now_ms() - start;
  }
  qsort(took, (size_t)calls, sizeof(double), by_value);
  /* With an even count this is the upper middle value: 4 calls print took[2]. */
  printf("%.3f\n", took[calls / 2]);
  return 0;
}
