#include "quennet.h"

namespace quennet {

namespace {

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

bool FoldToHalfWidth(char16_t* name) {
  bool changed = false;
  for (char16_t* p = name; *p; ++p) {
    char16_t c = *p;
    if (Kept(c)) continue;
    if (c >= 0xFF01 && c <= 0xFF5D) {
      *p = static_cast<char16_t>(c - 0xFEE0);
      changed = true;
    } else if (c == 0x3000) {
      *p = u' ';
      changed = true;
    }
  }
  return changed;
}

}  // namespace quennet
