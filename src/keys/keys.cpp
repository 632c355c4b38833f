#include "keys/keys.h"

#include <openssl/bn.h>

#include <cstring>
#include <memory>

namespace zorvane::keys {

// ---------------------------------------------------------------------------
// Pinned key set document

namespace {

using json::Value;

bool read_text_or_null(const Value* v, std::optional<std::string_view>& out) {
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->as_string();
  return true;
}

bool read_entry(const Value& v, PinnedKey& out) {
  if (v.is_object()) {
    for (std::string_view name : {"id", "public", "state"}) {
      if (v.repeated(name)) return false;
    }
    const Value* id = v.find("id");
    const Value* pub = v.find("public");
    if (id == nullptr || pub == nullptr || !id->is_string() || !pub->is_string()) return false;
    out.id = id->as_string();
    out.public_key = pub->as_string();
    return read_text_or_null(v.find("state"), out.state);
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
  KeyList* lists[] = {&keys.policy_keys, &keys.release_keys, &keys.update_keys};
  static constexpr std::string_view kNames[] = {"policy_keys", "release_keys", "update_keys"};
  if (doc->is_object()) {
    for (std::size_t i = 0; i < 3; ++i) {
      if (doc->repeated(kNames[i]) || !read_list(doc->find(kNames[i]), *lists[i])) return std::nullopt;
    }
    return keys;
  }
  if (doc->is_array()) {
    if (doc->size() > 3) return std::nullopt;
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

constexpr std::array<int8_t, 256> make_table() {
  std::array<int8_t, 256> t{};
  for (auto& x : t) x = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr std::array<int8_t, 256> kDecode = make_table();

}  // namespace

bool b64_decode_into(std::string_view text, std::string& out) {
  // Strip the optional padding of the final group first.
  std::size_t pad = 0;
  while (pad < text.size() && pad < 2 && text[text.size() - 1 - pad] == '=') ++pad;
  std::size_t n = text.size() - pad;
  std::size_t tail = n % 4;
  if (tail == 1) return false;  // a lone symbol, or padding at a group's second position
  if (pad > 0 && (tail == 0 || tail + pad > 4)) return false;  // padding at a group's first position or too long
  out.clear();
  out.reserve(n / 4 * 3 + 2);
  auto sym = [&](std::size_t i, uint32_t& acc) {
    int8_t v = kDecode[static_cast<unsigned char>(text[i])];
    if (v < 0) return false;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    return true;
  };
  std::size_t full = n - tail;
  for (std::size_t i = 0; i < full; i += 4) {
    uint32_t acc = 0;
    if (!sym(i, acc) || !sym(i + 1, acc) || !sym(i + 2, acc) || !sym(i + 3, acc)) return false;
    const char bytes[3] = {static_cast<char>(acc >> 16), static_cast<char>(acc >> 8), static_cast<char>(acc)};
    out.append(bytes, 3);
  }
  if (tail == 2) {
    uint32_t acc = 0;
    if (!sym(full, acc) || !sym(full + 1, acc) || (acc & 0xF) != 0) return false;
    out.push_back(static_cast<char>(acc >> 4));
  } else if (tail == 3) {
    uint32_t acc = 0;
    if (!sym(full, acc) || !sym(full + 1, acc) || !sym(full + 2, acc) || (acc & 0x3) != 0) return false;
    out.push_back(static_cast<char>(acc >> 10));
    out.push_back(static_cast<char>(acc >> 2));
  }
  return true;
}

std::optional<std::string> b64_decode(std::string_view text) {
  std::string out;
  if (!b64_decode_into(text, out)) return std::nullopt;
  return out;
}

void b64_encode_into(std::string_view bytes, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  out.reserve(out.size() + n / 3 * 4 + 4);
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    uint32_t acc = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i + 2];
    const char s[4] = {kAlphabet[acc >> 18], kAlphabet[(acc >> 12) & 63], kAlphabet[(acc >> 6) & 63], kAlphabet[acc & 63]};
    out.append(s, 4);
  }
  if (n - i == 1) {
    uint32_t acc = uint32_t{p[i]} << 16;
    out.push_back(kAlphabet[acc >> 18]);
    out.push_back(kAlphabet[(acc >> 12) & 63]);
  } else if (n - i == 2) {
    uint32_t acc = (uint32_t{p[i]} << 16) | (uint32_t{p[i + 1]} << 8);
    out.push_back(kAlphabet[acc >> 18]);
    out.push_back(kAlphabet[(acc >> 12) & 63]);
    out.push_back(kAlphabet[(acc >> 6) & 63]);
  }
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
  BN_CTX_start(ctx.get());
  BIGNUM* p = BN_CTX_get(ctx.get());
  BIGNUM* d = BN_CTX_get(ctx.get());
  BIGNUM* y = BN_CTX_get(ctx.get());
  BIGNUM* y2 = BN_CTX_get(ctx.get());
  BIGNUM* u = BN_CTX_get(ctx.get());
  BIGNUM* v = BN_CTX_get(ctx.get());
  BIGNUM* w = BN_CTX_get(ctx.get());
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
  if (!BN_mod_mul(w, u, v, p, ctx.get())) std::abort();
  int symbol = BN_kronecker(w, p, ctx.get());
  if (symbol == -2) std::abort();
  BN_CTX_end(ctx.get());
  return symbol != -1;
}

std::optional<DecodedKey> lookup(const KeyList& list, std::string_view key_id) {
  for (const PinnedKey& entry : list) {
    if (entry.id != key_id) continue;
    // Only the first entry with the id is considered, even when it is unusable.
    std::string bytes;
    if (!b64_decode_into(entry.public_key, bytes) || bytes.size() != 32) return std::nullopt;
    DecodedKey key;
    std::memcpy(key.bytes.data(), bytes.data(), 32);
    if (!decodes_to_point(key.bytes)) return std::nullopt;
    return key;
  }
  return std::nullopt;
}

}  // namespace zorvane::keys
