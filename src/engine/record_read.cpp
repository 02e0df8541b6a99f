// Reading a saved record against the disk.
#include "record_read.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "fold.h"
#include "fs.h"
#include "messages.h"
#include "path.h"
#include "pool.h"
#include "record_format.h"
#include "record_locale.h"
#include "refusal.h"
#include "text.h"
#include "utf8.h"

namespace quennet {

namespace {

// The most folders on disk that one parent path of a record may stand for
// before it is taken to tell none.
constexpr std::size_t kMostPlaces = 64;

// A folder on disk that a record's parent path may name.
struct Place {
  SharedParent parent;  // shared by the candidates of its lines
  FolderListing listing;
  std::unordered_map<std::u16string_view, std::size_t> by_name;  // into listing.subfolders
  // Into listing.subfolders, by ShownSkeleton: the names that a name with a
  // "?" may be, to be checked one by one.
  std::unordered_multimap<std::u16string, std::size_t> by_skeleton;

  // Appends the subfolder named exactly `name`, or, unless `exact`, each
  // that shows as `name` where it shows a "?".
  void Find(std::u16string_view name, bool exact, std::vector<std::size_t>& found) {
    if (exact || name.find(u'?') == std::u16string_view::npos) {
      auto it = by_name.find(name);
      if (it != by_name.end()) found.push_back(it->second);
      return;
    }
    if (by_skeleton.empty()) {
      for (std::size_t i = 0; i < listing.subfolders.size(); ++i) {
        by_skeleton.emplace(ShownSkeleton(listing.Name(listing.subfolders[i])), i);
      }
    }
    std::size_t first = found.size();
    auto [begin, end] = by_skeleton.equal_range(ShownSkeleton(name));
    for (auto it = begin; it != end; ++it) {
      if (ShowsAs(name, listing.Name(listing.subfolders[it->second]))) found.push_back(it->second);
    }
    // In the listing's order, whatever the index's.
    std::sort(found.begin() + static_cast<std::ptrdiff_t>(first), found.end());
  }
};

// A parent folder as the record names it, and the folders on disk it may
// stand for: one, unless a "?" in it fits several, which its lines' leaves
// then tell apart.
// Made for one folder at a time, and let go with its listings once its
// lines have their candidates.
struct RecordFolder {
  bool exact = false;  // the record names it as it is: a "?" is a question mark
  // Its path as the record names it, where it did not go to the one place
  // found at it: so where several places fit it.
  const std::u16string* shown = nullptr;
  // Never empty once found; the first holds the refusal. Each where it was
  // made, as its index points into its own listing's names.
  std::vector<std::unique_ptr<Place>> places;
  // Its lines, into RecordRenames::lines, the last first: the order they
  // are undone in.
  const std::uint32_t* lines = nullptr;
  std::size_t line_count = 0;
  // Lines alike in every character, by their two names: as many folders
  // that fit them are told apart by taking each once, whichever way round,
  // since each goes back to the same name. Counted only where several
  // folders fit a line, which is rare.
  std::unordered_map<std::u16string, std::size_t> copies;
  std::unordered_map<std::u16string, std::size_t> taken;
  bool counted = false;
};

// The key of a line's two names among the lines of one folder.
std::u16string NamesKey(std::u16string_view new_name, std::u16string_view old_name) {
  return std::u16string(new_name) + u'\0' + std::u16string(old_name);
}

// How many of the folder's lines are alike in every character with
// `parts`: counted for all of them the first time it is asked.
std::size_t CopiesOf(const RenameParts& parts, const RecordRenames& renames, RecordFolder& folder) {
  if (!folder.counted) {
    folder.counted = true;
    for (std::size_t i = 0; i < folder.line_count; ++i) {
      const LeafFolder& line = renames.lines[folder.lines[i]];
      ++folder.copies[NamesKey(line.name(), line.new_name())];
    }
  }
  auto it = folder.copies.find(NamesKey(parts.new_name, parts.old_name));
  return it == folder.copies.end() ? 0 : it->second;
}

// Every real path of a folder that the record prints as `shown`: each
// component that shows a "?" may be any entry of the folder before it that
// some locale shows so (ShowsAs), all of them tried.
[[nodiscard]] std::error_code FindFolders(std::u16string_view shown,
                                          std::vector<std::u16string>& paths) {
  std::size_t root = RootLength(shown);
  paths.assign(1, std::u16string(shown.substr(0, root)));
  FolderListing listing;
  for (std::size_t at = root;;) {
    std::size_t end = std::min(shown.find(kPathSeparator, at), shown.size());
    std::u16string_view part = shown.substr(at, end - at);
    if (part.find(u'?') == std::u16string_view::npos) {
      for (std::u16string& path : paths) path.append(part);
    } else {
      std::vector<std::u16string> next;
      std::error_code error;
      for (const std::u16string& path : paths) {
        if (ListFolder(nullptr, path.empty() ? std::u16string(u".") : path, Keep::kClose,
                       Identify{}, listing, error) != ListResult::kListed) {
          continue;
        }
        for (const Subfolder& subfolder : listing.subfolders) {
          if (subfolder.is_link || !ShowsAs(part, listing.Name(subfolder))) continue;
          next.push_back(path + std::u16string(listing.Name(subfolder)));
        }
      }
      if (next.empty() && error) return error;
      if (next.empty() || next.size() > kMostPlaces) return MakeError(Refusal::kNotTold);
      paths = std::move(next);
    }
    if (end == shown.size()) return {};
    for (std::u16string& path : paths) path += kPathSeparator;
    at = end + 1;
  }
}

// Lists the folder at `path` as a place of `folder`, which then holds the
// path; false where it cannot, with the reason in `error`, `path` left as
// it was.
bool AddPlace(RecordFolder& folder, std::u16string& path, std::error_code& error) {
  Place place;
  error = CheckLinksInPath(path);
  if (!error) {
    ListResult result =
        ListFolder(nullptr, path, Keep::kClose, Identify{true}, place.listing, error);
    if (result == ListResult::kListed) error.clear();
    // Not there, in the words every system's rename uses for it.
    if (result == ListResult::kMissing) error = NoSuchFolder();
  }
  if (error) return false;
  place.parent =
      std::make_shared<const ParentFolder>(nullptr, std::move(path), nullptr, place.listing.id);
  Place& added = *folder.places.emplace_back(std::make_unique<Place>(std::move(place)));
  for (std::size_t i = 0; i < added.listing.subfolders.size(); ++i) {
    added.by_name.emplace(added.listing.Name(added.listing.subfolders[i]), i);
  }
  return true;
}

// Finds the folders on disk that the record's `shown` path stands for. A
// path that stands for itself goes to the one place found at it, so that
// it is held once.
void FindOnDisk(std::u16string& shown, RecordFolder& folder) {
  std::error_code error;
  std::error_code first;
  if (folder.exact || shown.find(u'?') == std::u16string::npos) {
    if (AddPlace(folder, shown, error)) return;
  } else {
    std::vector<std::u16string> paths;
    error = FindFolders(shown, paths);
    for (std::u16string& path : error ? std::vector<std::u16string>() : paths) {
      if (!AddPlace(folder, path, error) && !first) first = error;
    }
    if (!folder.places.empty()) return;
  }
  // Found nowhere: one place that refuses every line of it.
  Place& refused = *folder.places.emplace_back(std::make_unique<Place>());
  refused.parent = std::make_shared<const ParentFolder>(nullptr, std::u16string(shown), nullptr,
                                                        FolderId(), first ? first : error);
}

// A candidate refused on its own; its siblings may still be renamed.
LeafFolder Refused(const Place& place, std::u16string new_shown, std::u16string old_shown,
                   const std::error_code& refusal) {
  const ParentFolder& parent = *place.parent;
  auto alone =
      std::make_shared<const ParentFolder>(parent.up, parent.name, nullptr, parent.id, refusal);
  return {std::move(alone), std::move(new_shown), std::move(old_shown), {}};
}

// Whether the run's folder of an unsettled `line` is still under its old
// name, by the id the run wrote down: then the run never renamed it.
bool StillUnderOldName(const RenameParts& parts, const LeafFolder& line,
                       const RecordFolder& folder) {
  std::uint64_t id = line.id().inode;
  if (!line.unsettled() || !line.id().known) return false;
  // A listing's number is the inode alone: where the new name holds it too,
  // the run's folder may be that one, and the rename's own check decides.
  auto holds_id = [&](const Place& at, std::u16string_view name) {
    auto it = at.by_name.find(name);
    if (it == at.by_name.end()) return false;
    const Subfolder& subfolder = at.listing.subfolders[it->second];
    return subfolder.id == id && !subfolder.is_link;
  };
  for (const auto& place : folder.places) {
    if (holds_id(*place, parts.new_name)) return false;
  }
  for (const auto& place : folder.places) {
    if (holds_id(*place, parts.old_name)) return true;
  }
  return false;
}

// A folder under a name that `parts` names: a place and an index into its
// listing.
using Hit = std::pair<Place*, std::size_t>;

// The folders in `folder` under the line's new name; of lines alike, each
// takes the next one once as many fit as there are lines (then one hit).
std::vector<Hit> FindNewName(const RenameParts& parts, const RecordRenames& renames,
                             RecordFolder& folder) {
  std::vector<Hit> hits;
  std::vector<std::size_t> found;
  for (const auto& place : folder.places) {
    Place& at = *place;
    found.clear();
    at.Find(parts.new_name, folder.exact, found);
    for (std::size_t i : found) hits.emplace_back(&at, i);
  }
  if (hits.size() > 1) {
    std::u16string key = NamesKey(parts.new_name, parts.old_name);
    std::size_t& taken = folder.taken[key];
    if (hits.size() == CopiesOf(parts, renames, folder) && taken < hits.size()) {
      Hit hit = hits[taken++];
      hits.assign(1, hit);
    }
  }
  return hits;
}

// Where the new name is nowhere: whether the old name is there and the
// folder back already, by an undo before this one or by hand: one folder
// that prints as the old name and whose name the fold makes the new one,
// or as many as there are lines alike.
bool BackAlready(const RenameParts& parts, const RecordRenames& renames, RecordFolder& folder) {
  std::u16string new_shown(parts.new_name);
  std::vector<std::size_t> found;
  std::size_t back = 0;
  for (const auto& place : folder.places) {
    Place& at = *place;
    found.clear();
    at.Find(parts.old_name, folder.exact, found);
    for (std::size_t i : found) {
      const Subfolder& subfolder = at.listing.subfolders[i];
      if (subfolder.is_link) continue;
      std::u16string folded(at.listing.Name(subfolder));
      FoldToHalfWidth(folded.data());
      back += folder.exact ? folded == new_shown : ShowsAs(new_shown, folded);
    }
  }
  return back == 1 || (back > 1 && back == CopiesOf(parts, renames, folder));
}

// Why the line's folder cannot be renamed back, given what `hits` found of
// its new name; none where it can.
std::error_code RefusalOf(const RenameParts& parts, const RecordFolder& folder,
                          const std::vector<Hit>& hits) {
  if (hits.empty()) {
    bool unknown = folder.places.size() > 1 ||
                   (!folder.exact && parts.new_name.find(u'?') != std::u16string_view::npos);
    return unknown ? MakeError(Refusal::kNotTold) : NoSuchFolder();
  }
  if (hits.size() > 1) return MakeError(Refusal::kNotTold);
  if (hits.front().first->listing.subfolders[hits.front().second].is_link) {
    return MakeError(Refusal::kLinkInPlace);
  }
  return {};
}

// A candidate for `line` in `folder`: back from the new name to the old,
// in the one place where the new name is. False where the folder has its
// old name already: nothing to do for it.
bool Candidate(const LeafFolder& line, const RecordRenames& renames, RecordFolder& folder,
               LeafFolder& candidate) {
  std::u16string old_shown = line.new_name();
  std::u16string new_shown(line.name());
  const RenameParts parts{{}, old_shown, new_shown};
  if (StillUnderOldName(parts, line, folder)) return false;
  Place& first = *folder.places.front();
  if (first.parent->refusal) {
    candidate = {first.parent, new_shown, old_shown, {}};
    return true;
  }
  std::vector<Hit> hits = FindNewName(parts, renames, folder);
  if (hits.empty() && BackAlready(parts, renames, folder)) return false;
  if (std::error_code refusal = RefusalOf(parts, folder, hits)) {
    if (refusal == MakeError(Refusal::kNotTold) && folder.places.size() > 1) {
      // None of the folders that fit is named: the line as the record shows it.
      auto shown = std::make_shared<const ParentFolder>(nullptr, *folder.shown, nullptr, FolderId(),
                                                        refusal);
      candidate = {std::move(shown), std::move(new_shown), std::move(old_shown), {}};
    } else {
      candidate = Refused(hits.empty() ? first : *hits.front().first, std::move(new_shown),
                          std::move(old_shown), refusal);
    }
    return true;
  }
  auto [place, index] = hits.front();
  const Subfolder& subfolder = place->listing.subfolders[index];
  std::u16string new_name(place->listing.Name(subfolder));
  std::u16string old_name = folder.exact || old_shown.find(u'?') == std::u16string::npos
                                ? old_shown
                                : OldName(old_shown, new_shown, new_name);
  if (old_name.empty()) {
    candidate =
        Refused(*place, std::move(new_shown), std::move(old_shown), MakeError(Refusal::kNotTold));
    return true;
  }
  // Where the listing gave an id, the rename checks that it is still the
  // folder found here.
  FolderId id;
  if (subfolder.id != 0 && ListingGivesOwnIds())
    id = {place->parent->id.device, subfolder.id, true};
  // Where the run may not have made the rename, only the folder it meant
  // is renamed back: the rename checks the id the run wrote down.
  if (line.unsettled()) id = {place->parent->id.device, line.id().inode, line.id().known};
  candidate = {place->parent, std::move(new_name), std::move(old_name), id};
  if (line.unsettled()) candidate.MarkUnsettled();
  return true;
}

// A line of the exact record taken apart, its names made what they are:
// false where an escape is none, or the fold did not join the two names.
bool ExactParts(RenameParts& parts, std::deque<std::u16string>& names) {
  // Most names hold no escape: they stay where the record holds them, and
  // only one with an escape is made anew.
  auto read = [&](std::u16string_view& text) {
    if (text.find(u'%') == std::u16string_view::npos) return true;
    std::u16string path;
    if (!FromExactText(text, path)) return false;
    text = names.emplace_back(std::move(path));
    return true;
  };
  RenameParts read_parts = parts;
  if (!read(read_parts.parent) || !read(read_parts.old_name) || !read(read_parts.new_name) ||
      read_parts.old_name.size() != read_parts.new_name.size()) {
    return false;
  }
  for (std::size_t i = 0; i < read_parts.old_name.size(); ++i) {
    if (FoldChar(read_parts.old_name[i]) != read_parts.new_name[i]) return false;
  }
  parts = read_parts;
  return true;
}

// The lines of each folder of `renames`, the last first: folder i's are
// `order[start[i]]` up to `order[start[i + 1]]`.
struct LinesByFolder {
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> order;
};

LinesByFolder LinesOfEach(const RecordRenames& renames) {
  LinesByFolder by;
  by.start.assign(renames.folders.size() + 1, 0);
  for (std::uint32_t folder : renames.folder_of) ++by.start[folder + 1];
  for (std::size_t i = 1; i < by.start.size(); ++i) by.start[i] += by.start[i - 1];
  by.order.resize(renames.lines.size());
  std::vector<std::uint32_t> next(by.start.begin(), by.start.end() - 1);
  for (std::size_t i = renames.lines.size(); i-- > 0;) {
    by.order[next[renames.folder_of[i]]++] = static_cast<std::uint32_t>(i);
  }
  return by;
}

// Finds each folder of `renames` on the disk, and makes each of its lines
// into its candidate, or into an empty place where the folder is back
// already; then lets the folder's listings and path go, so that no more
// than one folder's a worker are kept at a time. On the workers of `pool`,
// or on this thread without one.
void CandidatesOfEach(RecordRenames& renames, const LinesByFolder& by, WorkerPool* pool) {
  WorkerPool inline_pool(1);
  if (!pool) pool = &inline_pool;
  NextItem next(renames.folders.size());
  pool->RunOnEach([&](std::size_t) {
    std::vector<std::pair<std::size_t, LeafFolder>> made;
    for (std::size_t i; next.Take(i);) {
      // A folder whose lines were all not done is not looked for.
      if (by.start[i + 1] == by.start[i]) continue;
      RecordFolder folder;
      folder.exact = renames.exact;
      folder.shown = &renames.folders[i];
      folder.lines = by.order.data() + by.start[i];
      folder.line_count = by.start[i + 1] - by.start[i];
      FindOnDisk(renames.folders[i], folder);
      made.clear();
      for (std::size_t at = 0; at < folder.line_count; ++at) {
        std::size_t line = folder.lines[at];
        LeafFolder candidate;
        if (!Candidate(renames.lines[line], renames, folder, candidate)) candidate = LeafFolder();
        made.emplace_back(line, std::move(candidate));
      }
      // Only now, as lines alike are counted among all of the folder's.
      for (auto& [line, candidate] : made) renames.lines[line] = std::move(candidate);
      // Its candidates hold their own path, or it went to them.
      std::u16string().swap(renames.folders[i]);
    }
  });
}

// Takes the places a folder back already left empty out of `list`, and
// counts what the candidates found.
void CountCandidates(LeafFolderList& list, RecordCounts& counts) {
  std::size_t kept = 0;
  for (LeafFolder& candidate : list) {
    if (!candidate.parent) {
      ++counts.already_back;
      continue;
    }
    // Relative paths start where the undo does.
    if (RootLength(PathOf(*candidate.parent)) == 0) {
      ++counts.relative;
      if (candidate.parent->refusal == NoSuchFolder()) ++counts.relative_missing;
    }
    if (&list[kept] != &candidate) list[kept] = std::move(candidate);
    ++kept;
  }
  list.resize(kept);
}

}  // namespace

namespace {

// What a record written ahead of its renames says of which were made.
struct Settling {
  std::size_t done_through = 0;       // rename lines settled, from the first
  std::vector<std::size_t> not_done;  // of them, those whose rename was not made
  bool closed = false;                // the run ended in order: every line is settled
};

// Leaves out of `renames` the lines whose renames were not made, and marks
// those that nothing settles.
void Settle(Settling& settling, RecordRenames& renames) {
  std::sort(settling.not_done.begin(), settling.not_done.end());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < renames.lines.size(); ++i) {
    std::size_t number = i + 1;
    if (std::binary_search(settling.not_done.begin(), settling.not_done.end(), number)) continue;
    if (kept != i) renames.lines[kept] = std::move(renames.lines[i]);
    if (!settling.closed && number > settling.done_through) renames.lines[kept].MarkUnsettled();
    renames.folder_of[kept++] = renames.folder_of[i];
  }
  renames.lines.resize(kept);
  renames.folder_of.resize(kept);
}

// Whether `text` holds what no encoding made of it: a byte that is none of
// the encoding's, or a character cut short.
bool Undecodable(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) { return IsSurrogate(c); }) ||
         text.find(u'\uFFFD') != std::u16string_view::npos;
}

}  // namespace

