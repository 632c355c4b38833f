// Node-API addon over libzorvane. It checks the JavaScript arguments, makes
// the call (inline, or on the libuv thread pool for the Promise forms) and
// hands back the result text; index.js turns that text into objects.
//
// Each verifying function answers [text, wide, lastString]: the result text
// exactly as the library wrote it, whether it holds an integer that a
// JavaScript number cannot represent (so index.js knows when JSON.parse would
// round), and where a last string that needs no decoding starts (or 0).

#include <node_api.h>
#include <zorvane.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr int64_t kInt64Min = INT64_MIN;
constexpr int64_t kInt64Max = INT64_MAX;
constexpr int64_t kUint32Max = UINT32_MAX;
constexpr double kSafeMax = 9007199254740991.0;  // Number.MAX_SAFE_INTEGER

// Returns true for napi_ok; otherwise makes sure an exception is pending, so
// the caller only has to return nullptr.
bool ok(napi_env env, napi_status status) {
  if (status == napi_ok) return true;
  const napi_extended_error_info* info = nullptr;
  napi_get_last_error_info(env, &info);
  const char* message =
      info != nullptr && info->error_message != nullptr ? info->error_message : "Node-API call failed";
  bool pending = false;
  napi_is_exception_pending(env, &pending);
  if (!pending) napi_throw_error(env, nullptr, message);
  return false;
}

bool throw_type(napi_env env, const char* code, const std::string& message) {
  napi_throw_type_error(env, code, message.c_str());
  return false;
}

bool throw_range(napi_env env, const std::string& message) {
  napi_throw_range_error(env, "ERR_OUT_OF_RANGE", message.c_str());
  return false;
}

const char* type_name(napi_valuetype type) {
  switch (type) {
    case napi_undefined: return "undefined";
    case napi_null: return "null";
    case napi_boolean: return "boolean";
    case napi_number: return "number";
    case napi_string: return "string";
    case napi_symbol: return "symbol";
    case napi_object: return "object";
    case napi_function: return "function";
    case napi_external: return "external";
    case napi_bigint: return "bigint";
  }
  return "unknown";
}

// Room for the texts of one call. A synchronous call borrows the room its
// environment keeps from call to call: fresh pages for a multi-megabyte copy
// cost more than the copy, and freeing them each time makes the C heap hand
// its top back to the system, so the library's own blocks come back as fresh
// pages too. A Promise form owns its room, as calls may overlap.
struct Room {
  std::unique_ptr<char[]> bytes;
  size_t capacity = 0;
  // Room for `size` bytes and a NUL.
  char* get(size_t size) {
    if (bytes == nullptr || capacity < size + 1) {
      bytes.reset(new char[size + 1]);
      capacity = size + 1;
    }
    return bytes.get();
  }
};

// Texts up to this size keep their room for the next synchronous call.
constexpr size_t kKeptRoom = size_t{32} << 20;

// A text argument as the C side receives it: a null pointer, or bytes that
// the library reads up to their terminating NUL.
struct Text {
  bool null = true;
  char* bytes = nullptr;  // NUL-terminated, in `own` or in a kept room
  size_t size = 0;
  Room own;
  const char* c_str() const { return null ? nullptr : bytes; }
  std::string_view view() const { return {bytes, size}; }
  // Room for `capacity` bytes and their NUL, left unwritten: they are written
  // over at once. `kept` is the environment's room, or null.
  char* make(size_t capacity, Room* kept) {
    Room& room = kept != nullptr && capacity < kKeptRoom ? *kept : own;
    bytes = room.get(capacity);
    bytes[0] = '\0';
    size = 0;
    return bytes;
  }
};

// What an environment keeps: one room per text argument of the synchronous calls.
struct Kept {
  Room texts[4];
};

