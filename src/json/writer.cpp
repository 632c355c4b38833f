#include <charconv>
#include <cstring>
#include <string>

#include "json/json.h"
#include "json/scan.h"

namespace zorvane::json {

namespace {

const unsigned char* bytes(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

template <class Out>
void write_string(std::string_view s, Out& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const char* p = s.data();
  const char* end = p + s.size();
  const char* run = p;
  for (;;) {
    p += scan::Best::to_escape(bytes(p), bytes(end));
    if (p == end) break;
    unsigned char c = static_cast<unsigned char>(*p);
    out.append(run, static_cast<std::size_t>(p - run));
    run = ++p;
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default: {
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(esc, 6);
      }
    }
  }
  out.append(run, static_cast<std::size_t>(end - run));
  out.push_back('"');
}

// Digits of a decimal text, without sign, point, exponent or the zeros that
// only place the point.
std::size_t significant_digits(std::string_view text) {
  const std::size_t exp = text.find('e');
  std::string_view mantissa = text.substr(0, exp);
  std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return 1;
  std::size_t last = mantissa.find_last_of("123456789");
  std::size_t n = last - first + 1;
  if (mantissa.substr(first, n).find('.') != std::string_view::npos) --n;
  return n;
}

template <class Out>
void write_real(double d, Out& out) {
  // The shortest round-trip form picks plain or exponent notation by length
  // alone; a whole number past 2^53 then comes out with every digit of its
  // exact value, more than it needs. The exponent form always carries the
  // fewest digits, so it wins when the plain one has more.
  char plain[32];
  auto [plain_end, plain_ec] = std::to_chars(plain, plain + sizeof plain, d);
  (void)plain_ec;
  std::string_view text(plain, static_cast<std::size_t>(plain_end - plain));
  const bool whole = text.find_first_of(".e") == std::string_view::npos;
  char sci[32];
  // Fewer than sixteen significant digits of a whole number are all needed.
  if (whole && significant_digits(text) > 15) {
    auto [sci_end, sci_ec] = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
    (void)sci_ec;
    const std::string_view exponent_form(sci, static_cast<std::size_t>(sci_end - sci));
    if (significant_digits(text) > significant_digits(exponent_form)) {
      out.append(exponent_form);
      return;
    }
  }
  out.append(text);
  // A double must read back as a double, so never write an integer literal.
  if (whole) out.append(".0");
}

template <class T, class Out>
void write_integer(T v, Out& out) {
  char buf[24];
  auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;
  out.append(buf, static_cast<std::size_t>(ptr - buf));
}

template <class Out>
void write_value(const Value& v, Out& out) {
  switch (v.kind()) {
    case Kind::null: out.append("null"); return;
    case Kind::boolean: out.append(v.as_bool() ? "true" : "false"); return;
    case Kind::unsigned_int: write_integer(v.as_unsigned(), out); return;
    case Kind::signed_int: write_integer(v.as_signed(), out); return;
    case Kind::real: write_real(v.as_real(), out); return;
    case Kind::string:
      if (v.known_plain()) {
        out.push_back('"');
        out.append(v.as_string());
        out.push_back('"');
      } else {
        write_string(v.as_string(), out);
      }
      return;
    case Kind::array: {
      if (v.has_source()) {
        out.append(v.source());
        return;
      }
      out.push_back('[');
      bool first = true;
      for (const Value& item : v) {
        if (!first) out.push_back(',');
        first = false;
        write_value(item, out);
      }
      out.push_back(']');
      return;
    }
    case Kind::object: {
      if (v.has_source()) {
        out.append(v.source());
        return;
      }
      out.push_back('{');
      bool first = true;
      for (const Member& m : v.members()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(m.name, out);
        out.push_back(':');
        write_value(m.value, out);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

void write(const Value& v, std::string& out) { write_value(v, out); }
void write(const Value& v, Buffer& out) { write_value(v, out); }

std::string write(const Value& v) {
  std::string out;
  write(v, out);
  return out;
}

}  // namespace zorvane::json