// Whether line `number` of a record, without its end, is the exact record's
// first line or a line of the header after it, which then ends at
// `header_end`; read into `renames`.
bool TakeHeaderLine(std::u16string_view line, std::size_t number, std::size_t& header_end,
                    RecordRenames& renames) {
  if (number == 1 && line == kExactHeader) {
    renames.exact = true;
    return true;
  }
  // The header's lines follow the first.
  if (renames.exact && number == header_end + 1 && ReadHeaderLine(line, renames.header)) {
    ++header_end;
    return true;
  }
  return false;
}

// One line, without its end, read as a record's; an exact record's rename
// line with the folder's id after it, where it names one, in `id`, and its
// names made what they are, those with an escape in `decoded`.
RecordLine ReadOneLine(std::u16string_view line, const RecordRenames& renames,
                       std::deque<std::u16string>& decoded, std::uint64_t& id) {
  bool id_read = !renames.exact || TakeLineId(line, id);
  RecordLine read = ReadLine(line);
  if (renames.exact && read.kind == RecordLine::kRename &&
      (!id_read || !ExactParts(read.parts, decoded))) {
    read.kind = RecordLine::kForeign;
  }
  return read;
}

// The problem of a record whose line `number` is the closing line `read` of
// an undo or a preview: said whatever came before, as such a job's lines
// are no run's.
RecordProblem OfAnotherJob(const RecordLine& read, std::size_t number) {
  bool undo = read.action == Action::kUndo && read.mode == Mode::kRename;
  return {number, std::u16string(Say(undo ? Message::kRecordOfUndo : Message::kRecordOfPreview)),
          false};
}

