#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "json/decimal.h"
#include "json/json.h"
#include "json/scan.h"

namespace zorvane::json {

bool valid_utf8(std::string_view text) {
  auto p = reinterpret_cast<const unsigned char*>(text.data());
  auto end = p + text.size();
  while (p < end) {
    if (end - p >= 8 && scan::ascii8(p)) {
      p += 8;
      continue;
    }
    if (*p < 0x80) {
      ++p;
      continue;
    }
    std::size_t n = scan::utf8_sequence(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

// The reader works on one document at a time, and keeps everything it builds
// in the arena.
class Reader {
 public:
  Reader(std::string_view text, Arena& arena, int max_depth, Tree tree)
      : shallow_(tree == Tree::shallow),
        p_(reinterpret_cast<const unsigned char*>(text.data())),
        end_(p_ + text.size()),
        begin_(p_),
        window_(p_),
        arena_(arena),
        max_depth_(max_depth),
        values_(arena.value_stack()),
        members_(arena.member_stack()) {}

  std::optional<Value> run() {
    // A failed read may have left work behind.
    values_.clear();
    members_.clear();
    // Room for as many values as the text can plausibly hold, so a long array
    // is not copied again and again while it grows; pages never written cost
    // nothing.
    const std::size_t length = static_cast<std::size_t>(end_ - p_);
    if (values_.capacity() < length / 8 + 1) values_.reserve(length / 8 + 1);
    if (members_.capacity() < length / 32) members_.reserve(length / 32);
    // An entry below every array's items, for a kept one's text.
    values_.push_back(Value());
    window_bits_ = window_at(window_);
    next_bits_ = next_window();
    const unsigned char* p = p_;
    skip_ws(p);
    const Value v = value(p, 0);
    if (failed(v)) return std::nullopt;
    skip_ws(p);
    if (p != end_) return std::nullopt;
    return v;
  }

 private:
  // The loops that read keep their position in a local `p`, which stays in a
  // register: every item stored to a stack could alias a member, which would
  // then be loaded again on the path from one item to the next. Calls out of
  // line take and give back the position in p_.

  // The documents this library reads are mostly its own compact text, so one
  // compare settles the usual case. Whitespace inside a container means the
  // writer will not reproduce its text.
  [[gnu::always_inline]] void skip_ws(const unsigned char*& p) {
    if (p < end_ && *p <= ' ') p = skip_ws_run(p);
  }
  [[gnu::noinline]] const unsigned char* skip_ws_run(const unsigned char* p) {
    const unsigned char* from = p;
    while (p < end_ && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
    if (p != from) ++breaks_;
    return p;
  }

  // Whether the next byte after any whitespace is `c`, and then past it. In
  // compact text the first compare decides.
  [[gnu::always_inline]] bool eat(const unsigned char*& p, unsigned char c) {
    if (p < end_ && *p == c) {
      ++p;
      return true;
    }
    skip_ws(p);
    if (p < end_ && *p == c) {
      ++p;
      return true;
    }
    return false;
  }

  // Two bytes of text as one number, for one compare with a pair.
  static uint16_t two_bytes(const void* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }

  bool literal(const unsigned char*& p, const char* word, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p) < n || std::memcmp(p, word, n) != 0) return false;
    p += n;
    return true;
  }

  // Values travel back in registers, never through memory: a value stored
  // field by field and loaded whole costs a stalled load on every item. A
  // read that fails answers a value of no kind.
  static constexpr uint64_t kFailed = Value::kKindMask;
  static Value failure() {
    Value v;
    v.meta_ = kFailed;
    return v;
  }
  static bool failed(const Value& v) { return v.meta_ == kFailed; }

  // `depth` counts the arrays and objects already open around this value.
  // Inline in each loop that reads values, where most values are read.
  [[gnu::always_inline]] Value value(const unsigned char*& p, int depth) {
    if (p == end_) return failure();
    Value v;
    switch (*p) {
      case '"': return string_value(p);
      case 't': return literal(p, "true", 4) ? Value::boolean(true) : failure();
      case 'f': return literal(p, "false", 5) ? Value::boolean(false) : failure();
      case 'n': return literal(p, "null", 4) ? Value::null() : failure();
      case '{':
        p_ = p;
        v = object(depth + 1);
        break;
      case '[':
        p_ = p;
        v = array(depth + 1);
        break;
      default:
        p_ = p;
        v = number();
        break;
    }
    p = p_;
    return v;
  }

  // Arrays and objects stay calls of their own, so that reading a value
  // inlines into their loops, where most values are read.
  [[gnu::noinline]] Value array(int depth) {
    if (depth > max_depth_) return failure();
    const unsigned char* open = p_;
    const unsigned breaks = breaks_;
    const unsigned char* p = p_ + 1;  // past '['
    const std::size_t base = values_.size();
    skip_ws(p);
    if (p < end_ && *p == ']') {
      p_ = p + 1;
      return Value::array(nullptr, 0);
    }
    for (;;) {
      // Strings first, the usual item, stored as they are read.
      if (p < end_ && *p == '"') {
        if (!string_item(p)) return failure();
      } else {
        Value item;
        if (p < end_ && *p == '{') {
          item = object_item(p, depth);
        } else {
          skip_ws(p);
          item = value(p, depth);
        }
        if (failed(item)) return failure();
        values_.push_back(item);
      }
      if (eat(p, ',')) continue;
      if (eat(p, ']')) break;
      return failure();
    }
    p_ = p;
    const std::size_t n = values_.size() - base;
    const bool exact = breaks_ == breaks;
    if (n * sizeof(Value) >= kLargeBlock && base <= n / 8) {
      // Items this many already sit in mapped pages; keep them where they are.
      // The entry below them, which the new stack holds a copy of, takes the
      // text: run() puts one below every array.
      Value* items = arena_.keep_value_stack(base, static_cast<std::size_t>(end_ - p_) / 8);
      Value out;
      out.set(Kind::array, n);
      out.data_.a = items;
      if (exact) {
        reinterpret_cast<SourceText*>(items)[-1] =
            SourceText{reinterpret_cast<const char*>(open), static_cast<uint64_t>(p_ - open)};
        out.meta_ |= Value::kSourceBit;
      }
      return out;
    }
    Value* items = exact ? with_source<Value>(n, open) : arena_.allocate<Value>(n);
    copy_out(values_.begin() + static_cast<std::ptrdiff_t>(base), n, items);
    values_.resize(base);
    Value out;
    out.set(Kind::array, n);
    out.data_.a = items;
    if (exact) out.meta_ |= Value::kSourceBit;
    return out;
  }

  // Most containers are small: their items move one by one, without a call.
  template <class T>
  static void copy_out(const T* from, std::size_t n, T* to) {
    if (n > 4) {
      std::memcpy(static_cast<void*>(to), from, n * sizeof(T));
      return;
    }
    for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  }

  // Room for n items in the arena, after the text from `open` to here.
  template <class T>
  T* with_source(std::size_t n, const unsigned char* open) {
    static_assert(alignof(T) <= alignof(SourceText));
    SourceText* s = arena_.allocate<SourceText>(1 + (n * sizeof(T) + sizeof(SourceText) - 1) / sizeof(SourceText));
    *s = SourceText{reinterpret_cast<const char*>(open), static_cast<uint64_t>(p_ - open)};
    return reinterpret_cast<T*>(s + 1);
  }

  // Byte order of names. The first bytes decide most comparisons, without a
  // call to compare the rest.
  static int compare_names(std::string_view a, std::string_view b) {
    if (a.size() >= 8 && b.size() >= 8) {
      const uint64_t x = __builtin_bswap64(scan::load8(reinterpret_cast<const unsigned char*>(a.data())));
      const uint64_t y = __builtin_bswap64(scan::load8(reinterpret_cast<const unsigned char*>(b.data())));
      if (x != y) return x < y ? -1 : 1;
    } else if (!a.empty() && !b.empty() && a[0] != b[0]) {
      return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]) ? -1 : 1;
    }
    return a.compare(b);
  }
  // Whether a sorts strictly before b; most names differ in their first byte.
  static bool name_below(std::string_view a, std::string_view b) {
    if (!a.empty() && !b.empty() && a[0] != b[0]) {
      return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
    }
    return compare_names(a, b) < 0;
  }

  [[gnu::noinline]] Value object(int depth) {
    if (depth > max_depth_) return failure();
    const unsigned char* open = p_;
    const unsigned breaks = breaks_;
    const unsigned char* p = p_ + 1;  // past '{'
    const std::size_t base = members_.size();
    skip_ws(p);
    if (p < end_ && *p == '}') {
      p_ = p + 1;
      return Value::object(nullptr, 0);
    }
    for (;;) {
      if (p == end_ || *p != '"') {
        skip_ws(p);
        if (p == end_ || *p != '"') return failure();
      }
      bool plain = false;
      const std::string_view name = string(p, plain);
      if (name.data() == nullptr) return failure();
      Value item;
      if (end_ - p >= 2 && two_bytes(p) == two_bytes(":\"")) {
        // The usual member of compact text: one compare for both bytes.
        ++p;
        item = string_value(p);
      } else {
        if (!eat(p, ':')) return failure();
        if (p < end_ && *p == '"') {
          item = string_value(p);
        } else {
          skip_ws(p);
          item = value(p, depth);
        }
      }
      if (failed(item)) return failure();
      // Field by field into the stack, as a whole member built first would
      // go through memory.
      Member& m = members_.add();
      m.name = name;
      m.value = item;
      if (eat(p, ',')) continue;
      if (eat(p, '}')) break;
      return failure();
    }
    p_ = p;
    return finish_object(base, open, breaks);
  }

  // The members stacked from `base` on as an object, whose text runs from
  // `open` to p_; `breaks` is the count from before it.
  [[gnu::always_inline]] Value finish_object(std::size_t base, const unsigned char* open, unsigned breaks) {
    const std::size_t n = members_.size() - base;
    Member* const stacked = members_.begin() + static_cast<std::ptrdiff_t>(base);
    bool repeats = false;
    // Most objects arrive with their names in order, often because this
    // library wrote them: one compare per member settles that.
    const std::size_t i = rising_names(stacked, n);
    if (i < n) repeats = sort_members(stacked, n, i);
    const bool exact = breaks_ == breaks;
    Member* ms = exact ? with_source<Member>(n, open) : arena_.allocate<Member>(n);
    copy_out(stacked, n, ms);
    members_.resize(base);
    Value out;
    out.set(Kind::object, n);
    out.data_.m = ms;
    if (repeats) out.meta_ |= Value::kRepeatsBit;
    if (exact) out.meta_ |= Value::kSourceBit;
    return out;
  }

  // Sorts the n members, in order before i, by name; tells whether a name
  // repeats.
  [[gnu::noinline]] bool sort_members(Member* stacked, std::size_t n, std::size_t i) {
    bool moved = false;
    bool repeats = false;
    if (n <= 16) {
      // Stable, so the occurrences of a repeated name stay in written order.
      // Small objects are sorted by insertion: no buffer to allocate, it is
      // stable too, and where a member stops it meets its repeat, if any,
      // since equal names end up side by side.
      for (; i < n; ++i) {
        const Member m = stacked[i];
        std::size_t j = i;
        int c = 0;
        for (; j > 0 && (c = compare_names(m.name, stacked[j - 1].name)) < 0; --j) stacked[j] = stacked[j - 1];
        if (j > 0 && c == 0) repeats = true;
        if (j != i) {
          moved = true;
          stacked[j] = m;
        }
      }
    } else {
      auto by_name = [](const Member& a, const Member& b) { return compare_names(a.name, b.name) < 0; };
      moved = true;
      std::stable_sort(stacked, stacked + n, by_name);
      for (std::size_t k = 1; k < n && !repeats; ++k) repeats = stacked[k].name == stacked[k - 1].name;
    }
    // Names out of order or repeated are written otherwise too, and so are the
    // containers around them.
    if (moved || repeats) ++breaks_;
    return repeats;
  }

  // The string at p, pushed as an item: one without escapes or bytes above
  // 0x7F as it is read, any other from where that scan stopped. False for a
  // string that does not read.
  [[gnu::always_inline]] bool string_item(const unsigned char*& p) {
    const unsigned char* const text = p + 1;
    const unsigned char* const text_end = to_special(text);
    if (text_end == end_ || *text_end != '"') return string_rest_item(p, text, text_end);
    Value& item = values_.add();
    item.set(Kind::string, static_cast<std::size_t>(text_end - text));
    item.data_.s = reinterpret_cast<const char*>(text);
    item.meta_ |= Value::kPlainBit;
    p = text_end + 1;
    return true;
  }
  [[gnu::noinline]] bool string_rest_item(const unsigned char*& p, const unsigned char* text,
                                          const unsigned char* stop) {
    p_ = stop;
    const std::string_view s = string_rest(text);
    p = p_;
    if (s.data() == nullptr) return false;
    values_.push_back(string_of(s, !escaped_));
    return true;
  }

  // How many of the n members from the first on have names that rise
  // strictly: in order, none repeated.
  static std::size_t rising_names(const Member* stacked, std::size_t n) {
    std::size_t i = 1;
    while (i < n && name_below(stacked[i - 1].name, stacked[i].name)) ++i;
    return std::min(i, n);
  }

  // An object in an array, where most are small and compact with plain
  // string members: those are read here, inline, and anything else by
  // object() from its start, as nothing read so far has left a trace.
  [[gnu::always_inline]] Value object_item(const unsigned char*& p, int depth) {
    const std::size_t base = members_.size();
    const unsigned char* q = p + 1;
    if (depth < max_depth_) {
      while (q != end_ && *q == '"') {
        const unsigned char* const name = q + 1;
        const unsigned char* const name_end = to_special(name);
        if (end_ - name_end < 3 || *name_end != '"' || two_bytes(name_end + 1) != two_bytes(":\"")) break;
        const unsigned char* const text = name_end + 3;
        const unsigned char* const text_end = to_special(text);
        if (text_end == end_ || *text_end != '"') break;
        Member& m = members_.add();
        m.name = {reinterpret_cast<const char*>(name), static_cast<std::size_t>(name_end - name)};
        m.value.set(Kind::string, static_cast<std::size_t>(text_end - text));
        m.value.data_.s = reinterpret_cast<const char*>(text);
        m.value.meta_ |= Value::kPlainBit;
        q = text_end + 1;
        if (q == end_) break;
        if (*q == ',') {
          ++q;
          continue;
        }
        if (*q != '}') break;
        const std::size_t n = members_.size() - base;
        if (shallow_ && depth > 1 && rising_names(members_.begin() + static_cast<std::ptrdiff_t>(base), n) == n) {
          // Kept, as nothing on this path breaks the writer's form: the text
          // says all there is.
          members_.resize(base);
          Value v;
          v.set(Kind::object, static_cast<std::size_t>(q + 1 - p));
          v.data_.s = reinterpret_cast<const char*>(p);
          v.meta_ |= Value::kSourceBit | Value::kTextOnlyBit;
          p = q + 1;
          return v;
        }
        p_ = q + 1;
        const Value v = finish_object(base, p, breaks_);
        p = p_;
        return v;
      }
      members_.resize(base);
    }
    p_ = p;
    const Value v = object(depth + 1);
    p = p_;
    return v;
  }

  static int hex(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool hex4(uint32_t& out) {
    if (end_ - p_ < 4) return false;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      int h = hex(p_[i]);
      if (h < 0) return false;
      v = (v << 4) | static_cast<uint32_t>(h);
    }
    p_ += 4;
    out = v;
    return true;
  }

  // Advances over plain string bytes: stops at a quote, a backslash, a control
  // byte or the end; fails on invalid UTF-8.
  bool scan_plain() {
    const unsigned char* run_end = scan::string_run(p_, end_);
    if (run_end == nullptr) return false;
    p_ = run_end;
    return true;
  }

  static void put_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  bool escape(std::string& out) {
    ++p_;  // backslash
    if (p_ == end_) return false;
    unsigned char c = *p_++;
    switch (c) {
      case '"': out.push_back('"'); return true;
      case '\\': out.push_back('\\'); return true;
      case '/': out.push_back('/'); return true;
      case 'b': out.push_back('\b'); return true;
      case 'f': out.push_back('\f'); return true;
      case 'n': out.push_back('\n'); return true;
      case 'r': out.push_back('\r'); return true;
      case 't': out.push_back('\t'); return true;
      case 'u': break;
      default: return false;
    }
    uint32_t cp;
    if (!hex4(cp)) return false;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low half alone
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      uint32_t low;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    put_utf8(out, cp);
    return true;
  }

  // The special bytes of the 64 at w (which starts inside the text or at its
  // end), one bit each; the bytes past the end count as special, so a scan
  // stops at the end at the latest.
  uint64_t window_at(const unsigned char* w) const {
    if (end_ - w >= 64) return scan::Best::special_window(w);
    return last_window(w);
  }
  [[gnu::noinline]] uint64_t last_window(const unsigned char* w) const {
    unsigned char padded[64];
    std::memset(padded, 0, sizeof padded);
    if (w != end_) std::memcpy(padded, w, static_cast<std::size_t>(end_ - w));
    return scan::Best::special_window(padded);
  }

  // The first special byte from `from` on, or the end. The text is scanned in
  // windows of 64 bytes from its start, each once, so the strings of compact
  // text mostly end where a shift and a bit count say, without a load on the
  // path from one string to the next.
  [[gnu::always_inline]] const unsigned char* to_special(const unsigned char* from) {
    const std::size_t off = static_cast<std::size_t>(from - window_);
    if (off < 64) {
      const uint64_t bits = window_bits_ >> off;
      if (bits != 0) return from + std::countr_zero(bits);
    }
    return to_special_ahead(from);
  }

  // The window after the current one, scanned ahead of need: a string that
  // runs into it then ends where its bits say, with no scan on the path
  // from the string's start to its end. Where the current window holds the
  // end of the text it is never asked for.
  uint64_t next_window() const { return end_ - window_ >= 64 ? window_at(window_ + 64) : ~uint64_t{0}; }

  // Past the current window: mostly into the next one, already scanned;
  // beyond that a run is long, and goes to the widest scan.
  [[gnu::noinline]] const unsigned char* to_special_ahead(const unsigned char* from) {
    std::size_t off = static_cast<std::size_t>(from - window_);
    if (off >= 128) {
      window_ = begin_ + ((static_cast<std::size_t>(from - begin_)) & ~std::size_t{63});
      window_bits_ = window_at(window_);
      next_bits_ = next_window();
      off = static_cast<std::size_t>(from - window_);
      const uint64_t bits = window_bits_ >> off;
      if (bits != 0) return from + std::countr_zero(bits);
    }
    // The current window holds no special byte from `from` on, or `from`
    // lies in the next one: either way the next one answers, or a long run.
    window_ += 64;
    window_bits_ = next_bits_;
    next_bits_ = next_window();
    const std::size_t skip = off >= 64 ? off - 64 : 0;
    const uint64_t bits = window_bits_ >> skip;
    if (bits != 0) return window_ + skip + std::countr_zero(bits);
    const unsigned char* at = window_ + 64;
    at += scan::Best::to_special(at, end_);
    window_ = begin_ + ((static_cast<std::size_t>(at - begin_)) & ~std::size_t{63});
    window_bits_ = window_at(window_);
    next_bits_ = next_window();
    return at;
  }

  // The string from its opening quote, with no data where the text holds no
  // valid string: a string that reads always has some, since only one with
  // escapes is copied and that one is never empty. `plain` tells whether it
  // held no escape. Most strings are short ASCII: the first scan ends on their
  // closing quote. Nothing of the caller's goes to the rest by address, so the
  // usual case keeps everything in registers.
  [[gnu::always_inline]] std::string_view string(const unsigned char*& p, bool& plain) {
    const unsigned char* start = p + 1;
    const unsigned char* stop = to_special(start);
    if (stop != end_ && *stop == '"') {
      p = stop + 1;
      plain = true;
      return {reinterpret_cast<const char*>(start), static_cast<std::size_t>(stop - start)};
    }
    p_ = stop;
    const std::string_view rest = string_rest(start);
    p = p_;
    plain = !escaped_;
    return rest;
  }

  [[gnu::always_inline]] Value string_value(const unsigned char*& p) {
    bool plain = false;
    const std::string_view s = string(p, plain);
    if (s.data() == nullptr) return failure();
    return string_of(s, plain);
  }
  static Value string_of(std::string_view s, bool plain) {
    Value out;
    out.set(Kind::string, s.size());
    out.data_.s = s.data();
    if (plain) out.meta_ |= Value::kPlainBit;
    return out;
  }

  // The rest of a string from its first byte above 0x7F, escape or end;
  // `escaped_` tells whether it held an escape.
  [[gnu::noinline]] std::string_view string_rest(const unsigned char* start) {
    escaped_ = false;
    if (!scan_plain()) return {};
    if (p_ == end_) return {};
    if (*p_ == '"') {
      // No escapes: the text itself holds the bytes.
      ++p_;
      return {reinterpret_cast<const char*>(start), static_cast<std::size_t>(p_ - 1 - start)};
    }
    escaped_ = true;
    ++breaks_;
    std::string& buf = scratch_;
    buf.assign(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p_ - start));
    for (;;) {
      if (p_ == end_) return {};
      unsigned char c = *p_;
      if (c == '"') {
        ++p_;
        break;
      }
      if (c < 0x20) return {};
      if (c == '\\') {
        if (!escape(buf)) return {};
        continue;
      }
      const unsigned char* run = p_;
      if (!scan_plain()) return {};
      buf.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
    }
    return arena_.copy(buf);
  }

