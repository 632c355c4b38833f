#include "cli_support.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

#include "json/json.h"

namespace zorvane::cli {

namespace {

// The README's table of codes, word for word.
constexpr std::array<std::pair<std::string_view, std::string_view>, 27> kCodes = {{
    {"invalid_envelope_json", "envelope is null, not UTF-8, or not one JSON value"},
    {"invalid_keys", "keys is null, not UTF-8, not JSON, or not a pinned key set"},
    {"invalid_state", "state is null, not UTF-8, or not a client state"},
    {"invalid_now", "now is null, not UTF-8, or not an RFC 3339 date-time"},
    {"invalid_argument", "platform, device_id or nonce is null or not UTF-8"},
    {"malformed_envelope", "the envelope is not an object, lacks a member, or names another algorithm"},
    {"unknown_key", "the family's key list has no usable key with the envelope's \"key_id\""},
    {"bad_encoding", "\"payload_b64\" or \"sig\" is not base64url"},
    {"bad_signature", "the signature is not 64 bytes or does not verify"},
    {"payload_not_json", "the signed payload is not a JSON object"},
    {"unknown_type", "the payload's \"type\" or \"v\" is not the family's (or the payload is empty)"},
    {"device_mismatch", "the document is for another device (or, for a policy, another installation)"},
    {"nonce_mismatch", "the attestation answers another nonce"},
    {"malformed_attestation", "\"server_time\" or \"policy_seq\" is missing or malformed"},
    {"rollback", "the policy's sequence number is below the stored one"},
    {"conflicting_duplicate", "another policy with the stored sequence number"},
    {"weaker_without_release", "the policy would weaken the commitment in force and carries no release"},
    {"release_too_early", "the policy's release does not end the commitment (yet)"},
    {"malformed_certificate", "\"effective_at\" or \"minimum_client_version\" is missing or malformed"},
    {"not_effective_until", "the release is not in effect yet; carries \"effective_at\""},
    {"client_too_old", "client_version is below the minimum; carries \"minimum_client_version\""},
    {"malformed_manifest", "\"builds\" or this platform's build entry is malformed"},
    {"no_build_for_platform", "the manifest has no build entry for platform"},
    {"not_newer", "the offered build is not above current_build; carries \"build\""},
    {"not_in_rollout", "rollout_bucket is not below the build's rollout share"},
    {"insecure_url", "the build's \"url\" does not begin with \"https://\""},
    {"internal", "the written result held a NUL byte (the text is then {\"ok\":false,\"error\":\"internal\"})"},
}};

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

Parsed parse_options(const Command& command, std::span<char* const> args, Values& values) {
  values.assign(command.options.size(), std::string());
  std::vector<bool> seen(command.options.size(), false);
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") return Parsed::help;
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
    text.append(width - used + 2, ' ').append(help).append("\n");
  };
  for (const Option& option : command.options) row(option.flag, option.metavar, option.help);
  row("--help", "", "show this text");
  std::fputs(text.c_str(), out);
}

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
  if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "zorvane: cannot write standard output: %s\n", std::strerror(errno));
    return false;
  }
  return true;
}

std::string_view explain(std::string_view code) {
  for (const auto& [name, text] : kCodes) {
    if (name == code) return text;
  }
  return {};
}

std::string quote(std::string_view text) { return json::write(json::Value::string(text)); }

}  // namespace zorvane::cli
