// Writing a rename's line, and reading a record's lines back.
#include "record_format.h"

#include <cstdint>
#include <optional>

#include "fold.h"
#include "messages.h"
#include "path.h"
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

}  // namespace

const char16_t kExactHeader[] =
    u"# quennet: exact names; %uXXXX stands for a unit that is not shown, %25 for %";

std::u16string ExactText(std::u16string_view path) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    char16_t c = path[i];
    if (PairStartsAt(path, i)) {
      out += c;
      out += path[++i];
    } else if (c == u'%') {
      out += u"%25";
    } else if (IsUnsafeToPrint(c) || IsSurrogate(c)) {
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
  // Cut short or refused by the system, such a path would name another
  // folder, or none.
  return !HoldsUnnameableUnit(path);
}

namespace {

// The header's keys, in the order HeaderLines writes them.
constexpr std::u16string_view kStartedIn = u"# started in: ";
constexpr std::u16string_view kFolder = u"# folder: ";
constexpr std::u16string_view kUndoOf = u"# undo of: ";
constexpr std::u16string_view kTime = u"# time: ";
constexpr std::u16string_view kVersion = u"# version: ";
constexpr std::u16string_view kLinesAhead = u"# each line before its rename";
constexpr std::u16string_view kDone = u"# done through ";
constexpr std::u16string_view kNotDone = u"# not done:";
constexpr std::u16string_view kLineId = u"\tid ";

// The decimal number at the start of `text`, taken off it; false where
// there is none, or it does not fit.
bool TakeNumber(std::u16string_view& text, std::uint64_t& number) {
  std::size_t digits = 0;
  number = 0;
  for (; digits < text.size() && text[digits] >= u'0' && text[digits] <= u'9'; ++digits) {
    if (number > (UINT64_MAX - 9) / 10) return false;
    number = number * 10 + (text[digits] - u'0');
  }
  text.remove_prefix(digits);
  return digits > 0;
}

// `path` as the exact record writes it at a line's start: a "#" there
// would make the line a comment, and "%u0023" reads back as one.
std::u16string ExactLineStart(std::u16string_view path) {
  std::u16string text = ExactText(path);
  if (!text.empty() && text[0] == u'#') text.replace(0, 1, u"%u0023");
  return text;
}

}  // namespace

std::u16string HeaderLines(const RecordHeader& header) {
  std::u16string lines;
  auto add = [&](std::u16string_view key, std::u16string_view value) {
    lines.append(key).append(value) += u'\n';
  };
  if (!header.started_in.empty()) add(kStartedIn, ExactText(header.started_in));
  for (const std::u16string& folder : header.folders) add(kFolder, ExactText(folder));
  if (!header.undo_of.empty()) add(kUndoOf, ExactText(header.undo_of));
  add(kTime, header.time);
  add(kVersion, header.version);
  if (header.lines_ahead) add(kLinesAhead, u"");
  return lines;
}

bool ReadHeaderLine(std::u16string_view line, RecordHeader& header) {
  auto value = [&](std::u16string_view key) -> std::optional<std::u16string_view> {
    if (line.substr(0, key.size()) != key) return std::nullopt;
    return line.substr(key.size());
  };
  std::u16string path;
  if (auto started_in = value(kStartedIn)) {
    if (!FromExactText(*started_in, path)) return false;
    header.started_in = path;
  } else if (auto folder = value(kFolder)) {
    if (!FromExactText(*folder, path)) return false;
    header.folders.push_back(path);
  } else if (auto undo_of = value(kUndoOf)) {
    if (!FromExactText(*undo_of, path)) return false;
    header.undo_of = path;
  } else if (auto time = value(kTime)) {
    header.time = *time;
  } else if (auto version = value(kVersion)) {
    header.version = *version;
  } else if (line == kLinesAhead) {
    header.lines_ahead = true;
  } else {
    return false;
  }
  return true;
}

