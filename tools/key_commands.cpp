/*
 * Carries out the commands that make an Ed25519 key or show its public half, sign a payload into a
 * JSON envelope, unpack such an envelope, and look for mistakes in a pinned key set. Each command
 * takes its option values by position, writes its result to standard output and its errors to
 * standard error, and returns an exit code. Private keys are read through load_private_key, which
 * tells PEM from JSON by the text itself and hands back one PrivateKey for either form. OpenSSL
 * objects free themselves through unique_ptr, but strings that hold secrets do not clear
 * themselves, so the code that fills them has to call wipe.
 */
#include "key_commands.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "json/json.h"
#include "keys/keys.h"

namespace zorvane::cli {
namespace {

struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

struct PkeyFree {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Wipes secrets before their memory goes back to the allocator.
void wipe(std::string& secret) {
  // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about to
  // be freed. It must run before clear, which sets the size to zero.
  OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

// Takes the oldest entry off OpenSSL's error queue, so errors left over from an earlier step would
// be reported in place of the real cause. The precision in the format is needed because a
// string_view need not end in a null byte.
void openssl_failed(std::string_view what) {
  char reason[256];
  ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
  std::fprintf(stderr, "zorvane: %.*s failed: %s\n", static_cast<int>(what.size()), what.data(), reason);
}

// Copies out the 32-byte seed or the 32-byte public key. The length goes in as the room available
// and comes back as the bytes written, so both it and the return code are checked. A caller that
// asks for the private part must wipe the result.
std::optional<std::string> raw_key(const EVP_PKEY* pkey, bool private_part) {
  std::string bytes(32, '\0');
  std::size_t len = bytes.size();
  auto* out = reinterpret_cast<unsigned char*>(bytes.data());
  int ok = private_part ? EVP_PKEY_get_raw_private_key(pkey, out, &len) : EVP_PKEY_get_raw_public_key(pkey, out, &len);
  if (ok != 1 || len != 32) {
    wipe(bytes);
    return std::nullopt;
  }
  return bytes;
}

struct PrivateKey {
  std::string id;
  Pkey pkey;
};

// Reads the one-line file keygen writes: {"id":...,"private":...,"public":...}.
Result<PrivateKey, std::string> read_private_key(std::string_view path, std::string_view text) {
  // The base of each refusal below; the more exact ones add the field at fault, and none of them
  // quotes the field's contents.
  std::string bad = "zorvane: " + std::string(path == "-" ? "standard input" : path) + " is not a key file from keygen";
  json::Arena arena;
  std::optional<json::Value> doc = json::parse(text, arena);
  if (!doc || !doc->is_object()) return fail(bad);
  const json::Value* id = doc->find("id");
  const json::Value* seed_b64 = doc->find("private");
  const json::Value* public_b64 = doc->find("public");
  if (id == nullptr || !id->is_string() || seed_b64 == nullptr || !seed_b64->is_string()) return fail(bad);
  std::optional<std::string> seed = keys::b64_decode(seed_b64->as_string());
  // The size is checked before OpenSSL sees the bytes. A value that decodes to the wrong length
  // may still be secret, so it is wiped as well.
  if (!seed || seed->size() != 32) {
    if (seed) wipe(*seed);
    return fail(bad + ": \"private\" is not a 32-byte base64url seed");
  }
  Pkey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                         reinterpret_cast<const unsigned char*>(seed->data()), seed->size()));
  // OpenSSL has its own copy by now, so the seed is wiped before the result is looked at, which
  // covers the failure path too.
  wipe(*seed);
  if (!pkey) return fail(bad + ": \"private\" is not an Ed25519 seed");
  // A hand-edited file whose halves disagree would sign under a key nobody pinned.
  std::optional<std::string> pub = raw_key(pkey.get(), false);
  if (!pub) return fail(bad);
  // "public" may be left out, but when present it must equal the encoding of the key derived from
  // the seed, character for character.
  if (public_b64 != nullptr && (!public_b64->is_string() || public_b64->as_string() != keys::b64_encode(*pub))) {
    return fail(bad + ": its \"public\" does not belong to its \"private\"");
  }
  // The id is copied into a string of its own, so the result does not depend on the arena, which
  // ends with this call.
  return PrivateKey{std::string(id->as_string()), std::move(pkey)};
}

// Looks past leading blanks for the PEM opening. A JSON key file starts with a brace and so fails
// the test, as does empty or blank text; both then go to the JSON reader, which gives the refusal.
bool is_pem(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t\r\n");
  return start != std::string_view::npos && text.substr(start).starts_with("-----BEGIN ");
}

// A key file must never make the tool stop and ask for a passphrase.
int no_passphrase(char*, int, int, void*) { return -1; }

// Reads a PKCS#8 PEM private key, as openssl genpkey writes it.
Result<Pkey, std::string> read_pem_key(std::string_view path, std::string_view text) {
  std::string name = path == "-" ? "standard input" : std::string(path);
  // The BIO reads straight from the caller's text without copying it, so the text must stay alive
  // and unwiped until the key has been parsed.
  Bio bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
  if (!bio) return fail("zorvane: cannot read " + name + ": out of memory");
  Pkey pkey(PEM_read_bio_PrivateKey(bio.get(), nullptr, no_passphrase, nullptr));
  // The message below is the tool's own, so OpenSSL's queued reasons are dropped; otherwise a
  // later openssl_failed could print one of them.
  ERR_clear_error();
  if (!pkey) {
    return fail("zorvane: " + name +
                " is not a PEM private key OpenSSL can read without a passphrase (encrypted keys are not supported)");
  }
  // PEM can hold other kinds of key, such as RSA, which parse without error, so the type needs a
  // check of its own.
  if (EVP_PKEY_get_base_id(pkey.get()) != EVP_PKEY_ED25519) {
    return fail("zorvane: " + name + " holds a " + std::string(EVP_PKEY_get0_type_name(pkey.get())) +
                " key, not an Ed25519 one");
  }
  return pkey;
}

// Either key form; `id` is the --id given (empty when left out): a PEM key
// needs it, and a keygen file's own id must agree with it.
Result<PrivateKey, std::string> load_private_key(std::string_view path, std::string_view id) {
  Result<std::string, std::string> text = read_document(path);
  if (!text) return fail(text.error());
  if (is_pem(*text)) {
    Result<Pkey, std::string> pkey = read_pem_key(path, *text);
    // The file text holds the private key, so it is wiped before the result is examined, whether
    // parsing worked or not. The JSON branch below does the same.
    wipe(*text);
    if (!pkey) return fail(pkey.error());
    if (id.empty()) return fail(std::string("zorvane: a PEM key holds no key id: give it with --id"));
    return PrivateKey{std::string(id), std::move(pkey.value())};
  }
  Result<PrivateKey, std::string> key = read_private_key(path, *text);
  wipe(*text);
  // With no id given, the file's own id stands. With one given, a mismatch is refused, so a
  // signature never goes out under an id the user did not expect.
  if (key && !id.empty() && key->id != id) {
    return fail("zorvane: --id " + quote(id) + " differs from the key file's id " + quote(key->id));
  }
  return key;
}

// The one-line JSON form keygen writes by default.
std::string json_key_file(std::string_view quoted_id, const std::string& seed, std::string_view public_b64) {
  std::string seed_b64 = keys::b64_encode(seed);
  // Built in one buffer so that no temporary copy of the seed is left behind.
  std::string line;
  // The fixed text comes to 33 characters, so 64 spare bytes are enough. If the string had to
  // grow, it would free a buffer that still held the seed, with no chance to wipe it.
  line.reserve(quoted_id.size() + seed_b64.size() + public_b64.size() + 64);
  line.append("{\"id\":").append(quoted_id).append(",\"private\":\"").append(seed_b64);
  line.append("\",\"public\":\"").append(public_b64).append("\"}\n");
  wipe(seed_b64);
  return line;
}

// The PKCS#8 PEM form, written through memory that OpenSSL clears on release.
std::optional<std::string> pem_key_file(const EVP_PKEY* pkey) {
  Bio bio(BIO_new(BIO_s_secmem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), pkey, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return std::nullopt;
  }
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  if (len <= 0 || data == nullptr) return std::nullopt;
  // This copy lives in ordinary memory, so the caller has to wipe it, as keygen does after writing
  // the file.
  return std::string(data, static_cast<std::size_t>(len));
}

std::string public_entry(std::string_view quoted_id, std::string_view public_b64) {
  return "{\"id\":" + std::string(quoted_id) + ",\"public\":\"" + std::string(public_b64) + "\"}\n";
}

// Every encoding whose point has order 1, 2, 4 or 8, as the library decodes
// keys: y taken modulo p, and x = 0 accepted with either sign bit.
constexpr std::array<std::string_view, 14> kSmallOrder = {
    // identity, y = 1
    "0100000000000000000000000000000000000000000000000000000000000000",
    "0100000000000000000000000000000000000000000000000000000000000080",
    "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
    // order 2, y = -1
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
    // order 4, y = 0
    "0000000000000000000000000000000000000000000000000000000000000000",
    "0000000000000000000000000000000000000000000000000000000000000080",
    "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff",
    // order 8
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
};

// Turns the key into lower-case hex to match the table: the byte 0xec becomes "ec". The whole
// encoding is compared, so the sign bit in the last byte counts, which is why the table lists both
// forms.
bool small_order(std::string_view key) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : key) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  return std::find(kSmallOrder.begin(), kSmallOrder.end(), hex) != kSmallOrder.end();
}

