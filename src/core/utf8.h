// Lossless conversion between byte names, as POSIX systems store them, and
// UTF-16. Valid UTF-8 becomes the text it encodes. Every other byte becomes
// the lone code unit U+DC80 + byte and turns back into that byte, so any byte
// string survives a round trip unchanged. Here too are the rules of UTF-16's
// surrogate pairs, which every part that reads text by character keeps.
#ifndef QUENNET_CORE_UTF8_H_
#define QUENNET_CORE_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace quennet {

// True for the first half of a surrogate pair.
inline bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// True for the second half of a surrogate pair.
inline bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// True for either half of a pair; one that stands alone encodes no character.
inline bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Whether a whole surrogate pair starts at `i`, an index inside `text`.
inline bool PairStartsAt(std::u16string_view text, std::size_t i) {
  return IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]);
}

// The code point past U+FFFF that the pair `high`, `low` stands for.
inline char32_t CodePointOfPair(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// Appends `cp` to `out`: one code unit up to U+FFFF, a surrogate pair past it.
inline void AppendUtf16(char32_t cp, std::u16string& out) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
  }
}

// The code unit that stands for `byte` where it is not valid text.
inline char16_t EscapedByte(unsigned char byte) { return static_cast<char16_t>(0xDC00 + byte); }

// True for a code unit that stands for one byte that was not valid UTF-8.
inline bool IsEscapedByte(char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// Appends the UTF-16 form of `bytes` to `out`.
void AppendDecodedName(std::string_view bytes, std::u16string& out);

// Appends the byte form of `text` to `out`; the inverse of AppendDecodedName.
void AppendEncodedName(std::u16string_view text, std::string& out);

inline std::u16string DecodeName(std::string_view bytes) {
  std::u16string out;
  AppendDecodedName(bytes, out);
  return out;
}

inline std::string EncodeName(std::u16string_view text) {
  std::string out;
  AppendEncodedName(text, out);
  return out;
}

}  // namespace quennet

#endif  // QUENNET_CORE_UTF8_H_
