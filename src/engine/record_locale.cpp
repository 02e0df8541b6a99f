// Record text in the locale's terms.
#include "record_locale.h"

#include <vector>

#include "console.h"
#include "fold.h"
#include "text.h"
#include "utf8.h"

namespace quennet {

std::u16string ShownName(std::u16string_view name) { return AsShown(Printable(name)); }

namespace {

// Where the part of `name` that each of its printed units stands for
// begins; the part of unit i ends where that of unit i + 1 begins, the last
// at the name's end. A "?" may stand for two code units, a shown pair is two
// printed units.
std::vector<std::size_t> PrintedStarts(std::u16string_view name) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < name.size();) {
    std::size_t length = PairStartsAt(name, at) ? 2 : 1;
    std::size_t printed = ShownName(name.substr(at, length)).size();
    for (std::size_t i = 0; i < printed; ++i) starts.push_back(printed == length ? at + i : at);
    at += length;
  }
  starts.push_back(name.size());
  return starts;
}

// Whether `text`, as DecodeName made it, came from bytes that are all UTF-8
// and not all ASCII: every byte that is none stands as a lone low half.
bool WasUtf8AndMore(std::u16string_view text) {
  bool more = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    more = more || c >= 0x80;
    if (PairStartsAt(text, i)) {
      ++i;
    } else if (IsSurrogate(c)) {
      return false;
    }
  }
  return more;
}

}  // namespace

std::u16string DecodeRecord(std::string_view bytes, std::u16string* encoding) {
  auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  std::u16string ignored;
  std::u16string& used = encoding ? *encoding : ignored;
  used = u"UTF-8";
  if (starts("\xEF\xBB\xBF")) return DecodeName(bytes.substr(3));
  bool little = starts("\xFF\xFE");
  if (!little && !starts("\xFE\xFF")) {
    std::u16string utf8 = DecodeName(bytes);
    if (WasUtf8AndMore(utf8)) return utf8;
    used = LocaleEncodingName();
    return DecodeLocaleText(bytes);
  }
  used = u"UTF-16";
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    auto first = static_cast<unsigned char>(bytes[i]);
    auto second = static_cast<unsigned char>(bytes[i + 1]);
    text += static_cast<char16_t>(little ? first | second << 8 : first << 8 | second);
  }
  if (bytes.size() % 2 != 0) text += u'\uFFFD';  // half a code unit: no line of ours
  return text;
}

std::u16string OldName(std::u16string_view old_shown, std::u16string_view new_shown,
                       std::u16string_view new_name) {
  std::vector<std::size_t> starts = PrintedStarts(new_name);
  if (starts.size() != old_shown.size() + 1) return {};  // prints unlike the record after all
  std::u16string name;
  for (std::size_t i = 0; i < old_shown.size(); ++i) {
    if (old_shown[i] != u'?') {
      name += old_shown[i];
    } else if (new_shown[i] == u'?') {
      name.append(new_name.substr(starts[i], starts[i + 1] - starts[i]));
    } else {
      name += UnfoldChar(new_shown[i]);
    }
  }
  return name;
}

}  // namespace quennet