// V8 writes a lone surrogate as U+FFFD, so only a text whose UTF-8 form holds
// U+FFFD can have had one; only then is the UTF-16 form read and checked.
bool has_lone_surrogate(napi_env env, napi_value value, bool& found) {
  found = false;
  size_t length = 0;
  if (!ok(env, napi_get_value_string_utf16(env, value, nullptr, 0, &length))) return false;
  std::u16string units(length, u'\0');
  size_t copied = 0;
  if (!ok(env, napi_get_value_string_utf16(env, value, units.data(), length + 1, &copied))) return false;
  for (size_t i = 0; i < copied; ++i) {
    char16_t unit = units[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < copied && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      found = true;
      return true;
    }
  }
  return true;
}

bool read_text(napi_env env, napi_value value, const char* name, Room* kept, Text& out) {
  napi_valuetype type;
  if (!ok(env, napi_typeof(env, value, &type))) return false;
  if (type == napi_null) {
    out.null = true;
    return true;
  }
  out.null = false;
  if (type == napi_string) {
    // Each UTF-16 unit takes at most three UTF-8 bytes, so one write into a
    // buffer of that size saves V8 a pass over the string to measure it.
    size_t units = 0;
    if (!ok(env, napi_get_value_string_utf16(env, value, nullptr, 0, &units))) return false;
    char* into = out.make(3 * units, kept);
    size_t copied = 0;
    if (!ok(env, napi_get_value_string_utf8(env, value, into, 3 * units + 1, &copied))) return false;
    out.size = copied;
    into[copied] = '\0';
    if (out.view().find("\xEF\xBF\xBD") != std::string_view::npos) {
      bool lone = false;
      if (!has_lone_surrogate(env, value, lone)) return false;
      if (lone) {
        return throw_type(env, "ERR_INVALID_ARG_VALUE",
                          std::string(name) + " must be well-formed Unicode, but holds a lone surrogate");
      }
    }
  } else {
    bool typed = false;
    if (!ok(env, napi_is_typedarray(env, value, &typed))) return false;
    napi_typedarray_type array_type = napi_int8_array;
    size_t length = 0;
    void* data = nullptr;
    if (typed && !ok(env, napi_get_typedarray_info(env, value, &array_type, &length, &data, nullptr, nullptr))) {
      return false;
    }
    if (!typed || array_type != napi_uint8_array) {
      return throw_type(env, "ERR_INVALID_ARG_TYPE",
                        std::string(name) + " must be a string, a Uint8Array or null, not " +
                            (typed ? "another typed array" : type_name(type)));
    }
    char* into = out.make(length, kept);
    if (length > 0) std::memcpy(into, data, length);
    into[length] = '\0';
    out.size = length;
  }
  if (std::memchr(out.bytes, '\0', out.size) != nullptr) {
    // The library would read only the text before it.
    return throw_type(env, "ERR_INVALID_ARG_VALUE", std::string(name) + " must not contain a NUL character");
  }
  return true;
}

std::string bounds(int64_t low, int64_t high) {
  return "an integer from " + std::to_string(low) + " to " + std::to_string(high);
}

bool read_integer(napi_env env, napi_value value, const char* name, int64_t low, int64_t high, int64_t& out) {
  napi_valuetype type;
  if (!ok(env, napi_typeof(env, value, &type))) return false;
  if (type == napi_number) {
    double number = 0;
    if (!ok(env, napi_get_value_double(env, value, &number))) return false;
    if (!std::isfinite(number) || std::trunc(number) != number) {
      return throw_range(env, std::string(name) + " must be " + bounds(low, high) + ", not a fraction or non-finite");
    }
    // Beyond 2^53 a number may already have been rounded on its way here.
    if (std::fabs(number) > kSafeMax) {
      return throw_range(env, std::string(name) + " must be a safe integer when given as a number; pass a BigInt");
    }
    out = static_cast<int64_t>(number);
  } else if (type == napi_bigint) {
    bool lossless = false;
    if (!ok(env, napi_get_value_bigint_int64(env, value, &out, &lossless))) return false;
    if (!lossless) return throw_range(env, std::string(name) + " must be " + bounds(low, high));
  } else {
    return throw_type(env, "ERR_INVALID_ARG_TYPE",
                      std::string(name) + " must be a number or a BigInt, not " + type_name(type));
  }
  if (out < low || out > high) return throw_range(env, std::string(name) + " must be " + bounds(low, high));
  return true;
}