// What is wrong with one entry's public key, or nothing.
std::optional<std::string> key_problem(std::string_view public_b64) {
  std::optional<std::string> bytes = keys::b64_decode(public_b64);
  if (!bytes) return "public key is not valid base64url (URL-safe alphabet, unused bits zero)";
  if (bytes->size() != 32) return "public key is " + std::to_string(bytes->size()) + " bytes, not 32";
  // This test is needed beside the curve check below: small-order points do lie on the curve and
  // would pass it. The size check above makes the 32-byte copy that follows stay in bounds.
  if (small_order(*bytes)) return "public key is a small-order point: anyone can forge signatures under it";
  std::array<unsigned char, 32> point;
  std::memcpy(point.data(), bytes->data(), point.size());
  if (!keys::decodes_to_point(point)) return "public key is not a point of the curve, so it is never usable";
  return std::nullopt;
}

// Adds findings in list order and does not stop at the first, so one entry can yield two: a
// repeated id and a bad key.
void check_list(std::string_view name, const keys::KeyList& list, std::vector<std::string>& findings) {
  std::unordered_map<std::string_view, std::size_t> first;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const keys::PinnedKey& key = list[i];
    std::string where = std::string(name) + "[" + std::to_string(i) + "] " + quote(key.id) + ": ";
    // emplace leaves an existing entry alone, so the map keeps the first position of each id. If
    // an id stands at 0, 2 and 5, both later entries point back to 0. The views used as map keys
    // rely on the list outliving the map.
    auto [earlier, fresh] = first.emplace(key.id, i);
    if (!fresh) {
      findings.push_back(where + "id already pinned at " + std::string(name) + "[" + std::to_string(earlier->second) +
                         "], so this entry is never used");
    }
    if (std::optional<std::string> problem = key_problem(key.public_key)) findings.push_back(where + *problem);
  }
}

}  // namespace

