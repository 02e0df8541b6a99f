#include "record.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <vector>

#include "platform.h"
#include "pool.h"
#include "refusal.h"
#include "utf8.h"

namespace quennet {

namespace {

// Control characters (tab, CR and ESC among them), and those that reorder
// or break the text around them.
bool IsUnsafeToPrint(char16_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

struct Text {
  std::u16string_view japanese;
  std::u16string_view english;
};

// Each line that quennet writes on standard error: how it begins, where a
// path or a reason follows, or the whole line. A record kept with 2>&1
// holds them among the renames; reading it back passes over them, so every
// such line is written from here. A whole line is matched whole: a folder
// may well be called "interrupted".
constexpr Text kCannotRename{u"名前を変更できません: ", u"cannot rename: "};
constexpr Text kCannotWalk{u"フォルダーを辿れません: ", u"cannot walk folder: "};
constexpr Text kCannotWrite{u"標準出力に書き込めません: ", u"cannot write to standard output: "};
constexpr Text kCannotUndo{u"元に戻せません。何も変更していません: ",
                           u"cannot undo; nothing was renamed: "};
constexpr Text kErrorLineStarts[] = {kCannotRename, kCannotWalk, kCannotWrite, kCannotUndo};
constexpr Text kInterrupted{u"中断しました", u"interrupted"};
constexpr Text kTooFewDescriptors{
    u"空いているファイル記述子が足りず、フォルダーを辿れません (ulimit -n)",
    u"too few file descriptors are free to walk the folder (ulimit -n)"};
constexpr Text kOutOfMemoryInWalk{u"メモリーが足りません。何も変更していません",
                                  u"out of memory; nothing was renamed"};
constexpr Text kOutOfMemoryInRenames{u"メモリーが足りません。次の変更の前で止めました",
                                     u"out of memory; stopped before the next rename"};
constexpr Text kErrorLines[] = {kInterrupted, kTooFewDescriptors, kOutOfMemoryInWalk,
                                kOutOfMemoryInRenames};

// What follows the count in each closing line, by Closing.
constexpr Text kClosings[] = {
    {u"個のフォルダーを変更しました。", u" folder(s) changed."},
    {u"個のフォルダーを変更します。", u" folder(s) would be changed."},
    {u"個のフォルダーを元に戻しました。", u" folder(s) restored."},
    {u"個のフォルダーを元に戻します。", u" folder(s) would be restored."},
};

void WriteError(const Text& lead, std::u16string_view rest) {
  Write(Stream::kError,
        std::u16string(Localized(lead.japanese, lead.english)) + std::u16string(rest) + u"\n");
}

}  // namespace

std::u16string Printable(std::u16string_view path) {
  std::u16string out(path);
  for (char16_t& c : out) {
    if (IsUnsafeToPrint(c)) c = u'?';
  }
  return out;
}

std::u16string ShownName(std::u16string_view name) { return AsShown(Printable(name)); }

std::u16string DecimalText(long long value) {
  std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

std::u16string RenameLine(const ParentFolder& parent, std::u16string_view from,
                          std::u16string_view to) {
  return Printable(PathOf(parent, from)) + u" " + Printable(PathOf(parent, to)) + u"\n";
}

std::u16string ClosingLine(Closing kind, long long count) {
  const Text& text = kClosings[static_cast<int>(kind)];
  std::u16string number = DecimalText(count);
  return std::u16string(Localized(number + std::u16string(text.japanese) + u"\n",
                                  number + std::u16string(text.english) + u"\n"));
}

void ReportWalkProblem(const WalkProblem& problem, std::u16string_view more) {
  WriteError(kCannotWalk,
             Printable(problem.path) + u": " + DescribeError(problem.error) + std::u16string(more));
}

void ReportRefusedRename(const std::u16string& from, const std::u16string& to,
                         const std::error_code& error) {
  WriteError(kCannotRename, Printable(from) + u" " + Printable(to) + u": " + DescribeError(error));
}

void ReportLostLines(const std::error_code& error, Closing closing, long long count,
                     long long lost) {
  // The lines are the record of what was renamed: losing them is a failure.
  // The count the closing line would have given, and the lines lost of it.
  const Text& text = kClosings[static_cast<int>(closing)];
  std::u16string reason = DescribeError(error);
  std::u16string number = DecimalText(count);
  std::u16string missing = DecimalText(lost);
  std::u16string_view english = text.english.substr(0, text.english.size() - 1);  // no full stop
  WriteError(kCannotWrite, Localized(reason + u"。" + number + std::u16string(text.japanese) +
                                         u"そのうち" + missing + u"個の行がありません",
                                     reason + u"; " + number + std::u16string(english) + u", " +
                                         missing + u" of them have no line"));
}

void ReportInterrupted() { WriteError(kInterrupted, u""); }

void ReportTooFewDescriptors() { WriteError(kTooFewDescriptors, u""); }

void ReportOutOfMemory(bool renaming) {
  WriteError(renaming ? kOutOfMemoryInRenames : kOutOfMemoryInWalk, u"");
}

void ReportRecordProblem(std::u16string_view record, const RecordProblem& problem) {
  std::u16string where = problem.line == 0 ? Printable(record)
                                           : std::u16string(Localized(u"記録の", u"line ")) +
                                                 DecimalText(static_cast<long long>(problem.line)) +
                                                 std::u16string(Localized(u"行目", u""));
  WriteError(kCannotUndo, where + u": " + problem.why);
}

std::u16string DecodeRecord(std::string_view bytes) {
  auto starts = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
  if (starts("\xEF\xBB\xBF")) return DecodeName(bytes.substr(3));
  bool little = starts("\xFF\xFE");
  if (!little && !starts("\xFE\xFF")) return DecodeLocaleText(bytes);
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

namespace {

// A rename line taken apart: the parent folder both paths lie in, and the
// leaf's name before and after, as printed.
struct RenameParts {
  std::u16string_view parent;
  std::u16string_view old_name;
  std::u16string_view new_name;
};

// The full-width character that folds to `c`, or 0 where none does.
char16_t FullWidthOf(char16_t c) {
  if (c == u' ') return u'\u3000';
  if (c < 0x21 || c > 0x7D) return 0;
  char16_t wide = static_cast<char16_t>(c + 0xFEE0);
  return std::find(std::begin(KeepFullWidth), std::end(KeepFullWidth), wide) ==
                 std::end(KeepFullWidth)
             ? wide
             : 0;
}

char16_t Folded(char16_t c) {
  char16_t name[2] = {c, 0};
  FoldToHalfWidth(name);
  return name[0];
}

// Whether `to` can be what the fold made of `from`, at each position where
// `from` shows its character; and the fold changed something, as it did for
// every line a run writes.
bool FoldFits(std::u16string_view from, std::u16string_view to) {
  bool changed = false;
  for (std::size_t i = 0; i < from.size(); ++i) {
    if (from[i] == u'?') {
      if (to[i] == u'?') continue;
      // Only a full-width form can print as "?" and fold to a shown character.
      if (!FullWidthOf(to[i])) return false;
      changed = true;
    } else if (Folded(from[i]) != to[i]) {
      return false;
    } else {
      changed = changed || from[i] != to[i];
    }
  }
  return changed;
}

// The ways `line` splits into an old and a new path in one parent folder,
// with leaf names of one length that the fold joins: hardly ever more than
// one.
std::vector<RenameParts> SplitsOf(std::u16string_view line) {
  std::vector<RenameParts> splits;
  for (std::size_t space = line.find(u' '); space != std::u16string_view::npos;
       space = line.find(u' ', space + 1)) {
    std::u16string_view from = line.substr(0, space);
    std::u16string_view to = line.substr(space + 1);
    std::size_t from_start = NameStart(from);
    std::size_t to_start = NameStart(to);
    // Where the folder given was a bare drive, no separator comes before the
    // name; otherwise the parent keeps it, and joins as it printed.
    if (from_start == 0 || from_start != to_start ||
        from.substr(0, from_start) != to.substr(0, to_start) ||
        from.size() - from_start != to.size() - to_start) {
      continue;
    }
    RenameParts parts{from.substr(0, from_start), from.substr(from_start), to.substr(to_start)};
    if (FoldFits(parts.old_name, parts.new_name)) splits.push_back(parts);
  }
  return splits;
}

bool StartsWith(std::u16string_view text, std::u16string_view start) {
  return text.substr(0, start.size()) == start;
}

bool IsErrorLine(std::u16string_view line) {
  for (const Text& text : kErrorLineStarts) {
    if (StartsWith(line, text.japanese) || StartsWith(line, text.english)) return true;
  }
  for (const Text& text : kErrorLines) {
    if (line == text.japanese || line == text.english) return true;
  }
  return false;
}

// The kind of run whose closing line `line` is, if it is one.
bool IsClosingLine(std::u16string_view line, Closing& kind) {
  std::size_t digits = 0;
  while (digits < line.size() && line[digits] >= u'0' && line[digits] <= u'9') ++digits;
  if (digits == 0) return false;
  std::u16string_view rest = line.substr(digits);
  for (std::size_t i = 0; i < std::size(kClosings); ++i) {
    if (rest == kClosings[i].japanese || rest == kClosings[i].english) {
      kind = static_cast<Closing>(i);
      return true;
    }
  }
  return false;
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

// The name the fold started from: at each "?" of `old_shown`, the folder's
// own character where the new name shows "?" too, which the fold leaves
// alone, else the full-width form of the character shown.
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
      name += FullWidthOf(new_shown[i]);
    }
  }
  return name;
}

// A parent folder as the record names it, found on disk.
struct RecordFolder {
  SharedParent parent;  // shared by the candidates of its lines
  FolderListing listing;
  std::unordered_map<std::u16string_view, std::size_t> by_name;  // into listing.subfolders
  std::unordered_multimap<std::u16string, std::size_t> by_shown;

  // The subfolder named exactly `name`, or each that prints as `shown`.
  std::size_t Find(std::u16string_view name, std::size_t& matches) {
    if (name.find(u'?') == std::u16string_view::npos) {
      auto it = by_name.find(name);
      matches = it == by_name.end() ? 0 : 1;
      return matches ? it->second : 0;
    }
    if (by_shown.empty()) {
      for (std::size_t i = 0; i < listing.subfolders.size(); ++i) {
        by_shown.emplace(ShownName(listing.Name(listing.subfolders[i])), i);
      }
    }
    auto [begin, end] = by_shown.equal_range(std::u16string(name));
    matches = static_cast<std::size_t>(std::distance(begin, end));
    return matches ? begin->second : 0;
  }
};

// The real path of the folder that the record prints as `shown`: each
// component that shows a "?" is the one entry of the folder before it that
// prints so.
std::error_code FindFolder(std::u16string_view shown, std::u16string& path) {
  std::size_t root = RootLength(shown);
  path.assign(shown.substr(0, root));
  FolderListing listing;
  for (std::size_t at = root;;) {
    std::size_t end = std::min(shown.find(kPathSeparator, at), shown.size());
    std::u16string_view part = shown.substr(at, end - at);
    if (part.find(u'?') == std::u16string_view::npos) {
      path.append(part);
    } else {
      std::error_code error;
      if (ListFolder(nullptr, path.empty() ? std::u16string(u".") : path, false, false, listing,
                     error) != ListResult::kListed) {
        return error;
      }
      std::size_t matches = 0;
      std::u16string_view match;
      for (const Subfolder& subfolder : listing.subfolders) {
        if (ShownName(listing.Name(subfolder)) == part) {
          ++matches;
          match = listing.Name(subfolder);
        }
      }
      if (matches != 1) return MakeError(Refusal::kNotTold);
      path.append(match);
    }
    if (end == shown.size()) return {};
    path += kPathSeparator;
    at = end + 1;
  }
}

void FindOnDisk(std::u16string_view shown, RecordFolder& folder) {
  std::u16string path;
  std::error_code error;
  if (shown.find(u'?') == std::u16string_view::npos) {
    path.assign(shown);
  } else {
    error = FindFolder(shown, path);
  }
  if (!error) error = CheckLinksInPath(path);
  if (!error &&
      ListFolder(nullptr, path, false, true, folder.listing, error) == ListResult::kListed) {
    error.clear();
  }
  if (error) path.assign(shown);
  folder.parent = std::make_shared<const ParentFolder>(
      ParentFolder{path, nullptr, path.size(), folder.listing.id, error});
  for (std::size_t i = 0; i < folder.listing.subfolders.size(); ++i) {
    folder.by_name.emplace(folder.listing.Name(folder.listing.subfolders[i]), i);
  }
}

// A candidate refused on its own; its siblings may still be renamed.
LeafFolder Refused(const RecordFolder& folder, std::u16string new_shown, std::u16string old_shown,
                   const std::error_code& refusal) {
  const ParentFolder& parent = *folder.parent;
  auto alone = std::make_shared<const ParentFolder>(
      ParentFolder{parent.path, nullptr, parent.top_length, parent.id, refusal});
  return {std::move(alone), std::move(new_shown), std::move(old_shown), {}};
}

// A candidate for `parts` in `folder`: back from the new name to the old.
LeafFolder Candidate(const RenameParts& parts, RecordFolder& folder) {
  std::u16string old_shown(parts.old_name);
  std::u16string new_shown(parts.new_name);
  if (folder.parent->refusal) return {folder.parent, new_shown, old_shown, {}};
  std::size_t matches = 0;
  std::size_t index = folder.Find(parts.new_name, matches);
  std::error_code refusal;
  if (matches == 0) {
    refusal = new_shown.find(u'?') == std::u16string::npos ? NoSuchFolder()
                                                           : MakeError(Refusal::kNotTold);
  } else if (matches > 1) {
    refusal = MakeError(Refusal::kNotTold);
  } else if (folder.listing.subfolders[index].is_link) {
    refusal = MakeError(Refusal::kLinkInPlace);
  }
  if (refusal) return Refused(folder, std::move(new_shown), std::move(old_shown), refusal);
  const Subfolder& subfolder = folder.listing.subfolders[index];
  std::u16string new_name(folder.listing.Name(subfolder));
  std::u16string old_name = old_shown.find(u'?') == std::u16string::npos
                                ? old_shown
                                : OldName(old_shown, new_shown, new_name);
  if (old_name.empty()) refusal = MakeError(Refusal::kNotTold);
  if (refusal) return Refused(folder, std::move(new_shown), std::move(old_shown), refusal);
  // Where the listing gave an id, the rename checks that it is still the
  // folder found here.
  FolderId id;
  if (subfolder.id != 0) id = {folder.parent->id.device, subfolder.id, true};
  return {folder.parent, std::move(new_name), std::move(old_name), id};
}

}  // namespace

bool ReadRecord(std::u16string_view record, LeafFolderList& list, RecordProblem& problem,
                WorkerPool* pool) {
  // The lines first, then their folders on disk, many at a time, then the
  // candidates in the record's order.
  struct Line {
    RenameParts parts;
    RecordFolder* folder;
  };
  std::vector<Line> lines;
  std::unordered_map<std::u16string_view, std::size_t> folder_of;
  std::deque<RecordFolder> folders;
  std::vector<std::u16string_view> folder_paths;
  RecordProblem foreign;
  std::size_t number = 0;
  for (std::size_t at = 0; at < record.size();) {
    std::size_t end = std::min(record.find(u'\n', at), record.size());
    std::u16string_view line = record.substr(at, end - at);
    at = end + 1;
    ++number;
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    Closing kind = Closing::kChanged;
    if (line.empty() || IsErrorLine(line)) continue;
    if (IsClosingLine(line, kind)) {
      if (kind == Closing::kChanged) continue;
      // Said whatever came before: an undo's lines are no run's.
      problem.line = number;
      problem.why =
          kind == Closing::kRestored
              ? std::u16string(
                    Localized(u"元に戻したときの記録です。変更をやり直すには、"
                              u"そのフォルダーにもう一度 quennet を実行してください",
                              u"this is the record of an undo; to redo the renames, run quennet "
                              u"on the folder again"))
              : std::u16string(Localized(u"-n による確認の記録で、元に戻す変更はありません",
                                         u"this is the record of a preview (-n), "
                                         u"which renamed nothing"));
      return false;
    }
    if (foreign.line != 0) continue;  // only a closing line can still tell more
    std::vector<RenameParts> splits = SplitsOf(line);
    if (splits.empty()) {
      foreign.line = number;
      foreign.why = std::u16string(Localized(u"quennet が書く行ではありません: ",
                                             u"not a line quennet writes: ")) +
                    Printable(line);
      continue;
    }
    if (splits.size() > 1) {
      // The one the disk confirms: its new name there, its old name not.
      std::vector<RenameParts> confirmed;
      for (const RenameParts& split : splits) {
        RecordFolder folder;
        FindOnDisk(split.parent, folder);
        std::size_t new_matches = 0;
        std::size_t old_matches = 0;
        folder.Find(split.new_name, new_matches);
        folder.Find(split.old_name, old_matches);
        if (!folder.parent->refusal && new_matches == 1 && old_matches == 0) {
          confirmed.push_back(split);
        }
      }
      if (confirmed.size() != 1) {
        const RenameParts& first = splits.front();
        RecordFolder& refused = folders.emplace_back();
        refused.parent =
            std::make_shared<const ParentFolder>(ParentFolder{std::u16string(first.parent),
                                                              nullptr,
                                                              first.parent.size(),
                                                              {},
                                                              MakeError(Refusal::kSplitsTwoWays)});
        folder_paths.push_back(first.parent);
        lines.push_back({first, &refused});
        continue;
      }
      splits = confirmed;
    }
    const RenameParts& parts = splits.front();
    auto [it, fresh] = folder_of.try_emplace(parts.parent, folders.size());
    if (fresh) {
      folders.emplace_back();
      folder_paths.push_back(parts.parent);
    }
    lines.push_back({parts, &folders[it->second]});
  }
  if (foreign.line != 0) {
    problem = foreign;
    return false;
  }

  WorkerPool inline_pool(1);
  if (!pool) pool = &inline_pool;
  NextItem next(folders.size());
  pool->RunOnEach([&](std::size_t) {
    for (std::size_t i; next.Take(i);) {
      if (!folders[i].parent) FindOnDisk(folder_paths[i], folders[i]);
    }
  });
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    list.push_back(Candidate(line->parts, *line->folder));
  }
  return true;
}

}  // namespace quennet