  static bool digit(unsigned char c) { return c >= '0' && c <= '9'; }

  Value number() {
    const unsigned char* start = p_;
    bool negative = false;
    if (*p_ == '-') {
      negative = true;
      ++p_;
    }
    const unsigned char* int_start = p_;
    if (p_ == end_ || !digit(*p_)) return failure();
    // The digits' value, exact while there are at most 19 of them.
    uint64_t magnitude = 0;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ < end_ && digit(*p_)) magnitude = magnitude * 10 + static_cast<uint64_t>(*p_++ - '0');
    }
    const unsigned char* int_end = p_;
    const unsigned char* frac_start = nullptr;
    const unsigned char* frac_end = nullptr;
    bool integer = true;
    if (p_ < end_ && *p_ == '.') {
      integer = false;
      ++p_;
      frac_start = p_;
      if (p_ == end_ || !digit(*p_)) return failure();
      while (p_ < end_ && digit(*p_)) ++p_;
      frac_end = p_;
    }
    int64_t exponent = 0;
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      bool exp_negative = false;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) {
        exp_negative = *p_ == '-';
        ++p_;
      }
      if (p_ == end_ || !digit(*p_)) return failure();
      while (p_ < end_ && digit(*p_)) {
        // Saturate: any exponent this large already decides over- or underflow.
        if (exponent < 100000000) exponent = exponent * 10 + (*p_ - '0');
        ++p_;
      }
      if (exp_negative) exponent = -exponent;
    }
    const char* first = reinterpret_cast<const char*>(start);
    const char* last = reinterpret_cast<const char*>(p_);
    // Integers short enough to fit whatever their digits, the usual case.
    if (integer && int_end - int_start <= 18 && !(negative && magnitude == 0)) {
      Value out;
      if (negative) {
        out.set(Kind::signed_int);
        out.data_.i = -static_cast<int64_t>(magnitude);
      } else {
        out.set(Kind::unsigned_int);
        out.data_.u = magnitude;
      }
      return out;
    }
    if (integer && !(negative && int_end - int_start == 1 && *int_start == '0')) {
      if (negative) {
        int64_t i;
        auto [ptr, ec] = std::from_chars(first, last, i);
        if (ec == std::errc() && ptr == last) {
          return Value::signed_int(i);
        }
      } else {
        uint64_t u;
        auto [ptr, ec] = std::from_chars(first, last, u);
        if (ec == std::errc() && ptr == last) {
          return Value::unsigned_int(u);
        }
      }
    }
