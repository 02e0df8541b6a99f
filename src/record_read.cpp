// Reading a saved record against the disk.
#include "record_read.h"

#include <algorithm>
#include <deque>
#include <unordered_map>
#include <vector>

#include "messages.h"
#include "os/fs.h"
#include "pool.h"
#include "record_format.h"
#include "refusal.h"
#include "text.h"

namespace quennet {

namespace {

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
      if (ListFolder(nullptr, path.empty() ? std::u16string(u".") : path, Keep::kClose,
                     Identify::kIfParent, listing, error) != ListResult::kListed) {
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
  if (!error && ListFolder(nullptr, path, Keep::kClose, Identify::kAlways, folder.listing, error) ==
                    ListResult::kListed) {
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
    RecordLine read = ReadLine(line);
    if (read.kind == RecordLine::kPassedOver) continue;
    if (read.kind == RecordLine::kClosing) {
      if (read.job == Job::kRun && read.mode == Mode::kRename) continue;
      // Said whatever came before: an undo's lines are no run's.
      problem.line = number;
      bool undo = read.job == Job::kUndo && read.mode == Mode::kRename;
      problem.why = std::u16string(Say(undo ? Message::kRecordOfUndo : Message::kRecordOfPreview));
      return false;
    }
    if (foreign.line != 0) continue;  // only a closing line can still tell more
    if (read.kind == RecordLine::kForeign) {
      foreign.line = number;
      foreign.why = std::u16string(Say(Message::kNotOurLine)) + Printable(line);
      continue;
    }
    const RenameParts& parts = read.parts;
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
