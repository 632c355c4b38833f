/*
 * Turns a command's arguments into values by means of its option table, and supplies the tool's
 * number parsing, usage text, checked text input and output. parse_options fills one slot per
 * table row and print_usage walks the same table, so a new row takes effect in both. Errors take
 * two routes: bad options and failed output are reported on standard error here, while the number
 * and text readers return the message for the caller to print.
 */
#include "cli_support.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

#include "common/code.h"
#include "json/json.h"

namespace zorvane::cli {

namespace {

// from_chars leaves ptr at the first character it did not use, so "12x" fails on ptr != end, and a
// number too large for T fails on ec. The limits come from T alone; range is only wording for the
// message and has to match T.
template <class T>
Result<T, std::string> parse_number(std::string_view flag, std::string_view text, std::string_view range) {
  T value{};
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) {
    return fail(std::string(flag) + " wants an integer from " + std::string(range) + ", not '" + std::string(text) +
                "'");
  }
  return value;
}

}  // namespace

// The first loop matches arguments to table rows, and the second looks for missing options, which
// can be known only at the end. After misuse or help, values may be partly filled.
Parsed parse_options(const Command& command, std::span<char* const> args, Values& values) {
  values.assign(command.options.size(), std::string());
  // Kept apart from values because a required option may be given an empty value, which must not
  // read as missing.
  std::vector<bool> seen(command.options.size(), false);
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Help wins over missing options, but a mistake further left is reported first. A --help that
    // follows an option wanting a value is taken as that value.
    if (arg == "--help" || arg == "-h") return Parsed::help;
    // Only the first '=' splits, so --a=b=c gives the flag --a and the value b=c. Without one,
    // find returns npos and the whole argument is the flag.
    std::string_view flag = arg.substr(0, arg.find('='));
    std::size_t k = 0;
    while (k < command.options.size() && command.options[k].flag != flag) ++k;
    if (k == command.options.size()) {
      misuse(command.name, arg.starts_with("-") && arg != "-" ? "unknown option '" + std::string(flag) + "'"
                                                              : "unexpected argument '" + std::string(arg) + "'");
      return Parsed::misuse;
    }
    if (seen[k]) {
      misuse(command.name, std::string(flag) + " given twice");
      return Parsed::misuse;
    }
    if (flag.size() < arg.size()) {
      values[k] = std::string(arg.substr(flag.size() + 1));
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like, so -5 and - can be values. Advancing i
      // keeps it from being read as an option.
      values[k] = args[++i];
    } else {
      misuse(command.name, std::string(flag) + " needs a value (" + std::string(command.options[k].metavar) + ")");
      return Parsed::misuse;
    }
    // An empty value is how a left-out optional option reads.
    if (command.options[k].optional && values[k].empty()) {
      misuse(command.name,
             std::string(flag) + " needs a non-empty value (" + std::string(command.options[k].metavar) + ")");
      return Parsed::misuse;
    }
    seen[k] = true;
  }
  int stdin_uses = 0;
  for (std::size_t k = 0; k < command.options.size(); ++k) {
    const Option& option = command.options[k];
    if (!seen[k] && !option.optional) {
      misuse(command.name, "missing " + std::string(option.flag) + " " + std::string(option.metavar));
      return Parsed::misuse;
    }
    // For other options "-" is plain text and does not count.
    if (option.document && values[k] == "-") ++stdin_uses;
  }
  // Standard input can be read only once.
  if (stdin_uses > 1) {
    misuse(command.name, "only one option may read standard input (-)");
    return Parsed::misuse;
  }
  return Parsed::values;
}

void print_usage(const Command& command, std::FILE* out) {
  std::size_t width = 6;  // "--help"
  for (const Option& option : command.options) width = std::max(width, option.flag.size() + 1 + option.metavar.size());
  std::string text("usage: zorvane ");
  text.append(command.name);
  for (const Option& option : command.options) {
    text.append(option.optional ? " [" : " ").append(option.flag).append(" ").append(option.metavar);
    if (option.optional) text.append("]");
  }
  text.append("\n\n").append(command.details).append("\n\nOptions:\n");
  auto row = [&](std::string_view flag, std::string_view metavar, std::string_view help) {
    std::size_t used = flag.size() + (metavar.empty() ? 0 : 1 + metavar.size());
    text.append("  ").append(flag);
    if (!metavar.empty()) text.append(" ").append(metavar);
    // width is at least as large as used for each row, so the unsigned subtraction cannot wrap;
    // the help column starts at least two spaces after the longest entry.
    text.append(width - used + 2, ' ').append(help).append("\n");
  };
  for (const Option& option : command.options) row(option.flag, option.metavar, option.help);
  row("--help", "", "show this text");
  std::fputs(text.c_str(), out);
}

// The views need not end in a NUL, so their lengths are passed through %.*s, which wants an int.
void misuse(std::string_view command, std::string_view message) {
  std::fprintf(stderr, "zorvane %.*s: %.*s\nRun 'zorvane %.*s --help' for usage.\n", static_cast<int>(command.size()),
               command.data(), static_cast<int>(message.size()), message.data(), static_cast<int>(command.size()),
               command.data());
}

Result<int64_t, std::string> parse_i64(std::string_view flag, std::string_view text) {
  return parse_number<int64_t>(flag, text, "-9223372036854775808 to 9223372036854775807");
}

Result<uint32_t, std::string> parse_u32(std::string_view flag, std::string_view text) {
  return parse_number<uint32_t>(flag, text, "0 to 4294967295");
}

Result<std::string, std::string> read_c_text(std::string_view path) {
  Result<std::string, std::string> bytes = read_document(path);
  if (bytes && bytes->find('\0') != std::string::npos) {
    return fail("zorvane: cannot pass " + std::string(path == "-" ? "standard input" : path) +
                ": it holds a NUL byte, and the library reads texts only up to the first one");
  }
  return bytes;
}

bool write_stdout(std::string_view bytes) {
  // fwrite may only fill the stream's buffer, so an error such as a full disk can first appear at
  // the flush.
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "zorvane: cannot write standard output: %s\n", std::strerror(errno));
    return false;
  }
  return true;
}

std::string_view explain(std::string_view code) {
  for (const CodeRow& row : kCodes) {
    if (row.text == code) return row.meaning;
  }
  return {};
}

std::string quote(std::string_view text) { return json::write(json::Value::string(text)); }

}  // namespace zorvane::cli
