#include "json/decimal.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace zorvane::json::decimal {

namespace {

// Every point halfway between two neighbouring doubles has at most 767
// significant digits, so the first 768 digits, plus one more that is nonzero
// exactly when any later digit is, round as all the digits would.
constexpr int64_t kKeptDigits = 768;

// Decimal powers of the largest and smallest nonzero finite doubles: a
// number of at least 10^309 is past the largest, one below 10^-324 rounds
// to zero.
constexpr int64_t kMaxMagnitude = 309;
constexpr int64_t kMinMagnitude = -323;

// An unsigned integer of up to kLimbs 32-bit limbs, least significant first.
// The sizes below stay under 2,700 bits: 769 digits, or 5^1093 times a
// 54-bit mantissa, each shifted to meet the other.
class Big {
 public:
  static constexpr int kLimbs = 160;

  // Limbs from size_ up are never read before they are written, so neither
  // construction nor copies touch them.
  explicit Big(uint64_t v = 0) {
    limbs_[0] = static_cast<uint32_t>(v);
    limbs_[1] = static_cast<uint32_t>(v >> 32);
    size_ = limbs_[1] != 0 ? 2 : (limbs_[0] != 0 ? 1 : 0);
  }
  Big(const Big& other) : size_(other.size_) { std::copy_n(other.limbs_, size_, limbs_); }
  Big& operator=(const Big&) = delete;
  ~Big() = default;

  void multiply_add(uint32_t factor, uint32_t addend) {
    uint64_t carry = addend;
    for (int i = 0; i < size_; ++i) {
      const uint64_t product = uint64_t{limbs_[i]} * factor + carry;
      limbs_[i] = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) push(static_cast<uint32_t>(carry));
  }

  void multiply_pow5(int64_t k) {
    constexpr uint32_t kPow5_13 = 1220703125;  // 5^13, the largest power of five in 32 bits
    for (; k >= 13; k -= 13) multiply_add(kPow5_13, 0);
    uint32_t rest = 1;
    for (; k > 0; --k) rest *= 5;
    multiply_add(rest, 0);
  }

  void multiply(uint64_t factor) {
    if (factor >> 32 == 0) {
      multiply_add(static_cast<uint32_t>(factor), 0);
      return;
    }
    Big high = *this;
    high.multiply_add(static_cast<uint32_t>(factor >> 32), 0);
    high.shift_left(32);
    multiply_add(static_cast<uint32_t>(factor), 0);
    add(high);
  }

  void add(const Big& other) {
    uint64_t carry = 0;
    const int n = std::max(size_, other.size_);
    if (n + 1 > kLimbs) std::abort();
    for (int i = 0; i < n; ++i) {
      const uint64_t sum = uint64_t{i < size_ ? limbs_[i] : 0} + (i < other.size_ ? other.limbs_[i] : 0) + carry;
      limbs_[i] = static_cast<uint32_t>(sum);
      carry = sum >> 32;
    }
    size_ = n;
    if (carry != 0) push(static_cast<uint32_t>(carry));
  }

  void shift_left(int64_t bits) {
    if (size_ == 0 || bits == 0) return;
    const int words = static_cast<int>(bits / 32);
    const int rest = static_cast<int>(bits % 32);
    if (size_ + words + 1 > kLimbs) std::abort();
    limbs_[size_ + words] = 0;
    if (rest == 0) {
      for (int i = size_ - 1; i >= 0; --i) limbs_[i + words] = limbs_[i];
    } else {
      for (int i = size_ - 1; i >= 0; --i) {
        limbs_[i + words + 1] |= limbs_[i] >> (32 - rest);
        limbs_[i + words] = limbs_[i] << rest;
      }
    }
    for (int i = 0; i < words; ++i) limbs_[i] = 0;
    size_ += words + 1;
    trim();
  }

  int64_t bit_length() const { return size_ == 0 ? 0 : int64_t{size_ - 1} * 32 + std::bit_width(limbs_[size_ - 1]); }