// The folders of a record's lines by their paths, as `renames` keeps them.
struct FolderIndex {
  std::unordered_map<std::u16string_view, std::uint32_t> of;  // into RecordRenames::folders
  std::u16string joined;                                      // room to join a relative path in
};

// Adds the rename line of `parts` and `id` to `renames`, keeping what it
// needs of the record's text: its folder's path once, by `index`, and its
// two names.
void AddLine(const RenameParts& parts, std::uint64_t id, FolderIndex& index,
             RecordRenames& renames) {
  // Relative paths start where the run did, where the record says.
  const std::u16string& start = renames.header.started_in;
  std::u16string_view path = parts.parent;
  if (RootLength(path) == 0 && !start.empty()) {
    index.joined.clear();
    AppendJoined(index.joined, start, path);
    path = index.joined;
    renames.from_start = true;
  }
  auto it = index.of.find(path);
  if (it == index.of.end()) {
    const std::u16string& kept = renames.folders.emplace_back(path);
    it = index.of.emplace(kept, static_cast<std::uint32_t>(renames.folders.size() - 1)).first;
  }
  // Back from the new name to the old: the candidate it is to become, with
  // no folder yet, and the folder's id, where the run wrote it down, on no
  // device yet.
  renames.lines.emplace_back(nullptr, parts.new_name, parts.old_name, FolderId{0, id, id != 0});
  renames.folder_of.push_back(it->second);
}