// Has two modes: --from prints the public entry of an existing key and writes no file, while
// --private makes a new key, stores it and then prints its public entry. Every failure returns
// kExitMisuse.
int keygen(const Values& v) {
  const std::string& id = v[0];
  const std::string& path = v[1];
  const std::string& format = v[2];
  const std::string& from = v[3];
  if (!json::valid_utf8(id)) {
    misuse("keygen", "--id must be UTF-8 text");
    return kExitMisuse;
  }
  // The two sides are equal when both options are missing or both are given, so this one test
  // refuses both cases.
  if (path.empty() == from.empty()) {
    misuse("keygen", "give either --private FILE (a new key) or --from FILE (an existing one)");
    return kExitMisuse;
  }
  if (!from.empty()) {
    if (!format.empty()) {
      misuse("keygen", "--format applies to a new key only; --from reads either form");
      return kExitMisuse;
    }
    Result<PrivateKey, std::string> key = load_private_key(from, id);
    if (!key) {
      std::fprintf(stderr, "%s\n", key.error().c_str());
      return kExitMisuse;
    }
    std::optional<std::string> pub = raw_key(key->pkey.get(), false);
    if (!pub) {
      openssl_failed("reading the key");
      return kExitMisuse;
    }
    return write_stdout(public_entry(quote(id), keys::b64_encode(*pub))) ? kExitOk : kExitMisuse;
  }
  if (!format.empty() && format != "json" && format != "pem") {
    misuse("keygen", "--format is json or pem, not '" + format + "'");
    return kExitMisuse;
  }
  if (path == "-") {
    misuse("keygen", "--private must name a file: the private key never goes to standard output");
    return kExitMisuse;
  }
  Pkey pkey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  if (!pkey) {
    openssl_failed("key generation");
    return kExitMisuse;
  }
  std::optional<std::string> seed = raw_key(pkey.get(), true);
  std::optional<std::string> pub = raw_key(pkey.get(), false);
  if (!seed || !pub) {
    openssl_failed("reading the new key");
    return kExitMisuse;
  }
  std::string public_b64 = keys::b64_encode(*pub);
  std::string quoted_id = quote(id);
  // An empty format falls through to JSON, the default. Only the PEM form can fail here, which is
  // why the result is optional.
  std::optional<std::string> file = format == "pem"
                                        ? pem_key_file(pkey.get())
                                        : std::optional<std::string>(json_key_file(quoted_id, *seed, public_b64));
  wipe(*seed);
  if (!file) {
    openssl_failed("writing the key as PEM");
    return kExitMisuse;
  }
  // The private key is stored before the public entry is printed, so nobody is handed a public key
  // whose private half was lost. If printing then fails, the key file stays in place.
  bool written = create_private_file(path, *file);
  wipe(*file);
  if (!written) return kExitMisuse;
  return write_stdout(public_entry(quoted_id, public_b64)) ? kExitOk : kExitMisuse;
}