  // The 64 leading bits (all of them when fewer), the rest cut off.
  uint64_t leading64() const {
    if (size_ <= 2) return size_ == 0 ? 0 : (size_ == 1 ? limbs_[0] : (uint64_t{limbs_[1]} << 32) | limbs_[0]);
    const int zeros = std::countl_zero(limbs_[size_ - 1]);
    const uint64_t top = (uint64_t{limbs_[size_ - 1]} << 32) | limbs_[size_ - 2];
    return zeros == 0 ? top : (top << zeros) | (limbs_[size_ - 3] >> (32 - zeros));
  }

  friend int compare(const Big& a, const Big& b) {
    if (a.size_ != b.size_) return a.size_ < b.size_ ? -1 : 1;
    for (int i = a.size_ - 1; i >= 0; --i) {
      if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
    }
    return 0;
  }

 private:
  void push(uint32_t limb) {
    if (size_ == kLimbs) std::abort();
    limbs_[size_++] = limb;
  }
  void trim() {
    while (size_ > 0 && limbs_[size_ - 1] == 0) --size_;
  }

  uint32_t limbs_[kLimbs];
  int size_ = 0;
};

// A finite non-negative double as mantissa times a power of two: M below 2^53
// and e from -1074 to 971, with M at least 2^52 unless e is -1074.
struct Binary {
  uint64_t mantissa;
  int exponent;
};

constexpr uint64_t kHidden = uint64_t{1} << 52;
constexpr int kMinExponent = -1074;
constexpr int kMaxExponent = 971;

Binary binary_of(double x) {
  if (x == 0) return {0, kMinExponent};
  int e = 0;
  const double fraction = std::frexp(x, &e);
  Binary b{static_cast<uint64_t>(std::ldexp(fraction, 53)), e - 53};
  if (b.exponent < kMinExponent) {
    b.mantissa >>= kMinExponent - b.exponent;
    b.exponent = kMinExponent;
  }
  return b;
}

double double_of(Binary b) { return std::ldexp(static_cast<double>(b.mantissa), b.exponent); }

// False past the largest double.
bool step_up(Binary& b) {
  if (++b.mantissa == 2 * kHidden) {
    if (b.exponent == kMaxExponent) return false;
    b.mantissa = kHidden;
    ++b.exponent;
  }
  return true;
}

void step_down(Binary& b) {
  if (b.mantissa == kHidden && b.exponent > kMinExponent) {
    b.mantissa = 2 * kHidden - 1;
    --b.exponent;
  } else {
    --b.mantissa;
  }
}

// The number as digits times a power of ten, with the powers of two and
// five of that power apart, so it compares exactly with any halfway point
// between two doubles.
class Exact {
 public:
  Exact(const Big& digits, int64_t exponent10) : scaled_(digits), fives_(1), exponent10_(exponent10) {
    if (exponent10 > 0) scaled_.multiply_pow5(exponent10);
    if (exponent10 < 0) fives_.multiply_pow5(-exponent10);
  }

  // The sign of the number minus (2M+1) * 2^(e-1), the point halfway
  // between b and the next double up.
  int versus_halfway(Binary b) const {
    Big value = scaled_;
    Big halfway = fives_;
    halfway.multiply(2 * b.mantissa + 1);
    const int64_t twos = exponent10_ - (int64_t{b.exponent} - 1);
    if (twos > 0) {
      value.shift_left(twos);
    } else {
      halfway.shift_left(-twos);
    }
    return compare(value, halfway);
  }

  // Within a few units in the last place: the leading bits of each side.
  double estimate() const {
    const int64_t shift = std::max<int64_t>(scaled_.bit_length() - 64, 0);
    const int64_t five_shift = std::max<int64_t>(fives_.bit_length() - 64, 0);
    const double x = static_cast<double>(scaled_.leading64()) / static_cast<double>(fives_.leading64());
    // Far beyond the double range the estimate is only the nearest end.
    const int64_t twos = std::clamp<int64_t>(shift - five_shift + exponent10_, -2200, 2200);
    const double estimate = std::ldexp(x, static_cast<int>(twos));
    return std::isinf(estimate) ? std::numeric_limits<double>::max() : estimate;
  }