// Whether a record is one to undo, given whether some line is `ours`, some
// `undecodable`, and the first line quennet does not write, if any
// (`foreign`); false, with why in `problem`, where it is not.
bool IsRecord(bool ours, bool undecodable, const RecordProblem& foreign, RecordProblem& problem) {
  // Nothing at all, or blank lines alone: no record, though nothing in it
  // is foreign either.
  if (!ours && foreign.line == 0) {
    problem = {0, std::u16string(Say(Message::kNotARecord)), false};
    return false;
  }
  if (foreign.line == 0) return true;
  problem = foreign;
  // Text with no line of ours, none of it undecodable, is no record read
  // in the wrong encoding: no other encoding would make it one.
  if (!ours && !undecodable) problem = {0, std::u16string(Say(Message::kNotARecord)), false};
  return false;
}

namespace {

// The lines of a record, without their ends, one at a time.
class LineSource {
 public:
  virtual ~LineSource() = default;
  // The next line, and whether it is the last, and unended; false at the end.
  virtual bool Next(std::u16string_view& line, bool& last, bool& unended) = 0;
};

// The lines of a record held as text.
class TextLines : public LineSource {
 public:
  explicit TextLines(std::u16string_view text) : text_(text) {}
  bool Next(std::u16string_view& line, bool& last, bool& unended) override {
    if (at_ >= text_.size()) return false;
    std::size_t end = std::min(text_.find(u'\n', at_), text_.size());
    line = text_.substr(at_, end - at_);
    unended = end == text_.size();
    at_ = end + 1;
    last = at_ >= text_.size();
    return true;
  }