constexpr uint64_t kHighBits = 0x8080808080808080u;

// Whether the 8 bytes at p are all ASCII digits.
bool all_digits(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  // Digits become 0 to 9; adding 0x76 sets a byte's top bit from 10 on.
  const uint64_t offset = word ^ 0x3030303030303030u;
  const uint64_t above = (offset & ~kHighBits) + 0x7676767676767676u;
  return ((above | offset) & kHighBits) == 0;
}

// The exact scan: an integer literal outside what a JavaScript number holds.
// The library writes compact JSON with no leading zeros, so the count of
// digits decides, and a tie is settled by the digits. Strings are skipped a
// quote at a time.
bool exact_wide_integer(const char* text, size_t length) {
  size_t i = 0;
  while (i < length) {
    const void* quote = std::memchr(text + i, '"', length - i);
    const size_t stop = quote != nullptr ? static_cast<size_t>(static_cast<const char*>(quote) - text) : length;
    while (i < stop) {
      const char c = text[i];
      if (c != '-' && (c < '0' || c > '9')) {
        ++i;
        continue;
      }
      if (c == '-') ++i;
      const size_t digits_at = i;
      while (i < stop && text[i] >= '0' && text[i] <= '9') ++i;
      const size_t digits = i - digits_at;
      const bool integer = i >= stop || (text[i] != '.' && text[i] != 'e' && text[i] != 'E');
      if (integer && (digits > 16 || (digits == 16 && std::memcmp(text + digits_at, "9007199254740991", 16) > 0))) {
        return true;
      }
      // The fraction and exponent, so their digits are not read as a number.
      while (i < stop && text[i] != ',' && text[i] != ']' && text[i] != '}') ++i;
    }
    if (quote == nullptr) return false;
    // The closing quote is the first one after an even run of backslashes.
    size_t from = stop + 1;
    for (;;) {
      const void* next = from < length ? std::memchr(text + from, '"', length - from) : nullptr;
      if (next == nullptr) return false;
      const size_t at = static_cast<size_t>(static_cast<const char*>(next) - text);
      size_t slashes = 0;
      while (at - slashes > stop + 1 && text[at - slashes - 1] == '\\') ++slashes;
      from = at + 1;
      if (slashes % 2 == 0) break;
    }
    i = from;
  }
  return false;
}

// What the answer's conversion needs to know of a result text.
struct Scan {
  bool wide = false;       // holds an integer beyond 2^53 - 1 in magnitude
  bool ascii = true;       // every byte below 0x80, so it converts byte for byte
  size_t last_string = 0;  // where the text's last string starts, when it ends the text and holds no escape
};

// Whether any of the 8 bytes at p is a quote or a backslash.
bool quote_or_backslash(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  const uint64_t quotes = word ^ 0x2222222222222222u;
  const uint64_t slashes = word ^ 0x5C5C5C5C5C5C5C5Cu;
  const uint64_t ones = 0x0101010101010101u;
  return (((quotes - ones) & ~quotes) | ((slashes - ones) & ~slashes)) & kHighBits;
}