// The key is loaded before the payload, so a bad key is reported first. The signature covers the
// payload's exact bytes, with no parsing or change of line ends here.
int sign(const Values& v) {
  if (!json::valid_utf8(v[2])) {
    misuse("sign", "--id must be UTF-8 text");
    return kExitMisuse;
  }
  Result<PrivateKey, std::string> key = load_private_key(v[0], v[2]);
  if (!key) {
    std::fprintf(stderr, "%s\n", key.error().c_str());
    return kExitMisuse;
  }
  Result<std::string, std::string> payload = read_document(v[1]);
  if (!payload) {
    std::fprintf(stderr, "%s\n", payload.error().c_str());
    return kExitMisuse;
  }
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  std::string sig(64, '\0');
  std::size_t sig_len = sig.size();
  // Ed25519 does its own hashing, so no digest is named, and OpenSSL offers it only as this
  // one-shot call, which needs the whole payload in memory.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key->pkey.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &sig_len,
                     reinterpret_cast<const unsigned char*>(payload->data()), payload->size()) != 1 ||
      sig_len != 64) {
    openssl_failed("signing");
    return kExitMisuse;
  }
  // Uses the loaded key's id, not the option, so a JSON key file supplies it when --id is left
  // out.
  std::string envelope = "{\"alg\":\"Ed25519\",\"key_id\":" + quote(key->id) + ",\"payload_b64\":\"" +
                         keys::b64_encode(*payload) + "\",\"sig\":\"" + keys::b64_encode(sig) + "\"}\n";
  return write_stdout(envelope) ? kExitOk : kExitMisuse;
}

