// The library's own decimal reader, which reads doubles where the C++ library
// has no floating-point from_chars: the same bits as from_chars wherever both
// exist, on random and on hard texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "json/decimal.h"
#include "support/files.h"
#include "support/vectors.h"

namespace zorvane::json::decimal {
namespace {

// The reader's pieces of a valid number text.
double Nearest(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  const std::size_t e = std::min(text.find_first_of("eE"), text.size());
  const std::string_view mantissa = text.substr(0, e);
  int64_t exponent = 0;
  if (e < text.size()) {
    std::string_view digits = text.substr(e + 1);
    const bool exp_negative = digits.starts_with('-');
    if (digits.starts_with('+') || exp_negative) digits.remove_prefix(1);
    for (char c : digits) {
      if (exponent < 100000000) exponent = exponent * 10 + (c - '0');
    }
    if (exp_negative) exponent = -exponent;
  }
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::string_view fraction = point < mantissa.size() ? mantissa.substr(point + 1) : std::string_view();
  return nearest(negative, mantissa.substr(0, point), fraction, exponent);
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// An unsigned decimal in base 10^9, least significant first, for exact
// expansions of binary values.
struct Digits {
  static constexpr uint64_t kBase = 1000000000;
  std::vector<uint64_t> d;
  void Multiply(uint64_t factor) {  // factor below 2^31
    uint64_t carry = 0;
    for (uint64_t& x : d) {
      const uint64_t v = x * factor + carry;
      x = v % kBase;
      carry = v / kBase;
    }
    for (; carry != 0; carry /= kBase) d.push_back(carry % kBase);
  }
  std::string Text() const {
    std::string out = std::to_string(d.back());
    for (auto it = d.rbegin() + 1; it != d.rend(); ++it) {
      const std::string part = std::to_string(*it);
      out.append(9 - part.size(), '0').append(part);
    }
    return out;
  }
};

// The exact decimal of m * 2^twos as "digits e exponent" (m not zero).
std::string Exact(uint64_t m, int twos) {
  Digits digits;
  for (; m != 0; m /= Digits::kBase) digits.d.push_back(m % Digits::kBase);
  for (int i = 0; i < twos; i += 30) digits.Multiply(uint64_t{1} << std::min(30, twos - i));
  // m * 2^-k = m * 5^k * 10^-k, five to the 13th at a time.
  for (int i = 0; i < -twos; i += 13) {
    uint64_t five = 1;
    for (int j = 0; j < std::min(13, -twos - i); ++j) five *= 5;
    digits.Multiply(five);
  }
  return digits.Text() + "e" + std::to_string(std::min(twos, 0));
}

#if defined(__cpp_lib_to_chars)
// What the reader takes from from_chars: the value, infinity past the
// largest double, zero below the smallest.
double FromChars(const std::string& text) {
  double d = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  EXPECT_EQ(ptr, text.data() + text.size()) << text;
  if (ec != std::errc::result_out_of_range) return d;
  // Out of range: past the largest double when the leading digit is at or
  // beyond 10^308.
  const bool negative = text.starts_with('-');
  std::string_view t(text);
  if (negative) t.remove_prefix(1);
  const std::size_t e = std::min(t.find_first_of("eE"), t.size());
  const std::string_view mantissa = t.substr(0, e);
  int64_t exponent = 0;
  if (e < t.size()) {
    std::string_view digits = t.substr(e + 1);
    const bool exp_negative = digits.starts_with('-');
    if (digits.starts_with('+') || exp_negative) digits.remove_prefix(1);
    for (char c : digits) exponent = std::min<int64_t>(exponent * 10 + (c - '0'), 1000000000);
    if (exp_negative) exponent = -exponent;
  }
  const std::size_t first = mantissa.find_first_of("123456789");
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const auto order = first < point ? static_cast<int64_t>(point - first) : -static_cast<int64_t>(first - point - 1);
  const double magnitude = order + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -magnitude : magnitude;
}

void ExpectAgrees(const std::string& text) {
  const double want = FromChars(text);
  const double got = Nearest(text);
  ASSERT_TRUE(SameBits(got, want)) << text << ": from_chars " << want << ", ours " << got;
}

// Random decimal texts of every kind a document may hold.
class Texts {
 public:
  explicit Texts(uint64_t seed) : random_(seed) {}

  std::string Next() {
    switch (Below(8)) {
      case 0: return Plain(1 + Below(20), Between(-30, 30));
      case 1: return Plain(1 + Below(40), Between(-345, 330));
      case 2: return Plain(700 + Below(1200), Between(-1400, -700));  // long mantissas
      case 3: return Halfway(RandomDouble(), Below(3));
      case 4: return Halfway(Subnormal(), Below(3));
      case 5: return Halfway(NearMax(), Below(3));
      case 6: return Shortest(RandomDouble());
      default: return Shortest(Below(2) ? Subnormal() : NearMax());
    }
  }

 private:
  uint64_t Below(uint64_t n) { return random_() % n; }
  int Between(int lo, int hi) { return lo + static_cast<int>(Below(static_cast<uint64_t>(hi - lo + 1))); }
  std::string Sign() { return Below(2) ? "-" : ""; }

  std::string RandomDigits(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('0' + Below(10));
    // Runs of zeros and nines stress the rounding of cut digits.
    if (n > 3 && Below(3) == 0)
      std::fill(s.begin() + static_cast<long>(1 + Below(n / 2)), s.end() - 1, Below(2) ? '0' : '9');
    return s;
  }

  // Digits with a point somewhere (or none), and an exponent.
  std::string Plain(std::size_t n, int exponent) {
    std::string digits = RandomDigits(n);
    const std::size_t point = Below(n + 1);
    std::string out = Sign();
    std::string integer = digits.substr(0, point);
    if (integer.empty()) integer = "0";
    integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size() - 1));
    out += integer;
    if (point < n) out.append(".").append(digits, point);
    if (Below(4) != 0) out.append(Below(2) ? "e" : "E").append(std::to_string(exponent));
    return out;
  }

