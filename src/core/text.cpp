// Decimal text and printable paths.
#include "text.h"

namespace quennet {

bool IsUnsafeToPrint(char16_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

std::u16string DecimalText(long long value) {
  std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

std::u16string Printable(std::u16string_view path) {
  std::u16string out(path);
  for (char16_t& c : out) {
    if (IsUnsafeToPrint(c)) c = u'?';
  }
  return out;
}

}  // namespace quennet
