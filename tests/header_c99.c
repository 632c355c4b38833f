/* The public header must compile as strict C99 for C hosts. */
#include "zorvane.h"

const char* zorvane_header_c99_version(void);

const char* zorvane_header_c99_version(void) { return zorvane_version(); }
