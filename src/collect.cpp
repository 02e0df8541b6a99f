#include "platform.h"
#include "quennet.h"
#include "refusal.h"

namespace quennet {

namespace {

// Folders this close to the top stay open while their subfolders are walked,
// so that each of those is opened from its parent rather than looked up along
// the whole path. Deeper folders are opened from the deepest one kept, which
// bounds the number of open folders whatever the depth.
constexpr std::size_t kKeptLevels = 24;

// A folder waiting to be listed.
struct Pending {
  SharedParent parent;      // the folder whose listing showed it
  std::u16string name;      // its own name
  std::uint64_t id;         // what that listing said of it, if anything
  std::size_t depth;        // 1 for a folder right below the given one
  FolderRef base;           // open ancestor it is opened from
  std::size_t base_length;  // length of that ancestor's path, a prefix of the parent's
};

void AppendJoined(std::u16string& out, std::u16string_view parent, std::u16string_view name) {
  out.append(parent).append(1, kPathSeparator).append(name);
}

std::u16string Joined(std::u16string_view parent, std::u16string_view name) {
  std::u16string path;
  path.reserve(parent.size() + 1 + name.size());
  AppendJoined(path, parent, name);
  return path;
}

}  // namespace

std::u16string PathOf(const LeafFolder& leaf) { return Joined(leaf.parent->path, leaf.name); }

std::size_t CollectLeafFolders(LeafFolderList& list, const std::u16string& folder,
                               std::vector<WalkProblem>& problems, const WalkTick& tick) {
  std::size_t total = 0;
  std::size_t listed = 0;
  std::vector<Pending> stack;
  std::vector<FolderId> ancestors;  // ids of the folders above the current one
  FolderListing listing;
  std::u16string relative;
  std::error_code error;

  // The given folder, depth 0, opened by its path as given; a link is followed.
  ListResult result = ListFolder(nullptr, folder, true, listing, error);
  if (result == ListResult::kFailed) problems.push_back({folder, error});
  if (result != ListResult::kListed) return 0;

  FolderRef top = listing.handle;

  // Pushes the subfolders of the folder just listed, in reverse, so that
  // they come off the stack in listing order.
  auto push_subfolders = [&](std::u16string path, std::size_t depth, const FolderRef& base,
                             std::size_t base_length) {
    total += listing.subfolders.size();
    FolderRef child_base = listing.handle ? listing.handle : base;
    std::size_t child_base_length = listing.handle ? path.size() : base_length;
    auto parent = std::make_shared<const ParentFolder>(
        ParentFolder{std::move(path), top, folder.size(), listing.id});
    for (auto it = listing.subfolders.rbegin(); it != listing.subfolders.rend(); ++it) {
      if (it->is_link) continue;
      stack.push_back({parent, std::u16string(listing.Name(*it)), it->id, depth + 1, child_base,
                       child_base_length});
    }
  };

  ancestors.push_back(listing.id);
  push_subfolders(folder, 0, nullptr, 0);

  // An interrupt ends the walk; the caller renames nothing after it.
  while (!stack.empty() && !Interrupted()) {
    Pending item = std::move(stack.back());
    stack.pop_back();
    ancestors.resize(item.depth);

    // The folder's path from its base, which is its parent or an ancestor.
    // The given folder is always kept open, so every folder has a base.
    relative.clear();
    std::u16string_view parent = item.parent->path;
    if (item.base_length < parent.size()) {
      AppendJoined(relative, parent.substr(item.base_length + 1), item.name);
    } else {
      relative = item.name;
    }
    bool keep = item.depth < kKeptLevels;
    result = ListFolder(item.base, relative, keep, listing, error);
    if (tick && ++listed % 16 == 0) tick(listed, list.size());

    std::error_code problem = result == ListResult::kFailed ? error : std::error_code();
    if (result == ListResult::kListed) {
      // Where the system gives ids, the folder opened must be the one its
      // parent listed; and a folder is never its own ancestor.
      if (item.id != 0 && listing.id.known && listing.id.inode != item.id) {
        problem = MakeError(Refusal::kReplaced);
      }
      for (const FolderId& id : ancestors) {
        if (id == listing.id) problem = MakeError(Refusal::kFolderLoop);
      }
    }
    if (problem) {
      problems.push_back({Joined(parent, item.name), problem});
      continue;
    }
    if (result == ListResult::kUnavailable || listing.subfolders.empty()) {
      list.push_back({std::move(item.parent), std::move(item.name), item.id});
      continue;
    }
    ancestors.push_back(listing.id);
    push_subfolders(Joined(parent, item.name), item.depth, item.base, item.base_length);
  }
  return total;
}

}  // namespace quennet
