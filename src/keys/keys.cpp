/*
 * Turns a JSON document into three lists of pinned keys, converts between base64url and bytes, and
 * looks a key up by id. Reading keeps each public key as undecoded text, so a malformed one
 * surfaces only when candidate() reaches it. Decoding goes through decode_raw to the kernel chosen
 * for the processor, while encoding is plain scalar code. Refused input comes back as false or an
 * empty optional; a failed BIGNUM call in the curve check aborts the process instead.
 */
#include "keys/keys.h"

#include <openssl/bn.h>

#include <cstring>
#include <memory>

#include "keys/base64_kernels.h"

namespace zorvane::keys {

// ---------------------------------------------------------------------------
// Pinned key set document

namespace {

using json::Value;

// Absent and null both succeed and leave `out` untouched; only a value of another type fails.
bool read_text_or_null(const Value* v, std::optional<std::string_view>& out) {
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->as_string();
  return true;
}

// The members of `v` with these names; false when one of them is repeated.
template <std::size_t N>
bool pick(const Value& v, const std::string_view (&names)[N], const Value* (&found)[N]) {
  json::find_each(v, names, found);
  // A repeated name makes the choice of value ambiguous, so it refuses the whole object. Names
  // outside the list are not looked at.
  for (std::string_view name : names) {
    if (v.repeated(name)) return false;
  }
  return true;
}

// Takes {"id", "public", "state"} or the positional [id, public, state], with the state optional
// in both. On false, `out` may be partly filled; read_list drops it.
bool read_entry(const Value& v, PinnedKey& out) {
  if (v.is_object()) {
    static constexpr std::string_view kNames[] = {"id", "public", "state"};
    const Value* found[3] = {};
    if (!pick(v, kNames, found)) return false;
    const Value* id = found[0];
    const Value* pub = found[1];
    if (id == nullptr || pub == nullptr || !id->is_string() || !pub->is_string()) return false;
    out.id = id->as_string();
    out.public_key = pub->as_string();
    return read_text_or_null(found[2], out.state);
  }
  if (v.is_array()) {
    if (v.size() < 2 || v.size() > 3) return false;
    if (!v[0].is_string() || !v[1].is_string()) return false;
    out.id = v[0].as_string();
    out.public_key = v[1].as_string();
    return read_text_or_null(v.size() == 3 ? &v[2] : nullptr, out.state);
  }
  return false;
}

// One bad entry fails the whole list. An explicit null is not an array and is refused, unlike a
// null state.
bool read_list(const Value* v, KeyList& out) {
  if (v == nullptr) return true;  // an absent list is empty
  if (!v->is_array()) return false;
  out.reserve(v->size());
  for (const Value& entry : *v) {
    PinnedKey key;
    if (!read_entry(entry, key)) return false;
    out.push_back(key);
  }
  return true;
}

}  // namespace

std::optional<PinnedKeys> read(std::string_view text, json::Arena& arena) {
  std::optional<Value> doc = json::parse(text, arena);
  if (!doc) return std::nullopt;
  PinnedKeys keys;
  // Same order as kNames, and also the positional order of the array form: index i must mean the
  // same list in all three.
  KeyList* lists[] = {&keys.policy_keys, &keys.release_keys, &keys.update_keys};
  static constexpr std::string_view kNames[] = {"policy_keys", "release_keys", "update_keys"};
  if (doc->is_object()) {
    const Value* found[3] = {};
    if (!pick(*doc, kNames, found)) return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i) {
      if (!read_list(found[i], *lists[i])) return std::nullopt;
    }
    return keys;
  }
  if (doc->is_array()) {
    if (doc->size() > 3) return std::nullopt;
    // A shorter array leaves the remaining lists empty, so [] reads as three empty lists.
    for (std::size_t i = 0; i < doc->size(); ++i) {
      if (!read_list(&(*doc)[i], *lists[i])) return std::nullopt;
    }
    return keys;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// base64url

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using b64::decoded_capacity;

// Decodes into `out`, which holds at least decoded_capacity(text.size())
// bytes; yields the decoded length.
std::optional<std::size_t> decode_raw(std::string_view text, unsigned char* out) {
  return b64::best_kernel().decode(text, out);
}

// A rest of one byte takes two symbols and a rest of two takes three: 4 bytes give 4 + 2 = 6, 5
// bytes give 7.
std::size_t encoded_size(std::size_t n) { return n / 3 * 4 + (n % 3 == 0 ? 0 : n % 3 + 1); }

void encode_raw(std::string_view bytes, char* out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t acc = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
    out[0] = kAlphabet[acc >> 18];
    out[1] = kAlphabet[(acc >> 12) & 63];
    out[2] = kAlphabet[(acc >> 6) & 63];
    out[3] = kAlphabet[acc & 63];
    out += 4;
  }
  // The missing low bits go out as zeros, which the decoder's tail check demands. The single byte
  // 0xFF gives symbols 63 and 48, "_w".
  if (n - i == 1) {
    uint32_t acc = uint32_t{p[i]} << 16;
    out[0] = kAlphabet[acc >> 18];
    out[1] = kAlphabet[(acc >> 12) & 63];
  } else if (n - i == 2) {
    uint32_t acc = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8);
    out[0] = kAlphabet[acc >> 18];
    out[1] = kAlphabet[(acc >> 12) & 63];
    out[2] = kAlphabet[(acc >> 6) & 63];
  }
}

}  // namespace