std::u16string ExactRenameLine(const ParentFolder& parent, std::u16string_view from,
                               std::u16string_view to, const FolderId& id) {
  std::u16string line =
      ExactLineStart(PathOf(parent, from)) + u" " + ExactLineStart(PathOf(parent, to));
  if (id.known) line.append(kLineId).append(DecimalText(static_cast<long long>(id.inode)));
  return line + u"\n";
}

bool TakeLineId(std::u16string_view& line, std::uint64_t& id) {
  id = 0;
  std::size_t tab = line.find(u'\t');
  if (tab == std::u16string_view::npos) return true;
  std::u16string_view rest = line.substr(tab);
  line = line.substr(0, tab);
  if (rest.substr(0, kLineId.size()) != kLineId) return false;
  rest.remove_prefix(kLineId.size());
  return TakeNumber(rest, id) && rest.empty();
}

std::u16string DoneLine(std::size_t through) {
  return std::u16string(kDone) + DecimalText(static_cast<long long>(through)) + u"\n";
}

std::u16string NotDoneLine(const std::vector<std::size_t>& numbers) {
  std::u16string line(kNotDone);
  // Runs of numbers one after another as "first-last": a stop leaves the
  // rest of a window undone.
  for (std::size_t i = 0; i < numbers.size();) {
    std::size_t j = i;
    while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
    line += u' ';
    line += DecimalText(static_cast<long long>(numbers[i]));
    if (j > i) line += u'-' + DecimalText(static_cast<long long>(numbers[j]));
    i = j + 1;
  }
  return line + u"\n";
}

bool ReadDoneLine(std::u16string_view line, std::size_t& through) {
  if (line.substr(0, kDone.size()) != kDone) return false;
  line.remove_prefix(kDone.size());
  std::uint64_t number = 0;
  if (!TakeNumber(line, number) || !line.empty() || number > SIZE_MAX) return false;
  through = static_cast<std::size_t>(number);
  return true;
}

bool ReadNotDoneLine(std::u16string_view line, std::vector<std::size_t>& numbers) {
  if (line.substr(0, kNotDone.size()) != kNotDone) return false;
  line.remove_prefix(kNotDone.size());
  std::vector<std::size_t> read;
  while (!line.empty()) {
    std::uint64_t first = 0, last = 0;
    if (line[0] != u' ') return false;
    line.remove_prefix(1);
    if (!TakeNumber(line, first)) return false;
    last = first;
    if (!line.empty() && line[0] == u'-') {
      line.remove_prefix(1);
      if (!TakeNumber(line, last)) return false;
    }
    // A range no run wrote: no reader should take it as millions of lines.
    if (first == 0 || last < first || last > SIZE_MAX || last - first > (1u << 24)) return false;
    for (std::uint64_t n = first; n <= last; ++n) read.push_back(static_cast<std::size_t>(n));
  }
  numbers.insert(numbers.end(), read.begin(), read.end());
  return true;
}

std::u16string RenameLine(const ParentFolder& parent, std::u16string_view from,
                          std::u16string_view to) {
  return Printable(PathOf(parent, from)) + u" " + Printable(PathOf(parent, to)) + u"\n";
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
      from.substr(0, from_start) != to.substr(0, to_start) || HoldsUnnameableUnit(line)) {
    return false;
  }
  parts = {from.substr(0, from_start), from.substr(from_start), to.substr(to_start)};
  return FoldFits(parts.old_name, parts.new_name);
}

RecordLine ReadLine(std::u16string_view line) {
  RecordLine read;
  if (line.empty() || IsOwnErrorLine(line)) {
    read.kind = RecordLine::kPassedOver;
  } else if (IsClosingLine(line, read.action, read.mode)) {
    read.kind = RecordLine::kClosing;
  } else if (SplitLine(line, read.parts)) {
    read.kind = RecordLine::kRename;
  }
  return read;
}

}  // namespace quennet