// A wide integer has at least 16 digits, and any run of 16 digits covers a
// whole 8-byte word at a multiple of 8, so a text with no word of digits needs
// no exact scan.
//
// A text such as {"a":{"b":"..."}} ends in a string value and closing
// brackets. Where that string holds no backslash its characters are the
// value itself, so the caller can take it as a slice instead of decoding it;
// `last_string` is the offset of its first character, or 0.
//
// The answer is the largest thing a call touches, and a large one has left the
// cache by the time it is read, so one pass finds its length and all three:
// the bytes' top bits, whether some word is all digits, and the last two words
// holding a quote or a backslash (the closing quote's, and the one before).
// It goes a chunk at a time: memchr finds the end within the chunk, which the
// words are then read from while it is still in the cache.
Scan scan_result(const char* text, size_t& length) {
  constexpr size_t kChunk = 64 * 1024;
  constexpr size_t kNone = SIZE_MAX;
  uint64_t high = 0;
  bool digit_word = false;
  size_t last = kNone, before_last = kNone;  // starts of the last two words with a quote or backslash
  size_t i = 0;
  for (size_t from = 0;; from += kChunk) {
    const void* nul = std::memchr(text + from, '\0', kChunk);
    const size_t stop = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text) : from + kChunk;
    for (; i + 8 <= stop; i += 8) {
      uint64_t word;
      std::memcpy(&word, text + i, sizeof word);
      high |= word;
      digit_word |= all_digits(text + i);
      if (quote_or_backslash(text + i)) {
        before_last = last;
        last = i;
      }
    }
    if (nul != nullptr) {
      length = stop;
      break;
    }
  }
  for (; i < length; ++i) high |= static_cast<unsigned char>(text[i]);
  Scan scan;
  scan.ascii = (high & kHighBits) == 0;
  scan.wide = digit_word && exact_wide_integer(text, length);
  size_t end = length;
  while (end > 0 && (text[end - 1] == '}' || text[end - 1] == ']')) --end;
  if (scan.ascii && end < length && end > 0 && text[end - 1] == '"') {
    const size_t close = end - 1;  // the closing quote
    const auto plain = [text](size_t at) { return text[at - 1] != '"' && text[at - 1] != '\\'; };
    // First the bytes below the quote in its own word, then the last word
    // before it with a quote or backslash: the words between hold neither.
    const size_t own = close / 8 * 8;
    size_t at = close;
    while (at > own && plain(at)) --at;
    if (at == own) {
      const size_t lowest = last == own ? before_last : last;
      if (lowest == kNone) {
        at = 0;
      } else {
        at = lowest + 8;
        while (at > lowest && plain(at)) --at;
      }
    }
    scan.last_string = at > 0 && text[at - 1] == '"' ? at : 0;
  }
  return scan;
}

struct Free {
  void operator()(char* text) const noexcept { zorvane_string_free(text); }
};
using Result = std::unique_ptr<char, Free>;

// One verifying export: its argument names (texts first, then integers, as in
// every export) and the call itself.
struct Call;
struct Export {
  const char* name;
  const char* texts[4];
  int text_count;
  struct {
    const char* name;
    int64_t low, high;
  } integers[2];
  int integer_count;
  char* (*run)(const Call&);
};

struct Call {
  const Export* what = nullptr;
  Text texts[4];
  int64_t integers[2] = {0, 0};
  Result result;
  size_t length = 0;
  Scan scan;
  napi_async_work work = nullptr;
  napi_deferred deferred = nullptr;

  // Runs on whichever thread makes the call; touches no JavaScript value.
  void execute() {
    result.reset(what->run(*this));
    if (!result) std::abort();  // the library never answers a null pointer
    scan = scan_result(result.get(), length);
  }
};

const Export kExports[] = {
    {"policyApply",
     {"state", "envelope", "keys"},
     3,
     {},
     0,
     [](const Call& c) { return zorvane_policy_apply(c.texts[0].c_str(), c.texts[1].c_str(), c.texts[2].c_str()); }},
    {"releaseVerify",
     {"envelope", "keys", "now"},
     3,
     {{"clientVersion", 0, kUint32Max}},
     1,
     [](const Call& c) {
       return zorvane_release_verify(c.texts[0].c_str(), c.texts[1].c_str(), c.texts[2].c_str(),
                                     static_cast<uint32_t>(c.integers[0]));
     }},
    {"updateVerify",
     {"envelope", "keys", "platform"},
     3,
     {{"currentBuild", kInt64Min, kInt64Max}, {"rolloutBucket", 0, kUint32Max}},
     2,
     [](const Call& c) {
       return zorvane_update_verify(c.texts[0].c_str(), c.texts[1].c_str(), c.texts[2].c_str(), c.integers[0],
                                    static_cast<uint32_t>(c.integers[1]));
     }},
    {"attestationVerify",
     {"envelope", "keys", "deviceId", "nonce"},
     4,
     {},
     0,
     [](const Call& c) {
       return zorvane_attestation_verify(c.texts[0].c_str(), c.texts[1].c_str(), c.texts[2].c_str(),
                                         c.texts[3].c_str());
     }},
};

