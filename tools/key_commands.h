#pragma once
// The commands that set up tests: test keys, signing, decoding and a lint of
// pinned key sets. Option values arrive in the order of each command's table.

#include "cli_support.h"

namespace zorvane::cli {

int keygen(const Values& values);      // --id, --private
int sign(const Values& values);        // --private, --payload
int decode(const Values& values);      // --envelope
int check_keys(const Values& values);  // --keys

}  // namespace zorvane::cli
