// Fuzz target for the byte-name conversion: every byte string decodes and
// encodes back to itself, and valid UTF-8 decodes to the text that a
// reference decoder, written out here independently, reads in it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "utf8.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The shortest UTF-8 form of `cp`.
std::string Canonical(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Reads `bytes` as UTF-8 the long way: a sequence's length from its lead
// byte, its value from the payload bits, and valid only if re-encoding that
// value gives the same bytes and the value is a scalar value. False if any
// sequence is not valid.
bool ReferenceDecode(const std::string& bytes, std::u16string& out) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length = lead < 0x80       ? 1
                         : lead >> 5 == 6  ? 2
                         : lead >> 4 == 14 ? 3
                         : lead >> 3 == 30 ? 4
                                           : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      auto b = static_cast<unsigned char>(bytes[i + k]);
      if (b >> 6 != 2) return false;
      cp = cp << 6 | (b & 0x3F);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (Canonical(cp) != bytes.substr(i, length)) return false;
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::u16string text = quennet::DecodeName(bytes);
  Check(quennet::EncodeName(text) == bytes);

  std::u16string reference;
  if (ReferenceDecode(bytes, reference)) {
    Check(text == reference);
  } else {
    // Something was not UTF-8, so at least one byte must have been escaped.
    bool escaped = false;
    for (char16_t c : text) escaped = escaped || quennet::IsEscapedByte(c);
    Check(escaped);
  }
  return 0;
}
