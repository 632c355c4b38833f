// zorvane: lets integrators run their service's documents through the library
// exactly as a host would, and set up test keys and envelopes for that.
//
// The verifying commands call the library only through its public header, so
// what they print is what a host receives.

#include <array>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli_support.h"
#include "key_commands.h"
#include "zorvane.hpp"

namespace zorvane::cli {
namespace {

using zorvane::Answer;

// Prints the result document the library returned, and on a failure one line
// on standard error that says what its code means.
int report(const Answer& answer) {
  // The line feed is added to a copy so that document and ending go out in a single write_stdout
  // call.
  std::string text(answer.text());
  text += '\n';
  // A failed write is checked before the answer itself, so exit status 0 or 1 is returned only
  // after the write of the document was reported as successful.
  if (!write_stdout(text)) return kExitMisuse;
  if (answer.ok()) return kExitOk;
  std::string_view code = answer.error();
  std::string_view meaning = explain(code);
  std::fprintf(stderr, "zorvane: %.*s: %.*s\n", static_cast<int>(code.size()), code.data(),
               static_cast<int>(meaning.size()), meaning.empty() ? "(no description)" : meaning.data());
  return kExitNotOk;
}

// Reads the named documents in order; the first unreadable one ends the command.
template <std::size_t N>
bool read_texts(const std::array<const std::string*, N>& paths, std::array<std::string, N>& texts) {
  // N comes from the size of the array, so each path has its slot in texts. After a failure the
  // later slots stay empty, which is why callers leave at once on false and never pass texts on.
  for (std::size_t i = 0; i < N; ++i) {
    Result<std::string, std::string> text = read_c_text(*paths[i]);
    if (!text) {
      std::fprintf(stderr, "%s\n", text.error().c_str());
      return false;
    }
    // The file's content is moved out of the Result, which is dropped at the end of this round, so
    // a large document is not copied again.
    texts[i] = std::move(text.value());
  }
  return true;
}

// Joins a parsed option value to the command's error path: on failure the parser's message is
// reported under the command's name and out keeps its old value. T is deduced from both arguments,
// so the caller's variable must have exactly the parser's type, such as uint32_t for parse_u32.
template <class T>
bool number(const Result<T, std::string>& parsed, std::string_view command, T& out) {
  if (!parsed) {
    misuse(command, parsed.error());
    return false;
  }
  out = parsed.value();
  return true;
}

// The indexes follow kPolicyApply: 0 state, 1 envelope, 2 keys, 3 state-out. An omitted
// --state-out is seen here as an empty string, and then the new state appears only in the printed
// document.
int policy_apply(const Values& v) {
  // Checked before any file is read or the library is called. Standard output already carries the
  // result document, so the state needs a file of its own.
  if (v[3] == "-") {
    misuse("policy-apply", "--state-out must name a file");
    return kExitMisuse;
  }
  std::array<std::string, 3> texts;
  if (!read_texts<3>({&v[0], &v[1], &v[2]}, texts)) return kExitMisuse;
  // The zorvane:: prefix is needed: the unqualified name would find this command function, which
  // hides the library's function of the same name and takes Values.
  Answer answer = zorvane::policy_apply(texts[0], texts[1], texts[2]);
  // The stored state changes only on success, and never half-way.
  if (!v[3].empty() && answer.ok() && !replace_file(v[3], answer.state())) return kExitMisuse;
  // Reporting comes last, so when --state-out is given, a success document is printed only after
  // the file was replaced. A failed answer also gets here, with the file untouched.
  return report(answer);
}

// The version is parsed before the files are opened, so a bad number ends the command without
// consuming standard input. The time in v[2] goes to the library as the text the user typed.
int release_verify(const Values& v) {
  uint32_t client_version = 0;
  if (!number(parse_u32("--client-version", v[3]), "release-verify", client_version)) return kExitMisuse;
  std::array<std::string, 2> texts;
  if (!read_texts<2>({&v[0], &v[1]}, texts)) return kExitMisuse;
  return report(zorvane::release_verify(texts[0], texts[1], v[2], client_version));
}

// Both numbers are parsed before any file is read, in table order, so when both are bad only
// --current-build is reported. The build is signed 64-bit and the bucket unsigned 32-bit, hence
// the two parsers.
int update_verify(const Values& v) {
  int64_t current_build = 0;
  uint32_t rollout_bucket = 0;
  if (!number(parse_i64("--current-build", v[3]), "update-verify", current_build)) return kExitMisuse;
  if (!number(parse_u32("--rollout-bucket", v[4]), "update-verify", rollout_bucket)) return kExitMisuse;
  std::array<std::string, 2> texts;
  if (!read_texts<2>({&v[0], &v[1]}, texts)) return kExitMisuse;
  return report(zorvane::update_verify(texts[0], texts[1], v[2], current_build, rollout_bucket));
}

// The device id and the nonce are handed over as given, so there is nothing to parse before the
// files are read.
int attestation_verify(const Values& v) {
  std::array<std::string, 2> texts;
  if (!read_texts<2>({&v[0], &v[1]}, texts)) return kExitMisuse;
  return report(zorvane::attestation_verify(texts[0], texts[1], v[2], v[3]));
}

// Row order is a contract with policy_apply, which reads its values by position: moving a row
// without changing the indexes there would pass one document in place of another. In these tables
// the first flag is set on files that are read, the second on options that may be left out.
constexpr Option kPolicyApply[] = {
    {"--state", "FILE", "the client state the host stored (JSON)", true},
    {"--envelope", "FILE", "the signed device policy envelope (JSON)", true},
    {"--keys", "FILE", "the pinned key set; policy_keys is used", true},
    {"--state-out", "FILE", "on success, write the new state here (atomically)", false, true},
};
constexpr Option kReleaseVerify[] = {
    {"--envelope", "FILE", "the signed release certificate envelope (JSON)", true},
    {"--keys", "FILE", "the pinned key set; release_keys is used", true},
    {"--now", "TIME", "the current time, RFC 3339 (2026-12-22T12:00:00Z)"},
    {"--client-version", "N", "the running client's version, 0 to 4294967295"},
};
constexpr Option kUpdateVerify[] = {
    {"--envelope", "FILE", "the signed update manifest envelope (JSON)", true},
    {"--keys", "FILE", "the pinned key set; update_keys is used", true},
    {"--platform", "NAME", "this client's platform, matched byte for byte"},
    {"--current-build", "N", "the running build, a signed 64-bit integer"},
    {"--rollout-bucket", "N", "this installation's rollout bucket, 0 to 4294967295"},
};
constexpr Option kAttestationVerify[] = {
    {"--envelope", "FILE", "the signed time attestation envelope (JSON)", true},
    {"--keys", "FILE", "the pinned key set; policy_keys is used", true},
    {"--device-id", "ID", "this device's identifier"},
    {"--nonce", "NONCE", "the nonce the host sent with its request"},
};
// --private and --from are alternatives, so both are marked optional. The table does not express
// that choice between them.
constexpr Option kKeygen[] = {
    {"--id", "ID", "the key id that envelopes signed with it will name"},
    {"--private", "FILE", "where to write the new private key; must not exist yet", false, true},
    {"--format", "FORMAT", "json (keygen's own, the default) or pem (PKCS#8)", false, true},
    {"--from", "FILE", "print the public entry of this existing key instead", true, true},
};
// --id is optional here because only a PEM key needs it.
constexpr Option kSign[] = {
    {"--private", "FILE", "a private key: a keygen file or a PKCS#8 PEM file", true},
    {"--payload", "FILE", "the payload; its bytes are signed exactly as they are", true},
    {"--id", "ID", "the key id to name; needed for a PEM key, which holds none", false, true},
};
constexpr Option kDecode[] = {
    {"--envelope", "FILE", "a signed envelope (JSON)", true},
};
constexpr Option kCheckKeys[] = {
    {"--keys", "FILE", "a pinned key set (JSON)", true},
};

// This one table drives the command list, the lookup and the dispatch, so a new command needs just
// a row here. Options and function must stay paired, since the function indexes its values by that
// table's order. The names help and version are taken by run before the lookup, so a row using
// them would not be reached from there.
constexpr Command kCommands[] = {
    {"policy-apply", "apply a signed device policy to a stored client state",
     "Applies a signed device policy to the client state, as zorvane_policy_apply does, and\n"
     "prints the result document. On success its \"state\" is what the host stores and passes\n"
     "back next time; --state-out writes it, exactly as the library wrote it, to FILE (through\n"
     "a temporary file beside it and a rename). On a failure FILE is not touched.\n\n"
     "Exit status: 0 when \"ok\" is true, 1 when it is false, 2 on misuse, an unreadable file\n"
     "or a state that cannot be written (nothing is printed then).",
     kPolicyApply, policy_apply},
    {"release-verify", "verify a signed release certificate",
     "Verifies a release certificate, as zorvane_release_verify does, and prints the result\n"
     "document.\n\n"
     "Exit status: 0 when \"ok\" is true, 1 when it is false, 2 on misuse or an unreadable file.",
     kReleaseVerify, release_verify},
    {"update-verify", "verify a signed update manifest and pick this platform's build",
     "Verifies an update manifest and picks the build for the platform, as\n"
     "zorvane_update_verify does, and prints the result document.\n\n"
     "Exit status: 0 when \"ok\" is true, 1 when it is false, 2 on misuse or an unreadable file.",
     kUpdateVerify, update_verify},
    {"attestation-verify", "verify a signed time attestation",
     "Verifies a time attestation bound to the device and the nonce, as\n"
     "zorvane_attestation_verify does, and prints the result document.\n\n"
     "Exit status: 0 when \"ok\" is true, 1 when it is false, 2 on misuse or an unreadable file.",
     kAttestationVerify, attestation_verify},
    {"keygen", "make a test key pair (tests only)",
     "Makes an Ed25519 key pair for tests. The private key goes into a new file, readable by\n"
     "its owner only (mode 0600); an existing file is never overwritten. --format pem writes\n"
     "the standard PKCS#8 PEM form (as openssl genpkey -algorithm ed25519 does) instead of\n"
     "keygen's one-line JSON. Standard output gets only the public entry,\n"
     "{\"id\":...,\"public\":...}, ready to paste into a pinned key set.\n\n"
     "With --from FILE instead of --private, no key is made: the public entry of the existing\n"
     "key in FILE (either form) is printed under --id.\n\n"
     "Exit status: 0 on success, 2 on misuse or when the file cannot be written.",
     kKeygen, keygen},
    {"sign", "sign a payload file into an envelope (tests only)",
     "Prints the signed envelope {\"alg\":\"Ed25519\",\"key_id\":...,\"payload_b64\":...,\"sig\":...}\n"
     "over the exact bytes of the payload file (a trailing line feed included, if it has one).\n"
     "The key is a keygen file, whose id is used, or a PKCS#8 PEM file, which needs --id.\n\n"
     "Exit status: 0 on success, 2 on misuse, an unreadable file or a bad private key file.",
     kSign, sign},
    {"decode", "print an envelope's payload bytes",
     "Prints the payload bytes of an envelope as they are, without checking the signature, and\n"
     "names the envelope's key id on standard error.\n\n"
     "Exit status: 0 on success, 1 when the envelope or its payload_b64 cannot be read, 2 on\n"
     "misuse or an unreadable file.",
     kDecode, decode},
    {"check-keys", "warn about pinned keys that are unusable or unsafe",
     "Reads a pinned key set as the library does and prints one line per entry that can never\n"
     "be used or should never be pinned: a public key that is not base64url, not 32 bytes or\n"
     "not a curve point, a small-order key (anyone can forge signatures under it), and an id\n"
     "that an earlier entry of the same list already has (only the first is ever tried). It\n"
     "also warns when a family's list is empty, or the whole set holds no key.\n\n"
     "Exit status: 0 with \"no findings\", 1 when there are findings, 2 on misuse or when the\n"
     "file is not a pinned key set.",
     kCheckKeys, check_keys},
};

constexpr std::string_view kToolUsage =
    "usage: zorvane COMMAND [OPTIONS]\n"
    "\n"
    "Runs signed documents through the zorvane library exactly as a host would.\n"
    "\n"
    "Commands:\n";

// help and version have no row in kCommands, so their lines are written by hand, padded to the
// same 20-column name field that print_tool_usage uses.
constexpr std::string_view kToolFooter =
    "  help [COMMAND]      show this text, or a command's usage\n"
    "  version             print the tool's and the library's version (also --version)\n"
    "\n"
    "keygen and sign are for test set-ups only: a real host never holds the service's\n"
    "private keys. A FILE may be - for standard input, for at most one option.\n"
    "Run 'zorvane COMMAND --help' for a command's options.\n";

void print_tool_usage(std::FILE* out) {
  std::string text(kToolUsage);
  for (const Command& command : kCommands) {
    std::string name(command.name);
    // Pads names to 20 columns: "sign" gets 16 spaces, "attestation-verify", the longest at 18,
    // gets 2. A name over 20 characters would wrap the unsigned subtraction and make the string
    // constructor throw.
    text += "  " + name + std::string(20 - name.size(), ' ') + std::string(command.summary) + "\n";
  }
  text += kToolFooter;
  std::fputs(text.c_str(), out);
}

// Matches the whole name, case included, with no abbreviations. The pointer refers to the static
// table, so it stays valid for the whole run; null means no such command.
const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

int help(std::span<char* const> args) {
  if (args.empty() || std::string_view(args[0]) == "--help" || std::string_view(args[0]) == "-h") {
    print_tool_usage(stdout);
    return kExitOk;
  }
  // Exactly one name is accepted; more arguments give null and end in the error below. args[0]
  // exists there because the empty case has already returned.
  const Command* command = args.size() == 1 ? find_command(args[0]) : nullptr;
  if (command == nullptr) {
    std::fprintf(stderr, "zorvane help: no command '%s'\nRun 'zorvane help' for the list.\n", args[0]);
    return kExitMisuse;
  }
  print_usage(*command, stdout);
  return kExitOk;
}

int version() {
  // The macro must be a string literal, as it is joined to the prefix at compile time. It gives
  // the version the tool was built with, while zorvane::version() asks the library at run time;
  // the prefix also keeps that call from finding this function.
  std::string text = "zorvane " ZORVANE_VERSION_STRING;
  // The tool and the library it loads are normally the same release.
  if (zorvane::version() != ZORVANE_VERSION_STRING) text += " (library " + std::string(zorvane::version()) + ")";
  return write_stdout(text + "\n") ? kExitOk : kExitMisuse;
}

// args starts at the command word, without the program name. With no arguments the usage goes to
// standard error with the misuse status, whereas a request for help prints it to standard output
// with status 0.
int run(std::span<char* const> args) {
  if (args.empty()) {
    print_tool_usage(stderr);
    return kExitMisuse;
  }
  std::string_view name = args[0];
  if (name == "help" || name == "--help" || name == "-h") return help(args.subspan(1));
  if (name == "version" || name == "--version") {
    if (args.size() == 1) return version();
    std::fprintf(stderr, "zorvane %s: takes no arguments\n", args[0]);
    return kExitMisuse;
  }
  const Command* command = find_command(name);
  if (command == nullptr) {
    std::fprintf(stderr, "zorvane: unknown command '%s'\nRun 'zorvane help' for the list.\n", args[0]);
    return kExitMisuse;
  }
  Values values;
  // The option table of the chosen command decides how the remaining arguments are read. Only the
  // values case goes on to the command; a --help after the command name ends here with its usage
  // and status 0.
  switch (parse_options(*command, args.subspan(1), values)) {
    case Parsed::help: print_usage(*command, stdout); return kExitOk;
    case Parsed::misuse: return kExitMisuse;
    case Parsed::values: break;
  }
  return command->run(values);
}

}  // namespace
}  // namespace zorvane::cli

// texts owns the converted arguments and args only points into them, so texts must stay unchanged
// and alive until run returns. Each pointer leads to a null-terminated string, which the %s
// messages rely on. Starting at 1 drops the program name, and an empty list simply reaches run as
// an empty span.
int main(int argc, char** argv) {
  std::vector<std::string> texts = zorvane::cli::utf8_arguments(argc, argv);
  std::vector<char*> args;
  for (std::size_t i = 1; i < texts.size(); ++i) args.push_back(texts[i].data());
  return zorvane::cli::run(std::span<char* const>(args.data(), args.size()));
}