// Reads the arguments in order; the first bad one throws. `kept` is the
// environment's rooms for a synchronous call, or null.
bool read_call(napi_env env, napi_callback_info info, Kept* kept, Call& call) {
  napi_value args[6];
  size_t argc = 6;
  void* data = nullptr;
  if (!ok(env, napi_get_cb_info(env, info, &argc, args, nullptr, &data))) return false;
  call.what = static_cast<const Export*>(data);
  napi_value undefined;
  if (!ok(env, napi_get_undefined(env, &undefined))) return false;
  for (size_t i = argc; i < 6; ++i) args[i] = undefined;
  const Export& what = *call.what;
  for (int i = 0; i < what.text_count; ++i) {
    if (!read_text(env, args[i], what.texts[i], kept != nullptr ? &kept->texts[i] : nullptr, call.texts[i]))
      return false;
  }
  for (int i = 0; i < what.integer_count; ++i) {
    const auto& integer = what.integers[i];
    if (!read_integer(env, args[what.text_count + i], integer.name, integer.low, integer.high, call.integers[i]))
      return false;
  }
  return true;
}

// The result text as a JavaScript string; releases the library's string.
// (A string V8 keeps in the library's buffer costs more: the buffer is then
// not reused, and the next call pages in a fresh one.)
bool make_text(napi_env env, Call& call, napi_value& text) {
  Result result = std::move(call.result);
  if (!call.scan.ascii) return ok(env, napi_create_string_utf8(env, result.get(), call.length, &text));
  // ASCII converts to a one-byte string with a plain copy.
  return ok(env, napi_create_string_latin1(env, result.get(), call.length, &text));
}

// The [text, wide, lastString] triple.
napi_value answer(napi_env env, Call& call) {
  napi_value text, wide, last, triple;
  if (!make_text(env, call, text)) return nullptr;
  if (!ok(env, napi_get_boolean(env, call.scan.wide, &wide))) return nullptr;
  if (!ok(env, napi_create_int64(env, static_cast<int64_t>(call.scan.last_string), &last))) return nullptr;
  if (!ok(env, napi_create_array_with_length(env, 3, &triple))) return nullptr;
  if (!ok(env, napi_set_element(env, triple, 0, text))) return nullptr;
  if (!ok(env, napi_set_element(env, triple, 1, wide))) return nullptr;
  if (!ok(env, napi_set_element(env, triple, 2, last))) return nullptr;
  return triple;
}

// The environment's rooms, or null where it has none (the call then owns its room).
Kept* kept(napi_env env) {
  void* data = nullptr;
  return napi_get_instance_data(env, &data) == napi_ok ? static_cast<Kept*>(data) : nullptr;
}

napi_value call_now(napi_env env, napi_callback_info info) noexcept {
  Call call;
  if (!read_call(env, info, kept(env), call)) return nullptr;
  call.execute();
  return answer(env, call);
}

void execute_work(napi_env, void* data) noexcept { static_cast<Call*>(data)->execute(); }