#if defined(__cpp_lib_to_chars) && !defined(ZORVANE_PORTABLE_DOUBLES)
    double d;
    auto [ptr, ec] = std::from_chars(first, last, d);
    if (ec == std::errc() && ptr == last && std::isfinite(d)) {
      ++breaks_;
      return Value::real(d);
    }
    if (ec != std::errc::result_out_of_range) return failure();
    // Out of range is either too large (fails) or too small (reads as zero).
    if (decimal_magnitude(int_start, int_end, frac_start, frac_end, exponent) > 0) return failure();
    ++breaks_;
    return Value::real(negative ? -0.0 : 0.0);
#else
    // No floating-point from_chars here: the token is already checked, so its
    // pieces go straight to our own reader.
    const auto piece = [](const unsigned char* b, const unsigned char* e) {
      return b == nullptr ? std::string_view()
                          : std::string_view(reinterpret_cast<const char*>(b), static_cast<std::size_t>(e - b));
    };
    const double d = decimal::nearest(negative, piece(int_start, int_end), piece(frac_start, frac_end), exponent);
    if (!std::isfinite(d)) return failure();
    ++breaks_;
    return Value::real(d);
#endif
  }

  // The power of ten of the leading significant digit, plus one.
  static int64_t decimal_magnitude(const unsigned char* ib, const unsigned char* ie, const unsigned char* fb,
                                   const unsigned char* fe, int64_t exponent) {
    while (ib < ie && *ib == '0') ++ib;
    if (ib < ie) return (ie - ib) + exponent;
    int64_t zeros = 0;
    while (fb && fb < fe && *fb == '0') {
      ++fb;
      ++zeros;
    }
    return exponent - zeros;
  }

  const bool shallow_;
  const unsigned char* p_;
  const unsigned char* end_;
  const unsigned char* const begin_;
  // The window of text to_special last scanned, and its special bytes.
  const unsigned char* window_;
  uint64_t window_bits_ = 0;
  uint64_t next_bits_ = 0;  // of the window after
  Arena& arena_;
  int max_depth_;
  Stack<Value>& values_;
  Stack<Member>& members_;
  std::string scratch_;
  // Counts what the writer would write otherwise (whitespace, escapes,
  // doubles): a container whose reading left it unchanged is copied whole.
  unsigned breaks_ = 0;
  bool escaped_ = false;  // whether the last string read past its first scan held an escape
};

std::optional<Value> parse(std::string_view text, Arena& arena, int max_depth, Tree tree) {
  Reader reader(text, arena, max_depth, tree);
  return reader.run();
}

}  // namespace zorvane::json
