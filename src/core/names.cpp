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

}  // namespace quennet
