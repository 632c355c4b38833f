#include "timestamp/timestamp.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace zorvane::timestamp {
namespace {

namespace chr = std::chrono;

// Every count is whole seconds in 64 bits. Sums of hours and minutes would be
// counted in `long`, which some C++ libraries keep at 32 bits on 32-bit
// targets; minutes since 1970 pass 2^31 in the year 6053.
using Seconds = chr::duration<int64_t>;
using UtcTime = chr::time_point<chr::system_clock, Seconds>;
static_assert(sizeof(Seconds::rep) == 8 && sizeof(UtcTime::rep) == 8);

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `count` ASCII digits at `pos`; bounds are checked first so a
// short input is never read past its end.
bool ReadDigits(std::string_view text, size_t pos, size_t count, int& out) {
  if (pos > text.size() || text.size() - pos < count) return false;
  int value = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = text[pos + i];
    if (!IsDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  out = value;
  return true;
}

bool Expect(std::string_view text, size_t pos, char c) { return pos < text.size() && text[pos] == c; }

// The instant as whole seconds since the epoch. 64-bit counts keep every
// documented year/offset combination exact, including UTC years below 0.
UtcTime UtcSeconds(int32_t year, unsigned month, unsigned day, int hour, int minute, int second, int32_t offset) {
  const chr::sys_days date{chr::year{year} / chr::month{month} / chr::day{day}};
  const int64_t time_of_day = int64_t{hour} * 3600 + int64_t{minute} * 60 + second - offset;
  return UtcTime{chr::duration_cast<Seconds>(date.time_since_epoch())} + Seconds{time_of_day};
}

UtcTime UtcSeconds(const Timestamp& t) {
  return UtcSeconds(t.year, t.month, t.day, t.hour, t.minute, t.second, t.offset_seconds);
}

// True when `utc` is 23:59:59 on the last day of its month, i.e. the one
// second a leap second may follow.
bool PrecedesLeapSecond(UtcTime utc) {
  const chr::sys_days day = chr::floor<chr::days>(utc);
  if (utc - day != Seconds{23 * 3600 + 59 * 60 + 59}) return false;
  return chr::year_month_day{day + chr::days{1}}.day() == chr::day{1};
}

void PutDigits(std::string& out, size_t pos, size_t width, unsigned value) {
  for (size_t i = width; i > 0; --i) {
    out[pos + i - 1] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

std::optional<Timestamp> parse(std::string_view text) noexcept {
  int year = 0, month = 0, day = 0;
  if (!ReadDigits(text, 0, 4, year) || !Expect(text, 4, '-') || !ReadDigits(text, 5, 2, month) ||
      !Expect(text, 7, '-') || !ReadDigits(text, 8, 2, day)) {
    return std::nullopt;
  }
  const chr::year_month_day date{chr::year{year}, chr::month{static_cast<unsigned>(month)},
                                 chr::day{static_cast<unsigned>(day)}};
  if (!date.ok()) return std::nullopt;

  // Any ASCII byte separates date and time; a non-ASCII lead byte would mean
  // a multi-byte character, which shifts every later field.
  if (text.size() <= 10 || static_cast<unsigned char>(text[10]) >= 0x80) {
    return std::nullopt;
  }

  int hour = 0, minute = 0, second = 0;
  if (!ReadDigits(text, 11, 2, hour) || !Expect(text, 13, ':') || !ReadDigits(text, 14, 2, minute) ||
      !Expect(text, 16, ':') || !ReadDigits(text, 17, 2, second)) {
    return std::nullopt;
  }
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;

  size_t pos = 19;
  uint32_t nanosecond = 0;
  if (Expect(text, pos, '.')) {
    const size_t first = ++pos;
    while (pos < text.size() && IsDigit(text[pos])) {
      // Digits past the ninth are validated but truncated away.
      if (pos - first < 9) {
        nanosecond = nanosecond * 10 + static_cast<uint32_t>(text[pos] - '0');
      }
      ++pos;
    }
    if (pos == first) return std::nullopt;
    for (size_t n = pos - first; n < 9; ++n) nanosecond *= 10;
  }

  const std::string_view zone = text.substr(pos);
  int32_t offset = 0;
  if (zone != "Z" && zone != "z") {
    int offset_hours = 0, offset_minutes = 0;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || !ReadDigits(zone, 1, 2, offset_hours) ||
        !Expect(zone, 3, ':') || !ReadDigits(zone, 4, 2, offset_minutes) || offset_hours > 23 || offset_minutes > 59) {
      return std::nullopt;
    }
    offset = offset_hours * 3600 + offset_minutes * 60;
    if (zone[0] == '-') offset = -offset;
  }

  if (second == 60) {
    // Offsets are whole minutes, so :60 stays :60 in UTC; only the UTC
    // hour, minute and date decide whether a leap second is possible here.
    if (!PrecedesLeapSecond(
            UtcSeconds(year, static_cast<unsigned>(month), static_cast<unsigned>(day), hour, minute, 59, offset))) {
      return std::nullopt;
    }
    second = 59;
    nanosecond = 999'999'999;
  }

  return Timestamp{year,
                   static_cast<uint8_t>(month),
                   static_cast<uint8_t>(day),
                   static_cast<uint8_t>(hour),
                   static_cast<uint8_t>(minute),
                   static_cast<uint8_t>(second),
                   nanosecond,
                   offset};
}

std::strong_ordering compare(const Timestamp& a, const Timestamp& b) noexcept {
  const auto a_seconds = UtcSeconds(a).time_since_epoch().count();
  const auto b_seconds = UtcSeconds(b).time_since_epoch().count();
  if (a_seconds != b_seconds) return a_seconds <=> b_seconds;
  return a.nanosecond <=> b.nanosecond;
}

std::string format(const Timestamp& t) {
  const UtcTime utc = UtcSeconds(t);
  // floor, not truncation: instants before the epoch still land on the
  // right day with a non-negative time of day.
  const chr::sys_days day = chr::floor<chr::days>(utc);
  const chr::year_month_day date{day};
  const int year = static_cast<int>(date.year());
  if (year < 0 || year > 9999) return "";
  const chr::hh_mm_ss<Seconds> time{utc - day};

  std::string out = "0000-00-00T00:00:00Z";
  PutDigits(out, 0, 4, static_cast<unsigned>(year));
  PutDigits(out, 5, 2, static_cast<unsigned>(date.month()));
  PutDigits(out, 8, 2, static_cast<unsigned>(date.day()));
  PutDigits(out, 11, 2, static_cast<unsigned>(time.hours().count()));
  PutDigits(out, 14, 2, static_cast<unsigned>(time.minutes().count()));
  PutDigits(out, 17, 2, static_cast<unsigned>(time.seconds().count()));
  return out;
}

}  // namespace zorvane::timestamp
