// Writing a rename's line, and reading a record's lines back.
#include "record_format.h"

#include <vector>

#include "fold.h"
#include "messages.h"
#include "console.h"
#include "fs.h"
#include "text.h"
#include "utf8.h"

namespace quennet {

namespace {

// Whether `to` can be what the fold made of `from`, at each position where
// `from` shows its character; and the fold changed something, as it did for
// every line a run writes.
bool FoldFits(std::u16string_view from, std::u16string_view to) {
  bool changed = false;
  for (std::size_t i = 0; i < from.size(); ++i) {
    if (from[i] == u'?') {
      if (to[i] == u'?') continue;
      // Only a full-width form can print as "?" and fold to a shown character.
      if (!UnfoldChar(to[i])) return false;
      changed = true;
    } else if (FoldChar(from[i]) != to[i]) {
      return false;
    } else {
      changed = changed || from[i] != to[i];
    }
  }
  return changed;
}

// Where the part of `name` that each of its printed units stands for
// begins; the part of unit i ends where that of unit i + 1 begins, the last
// at the name's end. A "?" may stand for two code units, a shown pair is two
// printed units.
std::vector<std::size_t> PrintedStarts(std::u16string_view name) {
  std::vector<std::size_t> starts;
  for (std::size_t at = 0; at < name.size();) {
    std::size_t length = name[at] >= 0xD800 && name[at] <= 0xDBFF && at + 1 < name.size() &&
                                 name[at + 1] >= 0xDC00 && name[at + 1] <= 0xDFFF
                             ? 2
                             : 1;
    std::size_t printed = ShownName(name.substr(at, length)).size();
    for (std::size_t i = 0; i < printed; ++i) starts.push_back(printed == length ? at + i : at);
    at += length;
  }
  starts.push_back(name.size());
  return starts;
}

}  // namespace

std::u16string ShownName(std::u16string_view name) { return AsShown(Printable(name)); }

const char16_t kExactHeader[] =
    u"# quennet: exact names; %uXXXX stands for a unit that is not shown, %25 for %";

std::u16string ExactText(std::u16string_view path) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    char16_t c = path[i];
    bool high = c >= 0xD800 && c <= 0xDBFF;
    bool paired = high && i + 1 < path.size() && path[i + 1] >= 0xDC00 && path[i + 1] <= 0xDFFF;
    if (paired) {
      out += c;
      out += path[++i];
    } else if (c == u'%') {
      out += u"%25";
    } else if (IsUnsafeToPrint(c) || (c >= 0xD800 && c <= 0xDFFF)) {
      out += u"%u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

bool FromExactText(std::u16string_view text, std::u16string& path) {
  path.clear();
  auto hex = [](char16_t c) -> int {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'%') {
      path += text[i];
    } else if (text.substr(i, 3) == u"%25") {
      path += u'%';
      i += 2;
    } else if (i + 6 <= text.size() && text[i + 1] == u'u') {
      int unit = 0;
      for (std::size_t k = 2; k < 6; ++k) {
        int digit = hex(text[i + k]);
        if (digit < 0) return false;
        unit = unit * 16 + digit;
      }
      path += static_cast<char16_t>(unit);
      i += 5;
    } else {
      return false;
    }
  }
  return true;
}

std::u16string ExactRenameLine(const ParentFolder& parent, std::u16string_view from,
                               std::u16string_view to) {
  return ExactText(PathOf(parent, from)) + u" " + ExactText(PathOf(parent, to)) + u"\n";
}

std::u16string RenameLine(const ParentFolder& parent, std::u16string_view from,
                          std::u16string_view to) {
  return Printable(PathOf(parent, from)) + u" " + Printable(PathOf(parent, to)) + u"\n";
}

namespace {

// Whether `text`, as DecodeName made it, came from bytes that are all UTF-8
// and not all ASCII: every byte that is none stands as a lone low half.
bool WasUtf8AndMore(std::u16string_view text) {
  bool more = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    more = more || c >= 0x80;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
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

bool SplitLine(std::u16string_view line, RenameParts& parts) {
  if (line.size() % 2 == 0) return false;
  std::size_t space = line.size() / 2;
  if (line[space] != u' ') return false;
  std::u16string_view from = line.substr(0, space);
  std::u16string_view to = line.substr(space + 1);
  std::size_t from_start = NameStart(from);
  std::size_t to_start = NameStart(to);
  // Where the folder given was a bare drive, no separator comes before the
  // name; otherwise the parent keeps it, and joins as it printed.
  if (from_start == 0 || from_start != to_start ||
      from.substr(0, from_start) != to.substr(0, to_start)) {
    return false;
  }
  parts = {from.substr(0, from_start), from.substr(from_start), to.substr(to_start)};
  return FoldFits(parts.old_name, parts.new_name);
}

RecordLine ReadLine(std::u16string_view line) {
  RecordLine read;
  if (line.empty() || IsOwnErrorLine(line)) {
    read.kind = RecordLine::kPassedOver;
  } else if (IsClosingLine(line, read.job, read.mode)) {
    read.kind = RecordLine::kClosing;
  } else if (SplitLine(line, read.parts)) {
    read.kind = RecordLine::kRename;
  }
  return read;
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
