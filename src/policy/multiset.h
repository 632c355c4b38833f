#pragma once
// Multiset inclusion of JSON lists in any order, by hashing each element once
// and matching equal hashes exactly.
//
// A container the reader kept the text of has no whitespace, escapes or
// doubles in it and its names in order, once each: that text is the one way
// its value can be written, so two kept containers are equal exactly when
// their texts are byte for byte.

#include <cstddef>
#include <cstdint>

#include "json/json.h"

namespace zorvane::policy {

// A hash that agrees with json::equal: equal values hash alike (1.0 and 1e0,
// 0.0 and -0.0, objects whatever order their members were written in), and
// the number kinds hash apart. Numbers are finite, as the reader gives them.
uint64_t hash_value(const json::Value& v);

// json::equal, with the strings, arrays and objects that lists hold
// compared in place rather than through the general order.
bool same(const json::Value& x, const json::Value& y);

// How many elements from a[i] on equal those from b[j] on, one for one, as
// one compare of the two lists' texts shows; 0 when either list has no kept
// text or the elements there do not say where their text is.
std::size_t same_run(const json::Value& a, std::size_t i, const json::Value& b, std::size_t j);

// True when every element of `a[0..na)` has an equal element of `b[0..nb)` of
// its own: an element `a` holds twice needs two in `b`.
bool includes(const json::Value* a, std::size_t na, const json::Value* b, std::size_t nb);

}  // namespace zorvane::policy
