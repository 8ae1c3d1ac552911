/*
 * Trims blanks and tabs, takes one optional sign, then accumulates decimal digits, writing the
 * caller's value only once the text has passed both the integer and the range test.
 */
#include "match/Settings.h"

#include <cstdint>

namespace kolvane {

FieldFault ParseSettingsField(std::string_view text, IntRange range, int& value) {
  auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
  std::size_t begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  std::string_view digits = text.substr(begin, end - begin);

  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // Catches empty text, blanks alone and a lone sign; "+-5" passes here and fails at its second
  // sign.
  if (digits.empty()) return kFieldNotInteger;

  // Saturate instead of overflowing: a huge number is an integer, just out of range.
  int64_t magnitude = 0;
  for (char ch : digits) {
    if (ch < '0' || ch > '9') return kFieldNotInteger;
    // From 2^40 on, digits are still checked but no longer added, so the magnitude stays far below
    // the int64_t limit.
    if (magnitude < INT64_C(1) << 40) magnitude = magnitude * 10 + (ch - '0');
  }
  const int64_t parsed = negative ? -magnitude : magnitude;
  if (parsed < range.lo || parsed > range.hi) return kFieldOutOfRange;
  value = static_cast<int>(parsed);
  return kFieldOk;
}

}  // namespace kolvane