 private:
  std::u16string_view text_;
  std::size_t at_ = 0;
};

// The lines of a record in UTF-8, read a piece at a time and each decoded
// as it is reached. The line given lives until the next call.
class Utf8Lines : public LineSource {
 public:
  Utf8Lines(FileReader& reader, std::string first, std::size_t piece)
      : reader_(reader), buffer_(std::move(first)), piece_(piece) {}
  bool Next(std::u16string_view& line, bool& last, bool& unended) override {
    std::size_t end;
    while ((end = buffer_.find('\n', at_)) == std::string::npos && !ended_) Refill();
    if (at_ >= buffer_.size()) return false;
    if (end == std::string::npos) end = buffer_.size();
    decoded_.clear();
    AppendDecodedName(std::string_view(buffer_).substr(at_, end - at_), decoded_);
    line = decoded_;
    unended = end == buffer_.size();
    at_ = end + 1;
    if (at_ >= buffer_.size() && !ended_) Refill();
    last = at_ >= buffer_.size() && ended_;
    return true;
  }
  // Why the record could not be read to its end; none where it was.
  const std::error_code& error() const { return error_; }

 private:
  void Refill() {
    buffer_.erase(0, std::min(at_, buffer_.size()));
    at_ = 0;
    error_ = reader_.Read(piece_read_, piece_);
    if (error_ || piece_read_.empty()) {
      ended_ = true;
      return;
    }
    buffer_ += piece_read_;
  }

