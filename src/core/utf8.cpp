// Byte names and UTF-16, converted both ways without loss.
#include "utf8.h"

namespace quennet {

namespace {

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at the start of `s` and the code point it
// encodes, or 0 when the first byte does not start one. Overlong forms,
// encoded surrogates and values past U+10FFFF are not valid.
std::size_t ReadSequence(const unsigned char* s, std::size_t size, char32_t& cp) {
  unsigned char b0 = s[0];
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (size < length || s[1] < low || s[1] > high) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (!IsContinuation(s[i])) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  return length;
}

void AppendUtf8(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

void AppendDecodedName(std::string_view bytes, std::u16string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t size = bytes.size();
  std::size_t i = 0;
  while (i < size) {
    if (s[i] < 0x80) {  // most names are mostly ASCII
      out += static_cast<char16_t>(s[i++]);
      continue;
    }
    char32_t cp;
    std::size_t length = ReadSequence(s + i, size - i, cp);
    if (length == 0) {
      out += EscapedByte(s[i++]);
      continue;
    }
    i += length;
    AppendUtf16(cp, out);
  }
}

void AppendEncodedName(std::u16string_view text, std::string& out) {
  std::size_t size = text.size();
  for (std::size_t i = 0; i < size; ++i) {
    char16_t c = text[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (IsEscapedByte(c)) {
      out += static_cast<char>(c - 0xDC00);
    } else if (PairStartsAt(text, i)) {
      AppendUtf8(CodePointOfPair(c, text[i + 1]), out);
      ++i;
    } else {
      // A lone surrogate cannot come from a decoded name; it is written in the
      // generalised three-byte form rather than dropped.
      AppendUtf8(c, out);
    }
  }
}

}  // namespace quennet
