#pragma once
// The pinned key set: one list of Ed25519 public keys per document family,
// the base64url codec every binary field uses, and finding a key by its id.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace zorvane::keys {

struct PinnedKey {
  std::string_view id;
  std::string_view public_key;            // base64url, decoded only when looked up
  std::optional<std::string_view> state;  // kept, never consulted
};

using KeyList = std::vector<PinnedKey>;

struct PinnedKeys {
  KeyList policy_keys;
  KeyList release_keys;
  KeyList update_keys;
};

// Reads a pinned key set document (object or array form). The views point
// into `text` and `arena`.
std::optional<PinnedKeys> read(std::string_view text, json::Arena& arena);

// base64url: padding optional on reading, never written; unused bits zero.
std::optional<std::string> b64_decode(std::string_view text);
bool b64_decode_into(std::string_view text, std::string& out);
// Whether b64_decode would accept the text, without decoding it.
bool b64_valid(std::string_view text);

// A text that b64_decode accepts, without its padding: the canonical encoding
// of the bytes it decodes to.
std::string_view b64_unpadded(std::string_view text);

// The arena form: the bytes live as long as the arena.
std::optional<std::string_view> b64_decode(std::string_view text, json::Arena& arena);
std::string b64_encode(std::string_view bytes);
void b64_encode_into(std::string_view bytes, std::string& out);

// A public key that decodes to a curve point, as pinned.
struct DecodedKey {
  std::array<unsigned char, 32> bytes;
};

// Exactly 32 bytes whose y (low 255 bits, taken modulo p) has an x on the curve.
bool decodes_to_point(const std::array<unsigned char, 32>& key);

// The first entry with this id decides, even when it is unusable: its public
// key must decode to 32 bytes, and those must pass decodes_to_point. Only the
// decoding is checked here; the envelope asks for the costly point check only
// where a signature fails, since one that verifies proves the point decodes.
std::optional<DecodedKey> candidate(const KeyList& list, std::string_view key_id);

}  // namespace zorvane::keys