void complete_work(napi_env env, napi_status status, void* data) noexcept {
  std::unique_ptr<Call> call(static_cast<Call*>(data));
  napi_delete_async_work(env, call->work);
  // On teardown the environment takes no more values; the result is still freed.
  if (status == napi_cancelled || call->deferred == nullptr) return;
  napi_value value = nullptr;
  if (status == napi_ok) value = answer(env, *call);
  if (value != nullptr) {
    napi_resolve_deferred(env, call->deferred, value);
    return;
  }
  napi_value error = nullptr;
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
    napi_get_and_clear_last_exception(env, &error);
  } else {
    napi_value message;
    napi_create_string_utf8(env, "the call could not complete", NAPI_AUTO_LENGTH, &message);
    napi_create_error(env, nullptr, message, &error);
  }
  napi_reject_deferred(env, call->deferred, error);
}

napi_value call_later(napi_env env, napi_callback_info info) noexcept {
  auto call = std::make_unique<Call>();
  if (!read_call(env, info, nullptr, *call)) return nullptr;
  napi_value promise, name;
  if (!ok(env, napi_create_string_utf8(env, call->what->name, NAPI_AUTO_LENGTH, &name))) return nullptr;
  if (!ok(env, napi_create_async_work(env, nullptr, name, execute_work, complete_work, call.get(), &call->work))) {
    return nullptr;
  }
  if (!ok(env, napi_create_promise(env, &call->deferred, &promise))) {
    napi_delete_async_work(env, call->work);
    return nullptr;
  }
  if (!ok(env, napi_queue_async_work(env, call->work))) {
    // The promise stays pending and unreachable; the exception is what the caller sees.
    napi_delete_async_work(env, call->work);
    return nullptr;
  }
  call.release();  // complete_work owns it now
  return promise;
}

napi_value version(napi_env env, napi_callback_info) noexcept {
  napi_value text;
  if (!ok(env, napi_create_string_utf8(env, zorvane_version(), NAPI_AUTO_LENGTH, &text))) return nullptr;
  return text;
}

napi_value clamp_offline_runtime(napi_env env, napi_callback_info info) noexcept {
  napi_value arg;
  size_t argc = 1;
  if (!ok(env, napi_get_cb_info(env, info, &argc, &arg, nullptr, nullptr))) return nullptr;
  if (argc < 1 && !ok(env, napi_get_undefined(env, &arg))) return nullptr;
  int64_t seconds = 0;
  if (!read_integer(env, arg, "seconds", kInt64Min, kInt64Max, seconds)) return nullptr;
  napi_value clamped;
  // Always within one to thirty days, so a plain number is exact.
  if (!ok(env, napi_create_int64(env, zorvane_clamp_offline_runtime(seconds), &clamped))) return nullptr;
  return clamped;
}

}  // namespace

NAPI_MODULE_INIT() {
  napi_property_descriptor properties[2 + 2 * (sizeof kExports / sizeof kExports[0])] = {};
  size_t count = 0;
  properties[count].utf8name = "version";
  properties[count++].method = version;
  properties[count].utf8name = "clampOfflineRuntime";
  properties[count++].method = clamp_offline_runtime;
  const char* const async_names[] = {"policyApplyAsync", "releaseVerifyAsync", "updateVerifyAsync",
                                     "attestationVerifyAsync"};
  for (size_t i = 0; i < sizeof kExports / sizeof kExports[0]; ++i) {
    void* data = const_cast<Export*>(&kExports[i]);
    properties[count].utf8name = kExports[i].name;
    properties[count].method = call_now;
    properties[count++].data = data;
    properties[count].utf8name = async_names[i];
    properties[count].method = call_later;
    properties[count++].data = data;
  }
  for (size_t i = 0; i < count; ++i) properties[i].attributes = napi_enumerable;
  auto* rooms = new Kept;
  if (!ok(env, napi_set_instance_data(
                   env, rooms, [](napi_env, void* data, void*) { delete static_cast<Kept*>(data); }, nullptr))) {
    delete rooms;
    return nullptr;
  }
  if (!ok(env, napi_define_properties(env, exports, count, properties))) return nullptr;
  return exports;
}
