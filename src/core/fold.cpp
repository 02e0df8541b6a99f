// The folding rule: full-width ASCII forms to ASCII, U+3000 to a space,
// KeepFullWidth kept; and its inverse, for reading a record back.
#include "fold.h"

namespace quennet {

namespace {

// The full-width forms lie this far above their ASCII ones.
constexpr char16_t kWideOffset = 0xFEE0;

// All 14 kept characters lie in U+FF05..U+FF5D, so one bit per offset from
// U+FF00 answers membership without a search.
constexpr unsigned long long KeepMask(int half) {
  unsigned long long mask = 0;
  for (char16_t c : KeepFullWidth) {
    int bit = c - 0xFF00 - 64 * half;
    if (bit >= 0 && bit < 64) mask |= 1ull << bit;
  }
  return mask;
}

constexpr unsigned long long kKeepLow = KeepMask(0);   // U+FF00..U+FF3F
constexpr unsigned long long kKeepHigh = KeepMask(1);  // U+FF40..U+FF7F

bool Kept(char16_t c) {
  unsigned offset = c - 0xFF00u;
  if (offset >= 128) return false;
  unsigned long long mask = offset < 64 ? kKeepLow : kKeepHigh;
  return (mask >> (offset & 63)) & 1;
}

}  // namespace

char16_t FoldChar(char16_t c) {
  if (c >= 0xFF01 && c <= 0xFF5D && !Kept(c)) return static_cast<char16_t>(c - kWideOffset);
  if (c == 0x3000) return u' ';
  return c;
}

char16_t UnfoldChar(char16_t c) {
  if (c == u' ') return u'\u3000';
  if (c < 0x21 || c > 0x7D) return 0;
  char16_t wide = static_cast<char16_t>(c + kWideOffset);
  return Kept(wide) ? 0 : wide;
}

bool FoldToHalfWidth(char16_t* name) {
  bool changed = false;
  for (char16_t* p = name; *p; ++p) {
    char16_t folded = FoldChar(*p);
    changed = changed || folded != *p;
    *p = folded;
  }
  return changed;
}

}  // namespace quennet
