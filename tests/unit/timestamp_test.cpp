/*
 * Checks the parser, the comparison and the UTC formatter of the timestamp library against tables
 * of inputs and expected results. Texts go through ParseExact, which gives the parser a buffer
 * without a spare byte, and MustParse builds on it for tests that need a value to carry on with.
 * The parsing tests look at the fields as written, before any shift to UTC, while the comparison
 * and formatting tests look at the instant those fields stand for. Negative years are built
 * directly as Timestamp aggregates.
 */
#include "timestamp/timestamp.h"

#include <gtest/gtest.h>

#include <compare>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace zorvane::timestamp {
namespace {

using namespace std::string_literals;

using Fields = std::tuple<int, int, int, int, int, int, uint32_t, int32_t>;

// Packs the fields into one tuple so that a single EXPECT_EQ covers all eight, the offset
// included. compare() could not stand in for it, because it calls 12:00+02:00 and 10:00Z equal.
Fields FieldsOf(const Timestamp& t) {
  return {t.year, t.month, t.day, t.hour, t.minute, t.second, t.nanosecond, t.offset_seconds};
}

// Parses from an exactly sized heap copy so ASan flags any read past the end.
std::optional<Timestamp> ParseExact(std::string_view text) {
  // The buffer has no terminating NUL, so a parser that runs on past size() leaves the allocation
  // at once instead of stopping at a zero byte.
  auto buffer = std::make_unique<char[]>(text.size());
  // An empty view may carry a null data pointer, which memcpy must not be given even for a length
  // of zero.
  if (!text.empty()) std::memcpy(buffer.get(), text.data(), text.size());
  return parse(std::string_view(buffer.get(), text.size()));
}

// Records a failure but lets the test go on: the ASSERT macros return without a value, so they
// cannot be used in a function that returns a Timestamp. After a failed parse the caller works
// with a default Timestamp, so a later mismatch in the same row may only be a consequence of the
// first.
Timestamp MustParse(std::string_view text) {
  const auto t = ParseExact(text);
  EXPECT_TRUE(t.has_value()) << "failed to parse: " << text;
  return t.value_or(Timestamp{});
}

// Makes odd bytes readable in a failure message: 0x20 to 0x7E stay, others become \x and two hex
// digits, so a newline shows as \x0a. A backslash in the input is kept as it is, so the result is
// meant for reading and not for turning back into bytes.
std::string Printable(std::string_view s) {
  std::string out;
  // As unsigned char, bytes from 0x80 up stay positive; where char is signed, c >> 4 would be
  // negative and index before kHex.
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      static const char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

// The expected tuples hold the written local time and the offset in seconds, not the time in UTC:
// -08:45 is -(8 * 3600 + 45 * 60) = -31500. Leap seconds are judged by their UTC time, so
// 00:59:60+01:00 on 1 January is accepted, being 23:59:60 UTC on 31 December.
TEST(TimestampParse, AcceptsValidForms) {
  struct Row {
    std::string text;
    Fields expected;
  };
  const std::vector<Row> rows = {
      {"2024-05-01T12:00:00Z", {2024, 5, 1, 12, 0, 0, 0, 0}},
      {"2024-05-01 12:00:00Z", {2024, 5, 1, 12, 0, 0, 0, 0}},
      {"2024-05-01t12:00:00z", {2024, 5, 1, 12, 0, 0, 0, 0}},
      {"2024-02-29T12:00:00Z", {2024, 2, 29, 12, 0, 0, 0, 0}},
      {"2000-02-29T00:00:00Z", {2000, 2, 29, 0, 0, 0, 0, 0}},
      {"0000-02-29T00:00:00Z", {0, 2, 29, 0, 0, 0, 0, 0}},
      {"0000-01-01T00:00:00Z", {0, 1, 1, 0, 0, 0, 0, 0}},
      {"9999-12-31T23:59:59Z", {9999, 12, 31, 23, 59, 59, 0, 0}},
      // Fractions: short ones scale up, long ones truncate without rounding.
      {"2024-05-01T12:00:00.5Z", {2024, 5, 1, 12, 0, 0, 500000000, 0}},
      {"2024-05-01T12:00:00.000000001Z", {2024, 5, 1, 12, 0, 0, 1, 0}},
      {"2024-05-01T12:00:00.1234567891Z", {2024, 5, 1, 12, 0, 0, 123456789, 0}},
      {"2024-05-01T12:00:00.99999999999999Z", {2024, 5, 1, 12, 0, 0, 999999999, 0}},
      // Offsets.
      {"2024-05-01T12:00:00+23:59", {2024, 5, 1, 12, 0, 0, 0, 86340}},
      {"2024-05-01T12:00:00-23:59", {2024, 5, 1, 12, 0, 0, 0, -86340}},
      {"2024-05-01T12:00:00+05:30", {2024, 5, 1, 12, 0, 0, 0, 19800}},
      {"2024-05-01T12:00:00-00:00", {2024, 5, 1, 12, 0, 0, 0, 0}},
      {"2024-05-01T12:00:00.25-08:45", {2024, 5, 1, 12, 0, 0, 250000000, -31500}},
      // Leap seconds: kept as :59.999999999 with the written date and offset.
      {"2016-12-31T23:59:60Z", {2016, 12, 31, 23, 59, 59, 999999999, 0}},
      {"2016-06-30T23:59:60Z", {2016, 6, 30, 23, 59, 59, 999999999, 0}},
      {"2016-12-31T23:59:60.5Z", {2016, 12, 31, 23, 59, 59, 999999999, 0}},
      {"2017-01-01T00:59:60+01:00", {2017, 1, 1, 0, 59, 59, 999999999, 3600}},
      {"2016-12-31T18:29:60-05:30", {2016, 12, 31, 18, 29, 59, 999999999, -19800}},
      // UTC date here is 31 Dec of year -1, still a month's last day.
      {"0000-01-01T00:59:60+01:00", {0, 1, 1, 0, 59, 59, 999999999, 3600}},
  };
  for (const Row& row : rows) {
    const auto t = ParseExact(row.text);
    // Ends the test on a failed parse, because the next line dereferences t.
    ASSERT_TRUE(t.has_value()) << row.text;
    EXPECT_EQ(FieldsOf(*t), row.expected) << row.text;
  }
}

// The calendar rows pin the century rule: 1900 has no 29 February, while 2000, divisible by 400,
// is accepted above. 2016-12-31T23:59:60+01:00 is refused although its local time looks right,
// since it is 22:59:60 in UTC.
TEST(TimestampParse, RejectsMalformedInput) {
  // Texts with an inner NUL need the s suffix: a plain literal would be cut at the first NUL, and
  // "...00Z\0" would become a valid timestamp. The literals after \xa9 and \xa1 are split because
  // a hex escape would otherwise swallow the digits that follow.
  const std::vector<std::string> rows = {
      // Calendar.
      "2023-02-29T12:00:00Z",
      "1900-02-29T12:00:00Z",
      "2024-04-31T00:00:00Z",
      "2024-13-01T00:00:00Z",
      "2024-00-10T00:00:00Z",
      "2024-05-00T00:00:00Z",
      "2024-05-32T00:00:00Z",
      // Date shape.
      "24-05-01T12:00:00Z",
      "2024-5-01T12:00:00Z",
      "2024/05/01T12:00:00Z",
      "+2024-05-01T12:00:00Z",
      "20240501T120000Z",
      "2024-05-01",
      "2024-05-01T",
      // Time range and shape.
      "2024-05-01T24:00:00Z",
      "2024-05-01T12:60:00Z",
      "2024-05-01T12:00:61Z",
      "2024-05-01T12:00Z",
      "2024-05-01T12:00:0Z",
      "2024-05-01T1:00:00Z",
      "2024-05-01T12.00.00Z",
      // Fraction.
      "2024-05-01T12:00:00.Z",
      "2024-05-01T12:00:00.",
      "2024-05-01T12:00:00,5Z",
      "2024-05-01T12:00:00.1234567891aZ",
      "2024-05-01T12:00:00..5Z",
      // Offset.
      "2024-05-01T12:00:00",
      "2024-05-01T12:00:00+0100",
      "2024-05-01T12:00:00+24:00",
      "2024-05-01T12:00:00+01:60",
      "2024-05-01T12:00:00+1:00",
      "2024-05-01T12:00:00+01",
      "2024-05-01T12:00:00+",
      "2024-05-01T12:00:00 +01:00",
      "2024-05-01T12:00:00UTC",
      "2024-05-01T12:00:00ZZ",
      "2024-05-01T12:00:00+01:00Z",
      "2024-05-01T12:00:00Z+01:00",
      // Leap seconds anywhere but the last UTC second of a month.
      "2016-12-30T23:59:60Z",
      "2016-12-31T23:58:60Z",
      "2016-12-31T22:59:60Z",
      "2016-12-31T23:59:60+01:00",
      "2017-01-01T00:00:60Z",
      "2016-12-31T23:59:60.Z",
      // Surroundings and bytes.
      "2024-05-01T12:00:00Z ",
      "2024-05-01T12:00:00Z\n",
      " 2024-05-01T12:00:00Z",
      // Two-byte "é" as separator; a non-ASCII digit in the hour.
      "2024-05-01\xc3\xa9"
      "12:00:00Z",
      "2024-05-01T\xd9\xa1"
      "2:00:00Z",
      "2024-05-01T12:00:00Z\0"s,
      "2024-05-01T12:00:00\0Z"s,
      "2024\0-05-01T12:00:00Z"s,
      ""s,
      "\0"s,
      "Z",
      "garbage",
      std::string(1000, '9'),
      std::string(100000, 'x'),
      "2024-05-01T12:00:00." + std::string(100000, '1'),
  };
  for (const std::string& text : rows) {
    EXPECT_FALSE(ParseExact(text).has_value()) << Printable(text);
  }
}

// Every ASCII byte works as the separator and changes nothing else; every
// non-ASCII byte is refused.
TEST(TimestampParse, SeparatorIsAnyAsciiByte) {
  const Fields expected{2024, 5, 1, 12, 0, 0, 0, 0};
  for (int b = 0; b < 256; ++b) {
    std::string text = "2024-05-01T12:00:00Z";
    // Index 10 is the byte right after the ten characters of the date. Writing into a std::string
    // lets b = 0 be tested like the others, as the length does not depend on a NUL.
    text[10] = static_cast<char>(b);
    const auto t = ParseExact(text);
    if (b < 0x80) {
      ASSERT_TRUE(t.has_value()) << "byte " << b;
      EXPECT_EQ(FieldsOf(*t), expected) << "byte " << b;
    } else {
      EXPECT_FALSE(t.has_value()) << "byte " << b;
    }
  }
}

// No proper prefix of a full timestamp is itself valid, and none is read
// beyond its end.
TEST(TimestampParse, EveryTruncationFails) {
  // The first text has twelve fraction digits, so some cuts fall among the digits beyond the
  // ninth, which do not change the value; the second takes the leap second path. Cuts start at n =
  // 0, the empty text, and end one byte short of the whole.
  for (const std::string_view full : {"2024-05-01T12:00:00.123456789123+01:00", "2016-12-31T23:59:60.5Z"}) {
    ASSERT_TRUE(ParseExact(full).has_value()) << full;
    for (size_t n = 0; n < full.size(); ++n) {
      EXPECT_FALSE(ParseExact(full.substr(0, n)).has_value()) << full.substr(0, n);
    }
  }
}

TEST(TimestampCompare, OrdersByInstant) {
  struct Row {
    std::string a, b;
    std::strong_ordering expected;
  };
  const std::vector<Row> rows = {
      {"2024-05-01T12:00:00+02:00", "2024-05-01T10:00:00Z", std::strong_ordering::equal},
      {"2024-05-01T12:00:00.000000001Z", "2024-05-01T12:00:00Z", std::strong_ordering::greater},
      {"2024-05-01T00:30:00+01:00", "2024-04-30T23:30:00Z", std::strong_ordering::equal},
      {"2024-05-01T00:30:00+01:00", "2024-04-30T23:00:00-00:30", std::strong_ordering::equal},
      // The earlier wall time can be the later instant.
      {"2024-05-01T10:00:00-05:00", "2024-05-01T12:00:00Z", std::strong_ordering::greater},
      {"2024-05-01T12:00:00.5+01:00", "2024-05-01T11:00:00.4Z", std::strong_ordering::greater},
      // Leap second sits just before the next day.
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:59.999999999Z", std::strong_ordering::equal},
      {"2016-12-31T23:59:60Z", "2017-01-01T00:00:00Z", std::strong_ordering::less},
      // UTC instants outside years 0..9999.
      {"0000-01-01T00:30:00+01:00", "0000-01-01T00:00:00Z", std::strong_ordering::less},
      {"9999-12-31T23:30:00-01:00", "9999-12-31T23:59:59.999999999Z", std::strong_ordering::greater},
      {"0000-01-01T00:00:00+23:59", "9999-12-31T23:59:59-23:59", std::strong_ordering::less},
  };
  for (const Row& row : rows) {
    const Timestamp a = MustParse(row.a);
    const Timestamp b = MustParse(row.b);
    EXPECT_EQ(compare(a, b), row.expected) << row.a << " vs " << row.b;
    // 0 <=> x reverses an ordering: greater becomes less, and equal stays equal. Swapping the
    // operands must give exactly that.
    EXPECT_EQ(compare(b, a), 0 <=> row.expected) << row.b << " vs " << row.a;
  }
}

TEST(TimestampCompare, HandlesFullYearRange) {
  // With an offset of +23:59 this instant lies 86340 seconds before early, so in UTC it falls in
  // year -10000. In the same way latest lies 86340 seconds after late, in year 10000.
  const Timestamp earliest{-9999, 1, 1, 0, 0, 0, 0, 86340};
  const Timestamp early{-9999, 1, 1, 0, 0, 0, 0, 0};
  const Timestamp year0 = MustParse("0000-01-01T00:00:00Z");
  const Timestamp late{9999, 12, 31, 23, 59, 59, 999999999, 0};
  const Timestamp latest{9999, 12, 31, 23, 59, 59, 999999999, -86340};
  const std::vector<Timestamp> ascending = {earliest, early, year0, late, latest};
  // The list is strictly ascending, so comparing two positions gives the ordering expected of the
  // values, with equality only where i == j. All 25 pairs are tried, both directions included.
  for (size_t i = 0; i < ascending.size(); ++i) {
    for (size_t j = 0; j < ascending.size(); ++j) {
      EXPECT_EQ(compare(ascending[i], ascending[j]), i <=> j) << i << "," << j;
    }
  }
  // Same instant reached across a year boundary below year 0.
  const Timestamp a{-1, 12, 31, 23, 0, 0, 0, 0};
  // Midnight at +01:00 is 23:00 UTC on the day before, which is 31 December of year -1, the same
  // instant as a. Year 0 exists here and follows -1 directly.
  const Timestamp b{0, 1, 1, 0, 0, 0, 0, 3600};
  EXPECT_EQ(compare(a, b), std::strong_ordering::equal);
}

// The fraction is cut and never rounded, so 12:00:00.999999999Z prints as 12:00:00Z, and a leap
// second, held as :59.999999999, prints as :59. An empty expected text marks an instant whose UTC
// year is outside 0 to 9999: 0000-01-01T00:30:00+01:00 is 23:30 on the last day of year -1.
TEST(TimestampFormat, WritesUtc) {
  struct Row {
    std::string text, expected;
  };
  const std::vector<Row> rows = {
      {"2024-05-01T12:00:00Z", "2024-05-01T12:00:00Z"},
      {"2024-05-01T12:00:00.999+02:00", "2024-05-01T10:00:00Z"},
      {"2024-05-01T12:00:00.999999999Z", "2024-05-01T12:00:00Z"},
      {"2024-05-01 07:08:09z", "2024-05-01T07:08:09Z"},
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:59Z"},
      {"2017-01-01T00:59:60+01:00", "2016-12-31T23:59:59Z"},
      // Carries through day, month, year and leap day.
      {"2024-12-31T23:30:00-01:00", "2025-01-01T00:30:00Z"},
      {"2024-03-01T00:15:00+00:30", "2024-02-29T23:45:00Z"},
      {"2023-03-01T00:15:00+00:30", "2023-02-28T23:45:00Z"},
      {"0000-03-01T00:00:00+01:00", "0000-02-29T23:00:00Z"},
      {"0001-01-01T00:00:00+23:59", "0000-12-31T00:01:00Z"},
      // UTC year limits.
      {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
      {"0000-01-01T00:30:00+00:30", "0000-01-01T00:00:00Z"},
      {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
      {"0000-01-01T00:30:00+01:00", ""},
      {"9999-12-31T23:30:00-01:00", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(format(MustParse(row.text)), row.expected) << row.text;
  }
}

// The year limit applies to the UTC year and not to the year field: 23:00 on 31 December of year
// -1 at -01:00 is the first midnight of year 0 and is printed. The 1970 row has an offset of one
// second, finer than a text can give, and moves back to 23:59:59 of the day before.
TEST(TimestampFormat, ConvertsConstructedValues) {
  struct Row {
    Timestamp t;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {{-1, 12, 31, 23, 0, 0, 0, -3600}, "0000-01-01T00:00:00Z"},
      {{-1, 12, 31, 23, 59, 59, 999999999, 0}, ""},
      {{-9999, 1, 1, 0, 0, 0, 0, 0}, ""},
      {{9999, 12, 31, 0, 0, 0, 0, -86340}, "9999-12-31T23:59:00Z"},
      {{1970, 1, 1, 0, 0, 0, 0, 1}, "1969-12-31T23:59:59Z"},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(format(rows[i].t), rows[i].expected) << "row " << i;
  }
}

}  // namespace
}  // namespace zorvane::timestamp