// Unpacks the payload without verifying anything. An input that cannot be read gives kExitMisuse,
// while one that was read but is no proper envelope gives kExitNotOk.
int decode(const Values& v) {
  Result<std::string, std::string> text = read_document(v[0]);
  if (!text) {
    std::fprintf(stderr, "%s\n", text.error().c_str());
    return kExitMisuse;
  }
  json::Arena arena;
  std::optional<json::Value> doc = json::parse(*text, arena);
  if (!doc || !doc->is_object()) {
    std::fprintf(stderr, "zorvane: the envelope is not a JSON object\n");
    return kExitNotOk;
  }
  const json::Value* payload_b64 = doc->find("payload_b64");
  if (payload_b64 == nullptr || !payload_b64->is_string()) {
    std::fprintf(stderr, "zorvane: the envelope has no \"payload_b64\" text\n");
    return kExitNotOk;
  }
  std::optional<std::string> payload = keys::b64_decode(payload_b64->as_string());
  if (!payload) {
    std::fprintf(stderr, "zorvane: \"payload_b64\" is not valid base64url\n");
    return kExitNotOk;
  }
  const json::Value* key_id = doc->find("key_id");
  std::string id = key_id != nullptr && key_id->is_string() ? quote(key_id->as_string()) : "(none)";
  // Goes to standard error so that standard output carries the payload bytes alone and can be
  // piped on. A missing or non-text key_id is shown as "(none)" and does not stop the decoding.
  std::fprintf(stderr, "zorvane: key id %s (the signature was not checked)\n", id.c_str());
  return write_stdout(*payload) ? kExitOk : kExitMisuse;
}

// Returns kExitOk only for a set without findings and kExitNotOk when there are some. Input that
// cannot be read or is not a key set gives kExitMisuse, with nothing on standard output.
int check_keys(const Values& v) {
  Result<std::string, std::string> text = read_c_text(v[0]);
  if (!text) {
    std::fprintf(stderr, "%s\n", text.error().c_str());
    return kExitMisuse;
  }
  json::Arena arena;
  std::optional<keys::PinnedKeys> set = keys::read(*text, arena);
  if (!set) {
    std::fprintf(stderr, "zorvane: %s is not a pinned key set\n", v[0] == "-" ? "standard input" : v[0].c_str());
    return kExitMisuse;
  }
  std::vector<std::string> findings;
  struct Family {
    std::string_view name;
    // A reference into the parsed set, not a copy, so the set has to outlive the table of
    // families.
    const keys::KeyList& list;
    std::string_view documents;
  };
  const Family families[] = {
      {"policy_keys", set->policy_keys, "every policy and time attestation"},
      {"release_keys", set->release_keys, "every release certificate"},
      {"update_keys", set->update_keys, "every update manifest"},
  };
  bool any = false;
  for (const Family& family : families) any = any || !family.list.empty();
  // A wholly empty set gets this single finding; the loop below then skips its per-list message,
  // which would say the same thing three times.
  if (!any) findings.push_back("the set holds no key at all: every signed document is answered \"unknown_key\"");
  for (const Family& family : families) {
    if (any && family.list.empty()) {
      findings.push_back(std::string(family.name) + " is empty (or left out): " + std::string(family.documents) +
                         " is answered \"unknown_key\"");
    }
    check_list(family.name, family.list, findings);
  }
  std::string out = findings.empty() ? std::string("no findings\n") : std::string();
  for (const std::string& finding : findings) out += finding + "\n";
  if (!write_stdout(out)) return kExitMisuse;
  return findings.empty() ? kExitOk : kExitNotOk;
}

}  // namespace zorvane::cli
