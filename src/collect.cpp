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
  std::u16string path;        // as printed: the given folder, separators, names
  std::size_t name_position;  // where its own name begins in `path`
  std::size_t depth;          // 1 for a folder right below the given one
  FolderRef base;             // open ancestor that `path` is opened from
  std::size_t base_length;    // length of that ancestor's path
};

}  // namespace

std::size_t CollectLeafFolders(LeafFolderList& list, const std::u16string& folder,
                               std::vector<WalkProblem>& problems) {
  std::size_t total = 0;
  std::vector<Pending> stack;
  std::vector<FolderId> ancestors;  // ids of the folders above the current one
  FolderListing listing;
  std::error_code error;

  // The given folder, depth 0, opened by its path as given; a link is followed.
  ListResult result = ListFolder(nullptr, folder, true, listing, error);
  if (result == ListResult::kFailed) problems.push_back({folder, error});
  if (result != ListResult::kListed) return 0;

  // Pushes the subfolders of the folder just listed, in reverse, so that they
  // come off the stack in listing order.
  auto push_subfolders = [&](const std::u16string& path, std::size_t depth, const FolderRef& base,
                             std::size_t base_length) {
    total += listing.subfolders.size();
    FolderRef child_base = listing.handle ? listing.handle : base;
    std::size_t child_base_length = listing.handle ? path.size() : base_length;
    for (auto it = listing.subfolders.rbegin(); it != listing.subfolders.rend(); ++it) {
      if (it->is_link) continue;
      std::u16string_view name = listing.Name(*it);
      std::u16string child;
      child.reserve(path.size() + 1 + name.size());
      child.append(path).append(1, kPathSeparator).append(name);
      stack.push_back(
          {std::move(child), path.size() + 1, depth + 1, child_base, child_base_length});
    }
  };

  ancestors.push_back(listing.id);
  push_subfolders(folder, 0, nullptr, 0);

  while (!stack.empty()) {
    Pending item = std::move(stack.back());
    stack.pop_back();
    ancestors.resize(item.depth);

    std::u16string_view relative = item.path;
    if (item.base) relative.remove_prefix(item.base_length + 1);
    bool keep = item.depth < kKeptLevels;
    result = ListFolder(item.base, relative, keep, listing, error);
    if (result == ListResult::kFailed) {
      problems.push_back({item.path, error});
      continue;
    }
    if (result == ListResult::kListed) {
      bool loop = false;
      for (const FolderId& id : ancestors) loop = loop || id == listing.id;
      if (loop) {
        problems.push_back({item.path, MakeError(Refusal::kFolderLoop)});
        continue;
      }
    }
    if (result == ListResult::kUnavailable || listing.subfolders.empty()) {
      list.push_back({std::move(item.path), item.name_position});
      continue;
    }
    ancestors.push_back(listing.id);
    push_subfolders(item.path, item.depth, item.base, item.base_length);
  }
  return total;
}

}  // namespace quennet