 private:
  Big scaled_;  // the digits, times 5^exponent10 when that is positive
  Big fives_;   // 5^-exponent10 when that is positive, else 1
  int64_t exponent10_;
};

// Up while the number lies past the halfway point above, down while it lies
// before the one below; a tie goes to the even mantissa.
double correct(const Exact& number, double estimate) {
  Binary b = binary_of(estimate);
  for (;;) {
    const int side = number.versus_halfway(b);
    if (side < 0 || (side == 0 && b.mantissa % 2 == 0)) break;
    if (!step_up(b)) return std::numeric_limits<double>::infinity();
  }
  while (b.mantissa != 0) {
    Binary below = b;
    step_down(below);
    const int side = number.versus_halfway(below);
    if (side > 0 || (side == 0 && b.mantissa % 2 == 0)) break;
    b = below;
  }
  return double_of(b);
}

// Powers of ten that doubles hold exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int64_t kMaxExactPower = 22;
constexpr uint64_t kMaxExactMantissa = uint64_t{1} << 53;

// One rounding of two exact operands is the correctly rounded product or
// quotient, where the arithmetic is done in double precision itself.
bool exact_fast(uint64_t digits, int64_t exponent10, double& out) {
  if (FLT_EVAL_METHOD != 0 || digits > kMaxExactMantissa) return false;
  // Shift powers beyond the table into the digits while they stay exact.
  while (exponent10 > kMaxExactPower && digits <= kMaxExactMantissa / 10) {
    digits *= 10;
    --exponent10;
  }
  if (exponent10 < -kMaxExactPower || exponent10 > kMaxExactPower) return false;
  const double d = static_cast<double>(digits);
  out = exponent10 < 0 ? d / kExactPowers[-exponent10] : d * kExactPowers[exponent10];
  return true;
}

double magnitude(std::string_view integer, std::string_view fraction, int64_t exponent) {
  const auto digit_count = static_cast<int64_t>(integer.size() + fraction.size());
  const auto digit_at = [&](int64_t i) {
    const auto n = static_cast<int64_t>(integer.size());
    return i < n ? integer[static_cast<std::size_t>(i)] : fraction[static_cast<std::size_t>(i - n)];
  };
  int64_t first = 0;
  while (first < digit_count && digit_at(first) == '0') ++first;
  if (first == digit_count) return 0;
  // The value is below 10^magnitude and at least a tenth of that.
  const int64_t exponent10_of_last = exponent - static_cast<int64_t>(fraction.size());
  const int64_t order = digit_count - first + exponent10_of_last;
  if (order > kMaxMagnitude) return std::numeric_limits<double>::infinity();
  if (order < kMinMagnitude) return 0;

  const int64_t kept = std::min(digit_count - first, kKeptDigits);
  Big digits;
  uint64_t small = 0;
  uint32_t chunk = 0;
  int chunk_digits = 0;
  for (int64_t i = first; i < first + kept; ++i) {
    const auto d = static_cast<uint32_t>(digit_at(i) - '0');
    small = small * 10 + d;
    chunk = chunk * 10 + d;
    if (++chunk_digits == 9) {
      digits.multiply_add(1000000000, chunk);
      chunk = 0;
      chunk_digits = 0;
    }
  }
  uint32_t scale = 1;
  for (int i = 0; i < chunk_digits; ++i) scale *= 10;
  digits.multiply_add(scale, chunk);
  int64_t exponent10 = exponent10_of_last + (digit_count - first - kept);
  bool cut = false;
  for (int64_t i = first + kept; i < digit_count && !cut; ++i) cut = digit_at(i) != '0';
  if (cut) {
    digits.multiply_add(10, 1);
    --exponent10;
  }

  double out = 0;
  if (!cut && kept <= 19 && exact_fast(small, exponent10, out)) return out;
  const Exact number(digits, exponent10);
  return correct(number, number.estimate());
}

}  // namespace

double nearest(bool negative, std::string_view integer, std::string_view fraction, int64_t exponent) noexcept {
  const double m = magnitude(integer, fraction, exponent);
  return negative ? -m : m;
}

}  // namespace zorvane::json::decimal
