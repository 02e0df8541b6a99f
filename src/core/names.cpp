// The rules for new names, in one copy for every system.
#include "names.h"

#include <string>

#include "refusal.h"

namespace quennet {

bool IsDeviceName(std::u16string_view name) {
  std::u16string_view stem = name.substr(0, name.find(u'.'));
  while (!stem.empty() && stem.back() == u' ') stem.remove_suffix(1);
  std::u16string upper(stem);
  for (char16_t& c : upper) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  for (std::u16string_view device : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"}) {
    if (upper == device) return true;
  }
  // COM1-COM9 and LPT1-LPT9, and with the superscript digits ¹, ² and ³.
  if (upper.size() != 4 || (upper.compare(0, 3, u"COM") != 0 && upper.compare(0, 3, u"LPT") != 0)) {
    return false;
  }
  char16_t digit = upper[3];
  return (digit >= u'1' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' ||
         digit == u'\u00B3';
}

std::error_code WindowsNameRefusal(std::u16string_view name) {
  if (name.find(u'\uFFFD') != std::u16string_view::npos) return MakeError(Refusal::kUndecodedName);
  if (!name.empty() && (name.back() == u'.' || name.back() == u' ')) {
    return MakeError(Refusal::kNotKeptAsPrinted);
  }
  for (char16_t c : name) {
    if (c < 0x20 || std::u16string_view(u"\"<>:|?*/\\").find(c) != std::u16string_view::npos) {
      return MakeError(Refusal::kForbiddenCharacter);
    }
  }
  if (IsDeviceName(name)) return MakeError(Refusal::kDeviceName);
  return {};
}

std::error_code RefuseNewName(std::u16string_view name, std::u16string_view new_name) {
  if (new_name == u"." || new_name == u"..") return MakeError(Refusal::kDotName);
  char16_t first = new_name.empty() ? u'\0' : new_name.front();
  bool began_so = !name.empty() && name.front() == first;
  if (first == u'-' && !began_so) return MakeError(Refusal::kLeadingDash);
  if (first == u'.' && !began_so) return MakeError(Refusal::kLeadingDot);
  return {};
}

namespace {

// A file system's own table covers more letters; the names it compares are
// checked against its own lookup as well.
char16_t UpperCase(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 &&
      c != 0x17F) {
    // Pairs, upper case first; from U+0139 to U+0148 and U+0179 on, the
    // other way round.
    bool odd_first = (c >= 0x139 && c <= 0x148) || c >= 0x179;
    bool lower = odd_first ? (c % 2 == 0) : (c % 2 == 1);
    return lower ? static_cast<char16_t>(c - 1) : c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<char16_t>(c - 0x20);
  return c;
}

}  // namespace

std::u16string SimpleUpperCase(std::u16string_view name) {
  std::u16string key(name);
  for (char16_t& c : key) c = UpperCase(c);
  return key;
}

}  // namespace quennet
