// Lossless conversion between byte names, as POSIX systems store them, and
// UTF-16. Valid UTF-8 becomes the text it encodes. Every other byte becomes
// the lone code unit U+DC80 + byte and turns back into that byte, so any byte
// string survives a round trip unchanged.
#ifndef QUENNET_CORE_UTF8_H_
#define QUENNET_CORE_UTF8_H_

#include <string>
#include <string_view>

namespace quennet {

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
