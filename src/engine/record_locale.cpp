// Record text in the locale's terms.
#include "record_locale.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "console.h"
#include "fold.h"
#include "text.h"
#include "utf8.h"

namespace quennet {

namespace {

// Whether a "?" of a record may stand for the code unit `c` of a name: every
// locale shows printable ASCII, all of it but the "?" itself.
bool MayShowAsQuestionMark(char16_t c) { return c < 0x20 || c > 0x7E || c == u'?'; }

bool UnitShowsAs(char16_t shown, char16_t unit) {
  return shown == unit || (shown == u'?' && MayShowAsQuestionMark(unit));
}

std::size_t PairsIn(std::u16string_view name) {
  std::size_t pairs = 0;
  for (std::size_t i = 0; i < name.size(); ++i) pairs += PairStartsAt(name, i);
  return pairs;
}

// ShowsAs for a name that holds no pair: unit for unit.
bool UnitsShowAs(std::u16string_view shown, std::u16string_view name) {
  if (shown.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (!UnitShowsAs(shown[i], name[i])) return false;
  }
  return true;
}

// Calls `f(units, shown_units)` for each way the character of `name` at `i`
// may show as the units of `shown` from `j`: a pair as one "?" (one for each
// character), as two (one for each code unit) or as itself, any other unit
// as itself or, where it may, as "?".
template <typename F>
void ForEachWay(std::u16string_view shown, std::u16string_view name, std::size_t i, std::size_t j,
                F f) {
  if (j >= shown.size()) return;
  if (!PairStartsAt(name, i)) {
    if (UnitShowsAs(shown[j], name[i])) f(1, 1);
    return;
  }
  bool two = j + 1 < shown.size();
  if (shown[j] == u'?') {
    f(2, 1);
    if (two && shown[j + 1] == u'?') f(2, 2);
  } else if (two && shown[j] == name[i] && shown[j + 1] == name[i + 1]) {
    f(2, 2);
  }
}

// Where in `name` the part that each unit of `shown` stands for begins, the
// name's end last: the part of unit j ends where that of unit j + 1 begins,
// a pair shown as two "?" is one code unit each. Empty where `name` does
// not show as `shown`.
std::vector<std::size_t> ShownStarts(std::u16string_view shown, std::u16string_view name) {
  std::vector<std::size_t> starts;
  std::size_t pairs = PairsIn(name);
  if (pairs == 0) {
    if (UnitsShowAs(shown, name)) {
      starts.resize(name.size() + 1);
      std::iota(starts.begin(), starts.end(), std::size_t{0});
    }
    return starts;
  }
  if (shown.size() + pairs < name.size() || shown.size() > name.size()) return starts;
  // Whether the name from unit i on shows as `shown` from unit j on, filled
  // from the ends back; then one way through, from the start.
  std::size_t width = shown.size() + 1;
  std::vector<char> fits((name.size() + 1) * width, 0);
  fits.back() = 1;
  for (std::size_t i = name.size(); i-- > 0;) {
    if (i > 0 && PairStartsAt(name, i - 1)) continue;  // the second half of a pair
    for (std::size_t j = 0; j < shown.size(); ++j) {
      ForEachWay(shown, name, i, j, [&](std::size_t units, std::size_t shown_units) {
        if (fits[(i + units) * width + j + shown_units]) fits[i * width + j] = 1;
      });
    }
  }
  if (!fits[0]) return starts;
  for (std::size_t i = 0, j = 0; j < shown.size();) {
    std::size_t step = 0;
    std::size_t shown_step = 0;
    ForEachWay(shown, name, i, j, [&](std::size_t units, std::size_t shown_units) {
      if (step == 0 && fits[(i + units) * width + j + shown_units]) {
        step = units;
        shown_step = shown_units;
      }
    });
    starts.push_back(i);
    if (shown_step == 2) starts.push_back(step == 2 ? i + 1 : i);
    i += step;
    j += shown_step;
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

// Whether `text` holds a control character besides those that end lines:
// every other one prints as "?" (Printable).
bool HoldsControls(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char16_t c) { return c != u'\n' && c != u'\r' && IsUnsafeToPrint(c); });
}

}  // namespace

bool ShowsAs(std::u16string_view shown, std::u16string_view name) {
  return PairsIn(name) == 0 ? UnitsShowAs(shown, name) : !ShownStarts(shown, name).empty();
}

std::u16string ShownSkeleton(std::u16string_view text) {
  std::u16string skeleton;
  skeleton.reserve(text.size());
  for (char16_t c : text) {
    bool unknown = MayShowAsQuestionMark(c);
    if (!unknown) {
      skeleton += c;
    } else if (skeleton.empty() || skeleton.back() != u'?') {
      skeleton += u'?';  // a pair may show as one "?" or two: a run is one
    }
  }
  return skeleton;
}

namespace {

bool StartsWith(std::string_view bytes, std::string_view mark) {
  return bytes.substr(0, mark.size()) == mark;
}

bool HasUtf16Mark(std::string_view bytes) {
  return StartsWith(bytes, "\xFF\xFE") || StartsWith(bytes, "\xFE\xFF");
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Where the whole lines of `bytes` end. The encoding is theirs to judge: a
// last line that a write cut short, inside a character perhaps, is no line
// to judge it by.
std::size_t WholeLinesEnd(std::string_view bytes) {
  std::size_t end = bytes.rfind('\n') + 1;
  return end == 0 ? bytes.size() : end;
}

}  // namespace

namespace {

// `bytes` decoded as a name is, made once at its full size: a unit at most
// for each byte, and `more` after them.
std::u16string DecodeLong(std::string_view bytes, std::size_t more = 0) {
  std::u16string text;
  text.reserve(bytes.size() + more);
  AppendDecodedName(bytes, text);
  return text;
}

}  // namespace

bool IsUtf8Record(std::string_view bytes) { return StartsWith(bytes, kUtf8Mark); }

std::string_view Utf8RecordText(std::string_view bytes) { return bytes.substr(kUtf8Mark.size()); }

std::u16string DecodeRecord(std::string_view bytes, std::u16string* encoding) {
  std::u16string ignored;
  std::u16string& used = encoding ? *encoding : ignored;
  used = u"UTF-8";
  if (StartsWith(bytes, kUtf8Mark)) return DecodeLong(bytes.substr(kUtf8Mark.size()));
  bool little = StartsWith(bytes, "\xFF\xFE");
  if (!HasUtf16Mark(bytes)) {
    std::size_t whole_end = WholeLinesEnd(bytes);
    std::string_view whole = bytes.substr(0, whole_end);
    std::u16string cut = DecodeName(bytes.substr(whole_end));
    std::u16string text = DecodeLong(whole, cut.size());
    auto with_cut = [&](std::u16string& decoded) {
      decoded += cut;
      return std::move(decoded);
    };
    if (WasUtf8AndMore(text)) return with_cut(text);
    used = EncodingName(TextEncoding::kLocale);
    if (DecodeText(whole, TextEncoding::kLocale, text)) return with_cut(text);
    // Made in another locale, one of Japanese text most likely: the one
    // that every byte is valid in, where there is one. EUC-JP takes most
    // bytes that lead in Shift_JIS for C1 controls, which no record holds.
    std::u16string other;
    for (TextEncoding tried : {TextEncoding::kEucJp, TextEncoding::kCodePage932}) {
      if (DecodeText(whole, tried, other) && !HoldsControls(other)) {
        used = EncodingName(tried);
        return with_cut(other);
      }
    }
    return with_cut(text);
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

bool DecodeRecordIn(std::string_view bytes, std::string_view name, std::u16string& text,
                    std::u16string& encoding) {
  text.clear();
  // A mark is the record's own word, and outweighs the user's.
  if (StartsWith(bytes, kUtf8Mark) || HasUtf16Mark(bytes)) {
    text = DecodeRecord(bytes, &encoding);
    return true;
  }
  std::size_t whole_end = WholeLinesEnd(bytes);
  if (DecodeNamed(bytes.substr(0, whole_end), name, text, encoding) == Decoded::kNoSuchEncoding) {
    return false;
  }
  text += DecodeName(bytes.substr(whole_end));
  return true;
}

std::u16string OldName(std::u16string_view old_shown, std::u16string_view new_shown,
                       std::u16string_view new_name) {
  std::vector<std::size_t> starts = ShownStarts(new_shown, new_name);
  if (starts.empty() || old_shown.size() != new_shown.size()) return {};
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