bool b64_valid(std::string_view text) {
  // A read-only pass: a large text is checked without a copy of its bytes.
  return b64::best_kernel().valid(text);
}

// Decoding refuses nonzero unused bits, so padding is the only way two accepted texts for the same
// bytes can differ. Nothing is checked here.
std::string_view b64_unpadded(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  return text;
}

bool b64_decode_into(std::string_view text, std::string& out) {
  // Sized for the kernel's overhanging stores, then cut to the decoded length. After a refusal the
  // contents of `out` mean nothing.
  out.resize(decoded_capacity(text.size()));
  std::optional<std::size_t> n = decode_raw(text, reinterpret_cast<unsigned char*>(out.data()));
  if (!n) return false;
  out.resize(*n);
  return true;
}

std::optional<std::string_view> b64_decode(std::string_view text, json::Arena& arena) {
  auto* buf = arena.allocate<unsigned char>(decoded_capacity(text.size()));
  std::optional<std::size_t> n = decode_raw(text, buf);
  if (!n) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(buf), *n);
}

std::optional<std::string> b64_decode(std::string_view text) {
  std::string out;
  if (!b64_decode_into(text, out)) return std::nullopt;
  return out;
}

// Appends after what `out` already holds. `bytes` must not view `out`, because the resize may move
// its storage.
void b64_encode_into(std::string_view bytes, std::string& out) {
  const std::size_t at = out.size();
  out.resize(at + encoded_size(bytes.size()));
  encode_raw(bytes, out.data() + at);
}

std::string b64_encode(std::string_view bytes) {
  std::string out;
  b64_encode_into(bytes, out);
  return out;
}

// ---------------------------------------------------------------------------
// Key lookup

namespace {

struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

// -121665/121666 mod p, the curve constant d.
constexpr const char* kCurveD = "52036CEE2B6FFE738CC740797779E89800700A4D4141D8AB75EB4DCA135978A3";

}  // namespace

bool decodes_to_point(const std::array<unsigned char, 32>& key) {
  unsigned char le[32];
  std::memcpy(le, key.data(), 32);
  le[31] &= 0x7F;  // the sign of x plays no part in whether a point exists
  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
  if (!ctx) std::abort();
  // The numbers below belong to the context until BN_CTX_end, so none is freed singly.
  BN_CTX_start(ctx.get());
  BIGNUM* p = BN_CTX_get(ctx.get());
  BIGNUM* d = BN_CTX_get(ctx.get());
  BIGNUM* y = BN_CTX_get(ctx.get());
  BIGNUM* y2 = BN_CTX_get(ctx.get());
  BIGNUM* u = BN_CTX_get(ctx.get());
  BIGNUM* v = BN_CTX_get(ctx.get());
  BIGNUM* w = BN_CTX_get(ctx.get());
  // Once BN_CTX_get fails, later calls fail too, so testing the last one covers all.
  if (w == nullptr) std::abort();
  // p = 2^255 - 19
  if (!BN_set_bit(p, 255) || !BN_sub_word(p, 19)) std::abort();
  if (!BN_hex2bn(&d, kCurveD)) std::abort();
  if (!BN_lebin2bn(le, 32, y)) std::abort();
  // A y of p or more is taken modulo p.
  if (!BN_nnmod(y, y, p, ctx.get())) std::abort();
  if (!BN_mod_sqr(y2, y, p, ctx.get())) std::abort();
  // x^2 = u / v with u = y^2 - 1 and v = d y^2 + 1; v is never zero, so an x
  // exists exactly when u v is zero or a square.
  if (!BN_mod_sub(u, y2, BN_value_one(), p, ctx.get())) std::abort();
  if (!BN_mod_mul(v, d, y2, p, ctx.get()) || !BN_mod_add(v, v, BN_value_one(), p, ctx.get())) std::abort();
  // u / v equals u v / v^2, so both are squares or neither is, and no inversion is needed.
  if (!BN_mod_mul(w, u, v, p, ctx.get())) std::abort();
  int symbol = BN_kronecker(w, p, ctx.get());
  if (symbol == -2) std::abort();
  BN_CTX_end(ctx.get());
  // 1 is a nonzero square, 0 means u v is zero, -1 is a non-square. For y = 1, u is 0 and the key
  // passes with x = 0.
  return symbol != -1;
}

std::optional<DecodedKey> candidate(const KeyList& list, std::string_view key_id) {
  for (const PinnedKey& entry : list) {
    if (entry.id != key_id) continue;
    // Only the first entry with the id is considered, even when it is unusable.
    unsigned char bytes[32 + 4];
    // 32 bytes take 43 symbols, or 44 with padding. This test must precede the decode:
    // decoded_capacity(44) is 36, exactly the size of `bytes`.
    if (entry.public_key.size() > 44) return std::nullopt;  // longer texts never decode to 32 bytes
    std::optional<std::size_t> n = decode_raw(entry.public_key, bytes);
    // 44 symbols without padding pass the length test but decode to 33 bytes, and are refused
    // here.
    if (!n || *n != 32) return std::nullopt;
    DecodedKey key;
    std::memcpy(key.bytes.data(), bytes, 32);
    return key;
  }
  return std::nullopt;
}

}  // namespace zorvane::keys
