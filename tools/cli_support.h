#pragma once
// What every command of the zorvane tool shares: its option table, the reading
// of options, numbers and document files, and writing to standard output.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace zorvane::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitNotOk = 1;
inline constexpr int kExitMisuse = 2;

struct Option {
  std::string_view flag;     // "--envelope"
  std::string_view metavar;  // "FILE"
  std::string_view help;
  bool document = false;  // a file name, or - for standard input
  bool optional = false;  // left out, its value is empty
};

// The option values in the order of the command's table; an optional option
// left out has an empty value (a given one never does).
using Values = std::vector<std::string>;

struct Command {
  std::string_view name;
  std::string_view summary;
  std::string_view details;  // printed under the usage line
  std::span<const Option> options;
  int (*run)(const Values& values);
};

enum class Parsed { values, help, misuse };

// Reads `--flag VALUE` and `--flag=VALUE` pairs. On misuse the reason is
// already on standard error.
Parsed parse_options(const Command& command, std::span<char* const> args, Values& values);

void print_usage(const Command& command, std::FILE* out);

// Complains on standard error and points at the command's --help.
void misuse(std::string_view command, std::string_view message);

// The whole text must be the number, as std::from_chars reads it: no sign on
// an unsigned value, no spaces, no leading "+", nothing after the digits.
Result<int64_t, std::string> parse_i64(std::string_view flag, std::string_view text);
Result<uint32_t, std::string> parse_u32(std::string_view flag, std::string_view text);

// The file's bytes, or standard input's for "-"; the error is the message to print.
Result<std::string, std::string> read_document(std::string_view path);

// The library takes C texts, so bytes after a NUL would silently vanish.
Result<std::string, std::string> read_c_text(std::string_view path);

// Writes all the bytes and flushes; false (with a message printed) when the
// output is gone.
bool write_stdout(std::string_view bytes);

// Replaces the file's content with the bytes in one step: a temporary file
// beside it is written and flushed to disk, then moved over it, so a reader
// (or a crash) sees the old content or the new, never a mix. On POSIX a new
// file gets the usual mode (0666 less the umask), an existing one keeps its
// own. False (with a message printed) when it cannot be done; the file is
// then as it was.
bool replace_file(const std::string& path, std::string_view bytes);

// Creates the file, which must not exist yet, for the owner alone and writes
// the bytes to disk. False (with a message printed) otherwise; a file left
// half-written is removed.
bool create_private_file(const std::string& path, std::string_view bytes);

// The program's arguments as UTF-8 texts, whatever the system's own encoding
// of them; also puts the standard streams into binary mode where text mode
// would alter bytes.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Plain words for an error code (the README's table text), or an empty view
// for a code this tool does not know.
std::string_view explain(std::string_view code);

// A JSON string literal for text that is valid UTF-8.
std::string quote(std::string_view text);

}  // namespace zorvane::cli