  double RandomDouble() {
    for (;;) {
      uint64_t bits = random_() & ~(uint64_t{1} << 63);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      if (std::isfinite(d)) return d;
    }
  }
  double Subnormal() {
    const uint64_t bits = random_() >> (12 + Below(52));
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  double NearMax() {
    double d = std::numeric_limits<double>::max();
    for (uint64_t i = Below(64); i > 0; --i) d = std::nextafter(d, 0.0);
    return d;
  }

  // The exact point halfway between d and the next double up, or a hair
  // below or above it.
  std::string Halfway(double d, uint64_t where) {
    int e = 0;
    const double fraction = std::frexp(d, &e);
    auto m = static_cast<uint64_t>(std::ldexp(fraction, 53));
    int twos = e - 53;
    if (twos < -1074) {
      m >>= -1074 - twos;
      twos = -1074;
    }
    std::string exact = Exact(2 * m + 1, twos - 1);
    const std::size_t e_at = exact.find('e');
    std::string digits = exact.substr(0, e_at);
    long exponent = std::stol(exact.substr(e_at + 1));
    if (where == 1) {
      digits += "0000000000000000000001";
      exponent -= 22;
    } else if (where == 2) {
      // Just below: one less in the last place, then nines.
      std::size_t i = digits.size();
      while (digits[--i] == '0') digits[i] = '9';
      --digits[i];
      digits += "9999999999999999999999";
      exponent -= 22;
      if (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
    }
    return Sign() + digits + "e" + std::to_string(exponent);
  }

  std::string Shortest(double d) {
    char buf[64];
    const auto [end, ec] = Below(2) ? std::to_chars(buf, buf + sizeof buf, d)
                                    : std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific, 16);
    std::string s(buf, end);
    // from_chars takes "inf" and "1e+5" forms a document may not hold.
    if (const std::size_t plus = s.find('+'); plus != std::string::npos) s.erase(plus, 1);
    return Sign() + s;
  }

  std::mt19937_64 random_;
};

TEST(JsonDecimal, AgreesWithFromCharsOnRandomTexts) {
  Texts texts(0x5eed);
  for (int i = 0; i < 40000 && !HasFailure(); ++i) ExpectAgrees(texts.Next());
}

TEST(JsonDecimal, AgreesWithFromCharsAtTheEdges) {
  // Halfway between the largest double and the next power of two: a tie that
  // goes up, past the largest.
  const std::string max_halfway = Exact((uint64_t{1} << 54) - 1, 970);
  const std::string max_digits = max_halfway.substr(0, max_halfway.find('e'));
  const std::vector<std::string> edges = {
      "0",
      "-0",
      "0.0",
      "-0.0",
      "0e0",
      "0e-400",
      "0e400",
      "1",
      "-1",
      "1.5",
      "0.1",
      "0.3",
      "1e22",
      "1e23",
      "9007199254740993",
      "9007199254740992.5",
      "9007199254740993.0000000000000000001",
      "123456789012345678901",
      "2.2250738585072011e-308",
      "2.2250738585072012e-308",
      "2.2250738585072014e-308",
      "4.9406564584124654e-324",
      "2.4703282292062327e-324",
      "2.4703282292062328e-324",
      "2.4703282292062329e-324",
      "5e-324",
      "1e-324",
      "3e-324",
      "1e-400",
      "-1e-400",
      "1.7976931348623157e308",
      "1.7976931348623158e308",
      "1.7976931348623159e308",
      "1e309",
      "-1e309",
      "1e400",
      max_halfway,
      "-" + max_halfway,
      max_digits + "0001e-4",
      max_digits.substr(0, max_digits.size() - 1) + "1",
      max_digits + "e-1",
      "0." + std::string(400, '0') + "1e400",
      std::string(400, '1') + "e-400",
      "1e99999999",
      "1e-99999999",
  };
  for (const std::string& text : edges) {
    SCOPED_TRACE(text);
    ExpectAgrees(text);
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the number that starts at `i`, or 0 where none does.
std::size_t NumberAt(const std::string& s, std::size_t i) {
  const std::size_t start = i;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    return i > from;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return 0;
  }
  if (i + 1 < s.size() && s[i] == '.' && IsDigit(s[i + 1])) {
    ++i;
    digits();
  }
  if (i + 1 < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    const std::size_t at = i++;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) i = at;
  }
  return i - start;
}

// Every number of the public JSON suite, wherever it stands in a file.
TEST(JsonDecimal, AgreesWithFromCharsOnThePublicSuite) {
  const std::string dir = std::string(ZORVANE_VECTORS_DIR) + "/json-test-suite/test_parsing";
  if (!test::is_folder(dir)) ZORVANE_SKIP_WITHOUT_VECTORS("JSON test suite not found at " << dir);
  int numbers = 0;
  for (const std::string& name : test::files_in(dir)) {
    std::ifstream in(test::join_path(dir, name), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    SCOPED_TRACE(name);
    for (std::size_t i = 0; i < bytes.size();) {
      const std::size_t length = NumberAt(bytes, i);
      if (length == 0) {
        ++i;
        continue;
      }
      ExpectAgrees(bytes.substr(i, length));
      ++numbers;
      i += length;
    }
  }
  EXPECT_GT(numbers, 100);
}
#endif

// Where no from_chars is at hand the exact expansions still pin the
// rounding: each double reads back from its own exact decimal, and the
// halfway points between neighbours go to the even one.
TEST(JsonDecimal, ExactExpansionsAndTiesToEven) {
  struct Row {
    uint64_t m;
    int twos;
    double expected;
  } rows[] = {
      {1, -1074, std::numeric_limits<double>::denorm_min()},
      {1, -1075, 0.0},                                            // halfway to the smallest: to zero
      {3, -1075, 2 * std::numeric_limits<double>::denorm_min()},  // halfway, odd below: up
      {(uint64_t{1} << 54) - 1, 970, std::numeric_limits<double>::infinity()},
      {(uint64_t{1} << 54) - 3, 970, std::nextafter(std::numeric_limits<double>::max(), 0.0)},  // even below
      {(uint64_t{1} << 53) + 1, 0, 9007199254740992.0},
      {(uint64_t{1} << 53) + 3, 0, 9007199254740996.0},
      {1, -1022, std::numeric_limits<double>::min()},
      {(uint64_t{1} << 53) - 1, -1075, std::numeric_limits<double>::min()},
  };
  for (const Row& row : rows) {
    const std::string text = Exact(row.m, row.twos);
    SCOPED_TRACE(text);
    EXPECT_TRUE(SameBits(Nearest(text), row.expected)) << Nearest(text);
    EXPECT_TRUE(SameBits(Nearest("-" + text), -row.expected)) << Nearest("-" + text);
  }
}

}  // namespace
}  // namespace zorvane::json::decimal