  FileReader& reader_;
  std::string buffer_;  // bytes read and not yet taken, from `at_`
  std::size_t piece_;
  std::string piece_read_;
  std::size_t at_ = 0;
  bool ended_ = false;
  std::error_code error_;
  std::u16string decoded_;
};

// Reads the lines `lines` gives, as ReadRenameLines says.
bool ReadLines(LineSource& lines, RecordRenames& renames, RecordProblem& problem) {
  FolderIndex folders;
  // Names that an escape made anew, for the line being read.
  std::deque<std::u16string> decoded;
  RecordProblem foreign;
  Settling settling;
  std::size_t number = 0;
  std::size_t header_end = 1;  // the header's last line
  bool ours = false;           // some line is one quennet writes
  bool undecodable = false;    // some line holds what no encoding made of it
  std::u16string_view line;
  for (bool last = false, unended = false; lines.Next(line, last, unended);) {
    ++number;
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    undecodable = undecodable || Undecodable(line);
    if (TakeHeaderLine(line, number, header_end, renames)) {
      ours = true;
      continue;
    }
    // A write cut short leaves its line the last, and unended: read as a
    // whole line, a done line cut within a number would name another. Only
    // a record written ahead of its renames has such lines; it has every
    // line ended, the last too.
    if (renames.header.lines_ahead && last && unended && !line.empty()) {
      renames.cut_line = number;
      continue;
    }
    if (renames.exact &&
        (ReadDoneLine(line, settling.done_through) || ReadNotDoneLine(line, settling.not_done))) {
      continue;
    }
    std::uint64_t id = 0;
    decoded.clear();
    RecordLine read = ReadOneLine(line, renames, decoded, id);
    if (read.kind != RecordLine::kForeign && !line.empty()) ours = true;
    if (read.kind == RecordLine::kPassedOver) continue;
    if (read.kind == RecordLine::kClosing) {
      if (read.action == Action::kRun && read.mode == Mode::kRename) {
        settling.closed = true;
        continue;
      }
      problem = OfAnotherJob(read, number);
      return false;
    }
    if (foreign.line != 0) continue;  // only a closing line can still tell more
    // A write cut short leaves its line the last: unended, or ended in part
    // of a character. The lines before it are whole.
    if (last && number > 1 && !line.empty() &&
        (unended || (read.kind == RecordLine::kForeign && Undecodable(line)))) {
      renames.cut_line = number;
      continue;
    }
    if (read.kind == RecordLine::kForeign) {
      foreign.line = number;
      foreign.why = std::u16string(Say(Message::kNotOurLine)) + Printable(line);
      foreign.foreign = true;
      continue;
    }
    AddLine(read.parts, id, folders, renames);
  }
  // An undo's record, whatever stopped it before its closing line.
  if (!renames.header.undo_of.empty()) {
    problem = {0, std::u16string(Say(Message::kRecordOfUndo)), false};
    return false;
  }
  if (renames.header.lines_ahead) {
    Settle(settling, renames);
    // A line cut short was never whole on the device, so no rename of its
    // write began: nothing is lost with it.
    renames.cut_line = 0;
  }
  return IsRecord(ours, undecodable, foreign, problem);
}

}  // namespace

