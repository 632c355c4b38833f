/* A host built out of tree against an installed copy of the library. */
#include <stdio.h>
#include <string.h>

#include "zorvane.h"

int main(void) {
  char* answer = zorvane_policy_apply(NULL, NULL, NULL);
  int ok = strcmp(answer, "{\"error\":\"invalid_state\",\"ok\":false}") == 0 &&
           strcmp(zorvane_version(), ZORVANE_VERSION_STRING) == 0 && zorvane_clamp_offline_runtime(0) == 86400;
  printf("zorvane %s: %s\n", zorvane_version(), answer);
  zorvane_string_free(answer);
  return ok ? 0 : 1;
}
