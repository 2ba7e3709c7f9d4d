/*
 * Byte-level text helpers. Every function works on single chars, so bytes above 127 are neither
 * trimmed nor case-folded and compare by value. ParseDecimal builds its value in unsigned 64-bit
 * against a limit that depends on the sign, which lets the most negative int64 be read without
 * overflow.
 */
#include "app/common/text_utils.h"

#include <limits>

namespace kzb::app {

namespace {

bool IsTrimmed(char c) {
  // The cast keeps bytes above 127 from turning negative and being taken for blanks; every byte
  // from 0 to 32 counts as trimmable.
  return static_cast<unsigned char>(c) <= 32;
}

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string Trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsTrimmed(text[begin])) ++begin;
  while (end > begin && IsTrimmed(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

bool IsBlank(std::string_view text) {
  for (char c : text) {
    if (!IsTrimmed(c)) return false;
  }
  return true;
}

int CompareTextNoCase(std::string_view a, std::string_view b) {
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    auto ca = static_cast<unsigned char>(LowerAscii(a[i]));
    auto cb = static_cast<unsigned char>(LowerAscii(b[i]));
    // Both sides are compared as unsigned, so bytes above 127 sort after all ASCII.
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool SameTextNoCase(std::string_view a, std::string_view b) {
  // The size check comes first, so texts of unequal length are rejected without scanning.
  return a.size() == b.size() && CompareTextNoCase(a, b) == 0;
}

std::optional<std::int64_t> ParseDecimal(std::string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // An empty text or a lone sign gives nullopt.
  if (i == text.size()) return std::nullopt;
  std::uint64_t value = 0;
  const std::uint64_t limit = negative ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
                                       : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    auto digit = static_cast<std::uint64_t>(c - '0');
    // Overflow is checked before multiplying. For "+" the limit is 9223372036854775807: with value
    // 922337203685477580 and digit 8, (limit-8)/10 is 922337203685477579, so the 8 is rejected.
    // For "-" the limit is one higher, and the same digit passes.
    if (value > (limit - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (negative) {
    // A value equal to the negative limit is 2^63, which int64 cannot hold before negation, so the
    // minimum is returned directly.
    if (value == limit) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(value);
  }
  return static_cast<std::int64_t>(value);
}

std::string CarriageReturnsToNewlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else if (i + 1 == text.size() || text[i + 1] != '\n') {
      out += '\n';
    }
  }
  return out;
}

std::string OneLine(std::string_view text) {
  std::string line;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      // After a separator the last char is a space, so runs of breaks give one "; ". Leading
      // breaks add nothing, and a trailing break leaves "; " at the end. A line already ending in
      // a space gets no separator.
      if (!line.empty() && line.back() != ' ') line += "; ";
    } else {
      line += c;
    }
  }
  return line;
}

}  // namespace kzb::app