bool ReadRenameLines(std::u16string_view record, RecordRenames& renames, RecordProblem& problem) {
  TextLines lines(record);
  return ReadLines(lines, renames, problem);
}

bool ReadUtf8RenameLines(FileReader& reader, std::string first, RecordRenames& renames,
                         RecordProblem& problem, std::size_t piece) {
  Utf8Lines lines(reader, std::move(first), piece);
  bool read = ReadLines(lines, renames, problem);
  if (lines.error()) {
    problem = {0, DescribeError(lines.error()), false};
    return false;
  }
  return read;
}

namespace {

// Whether the folder the run started in, which relative paths of `renames`
// were read from, is still there; false, with why in `problem`, where it is
// gone.
bool FromWhereTheRunStarted(RecordRenames& renames, RecordProblem& problem) {
  const std::u16string& start = renames.header.started_in;
  if (!renames.from_start) return true;
  FolderListing listing;
  std::error_code error;
  ListResult result = ListFolder(nullptr, start, Keep::kClose, Identify{}, listing, error);
  if (result == ListResult::kListed) return true;
  if (result == ListResult::kMissing) error = NoSuchFolder();
  problem = {0,
             std::u16string(Say(Message::kStartFolderGone)) + Printable(start) + u": " +
                 DescribeError(error),
             false};
  return false;
}

}  // namespace

bool FindCandidates(RecordRenames& renames, LeafFolderList& list, RecordProblem& problem,
                    RecordCounts& counts, WorkerPool* pool) {
  // The folders on disk, many at a time, each with its lines' candidates,
  // then the candidates in the record's order.
  if (!FromWhereTheRunStarted(renames, problem)) return false;
  LinesByFolder by = LinesOfEach(renames);
  std::vector<std::uint32_t>().swap(renames.folder_of);
  if (!renames.lines.empty()) CandidatesOfEach(renames, by, pool);
  // From the last line to the first.
  LeafFolderList found = std::move(renames.lines);
  std::reverse(found.begin(), found.end());
  CountCandidates(found, counts);
  if (list.empty()) {
    list.swap(found);
  } else {
    for (LeafFolder& candidate : found) list.push_back(std::move(candidate));
  }
  counts.cut_line = renames.cut_line;
  return true;
}

bool ReadRecord(std::u16string_view record, LeafFolderList& list, RecordProblem& problem,
                RecordCounts& counts, WorkerPool* pool) {
  RecordRenames renames;
  return ReadRenameLines(record, renames, problem) &&
         FindCandidates(renames, list, problem, counts, pool);
}

}  // namespace quennet
