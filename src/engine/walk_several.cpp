// Walks of several given folders, one after the other, with each folder
// that two of them reach a candidate once.
#include <unordered_map>
#include <unordered_set>

#include "stop.h"
#include "walk.h"

namespace quennet {

namespace {

struct FolderIdHash {
  std::size_t operator()(const FolderId& id) const {
    return std::hash<std::uint64_t>()(id.inode ^ (id.device * 0x9E3779B97F4A7C15ull));
  }
};

// A folder that holds candidates, as the first walk to reach it met it.
struct KnownParent {
  SharedParent parent;
  std::unordered_set<std::u16string_view> names;  // of its candidates, in the list
};

}  // namespace

std::size_t CollectLeafFolders(LeafFolderList& list, const std::vector<std::u16string>& folders,
                               std::vector<WalkProblem>& problems, const WalkOptions& options) {
  if (folders.size() == 1) return CollectLeafFolders(list, folders[0], problems, options);
  // A leaf is known by its parent's id and its own name: the same folder
  // reached from two given folders, by two paths or by one, is one
  // candidate, under the parent and the path the first walk gave it.
  std::unordered_map<FolderId, KnownParent, FolderIdHash> parents;
  std::unordered_set<std::u16string> problem_paths;
  std::size_t total = 0;
  std::size_t folders_before = 0;
  std::size_t leaves_before = 0;
  for (const std::u16string& folder : folders) {
    if (Stopped(options.stop)) break;
    LeafFolderList found;
    std::vector<WalkProblem> found_problems;
    std::size_t walked = 0;
    std::size_t leaves = 0;
    WalkOptions counted = options;
    counted.tick = [&](std::size_t f, std::size_t l) {
      walked = f;
      leaves = l;
      if (options.tick) options.tick(folders_before + f, leaves_before + l);
    };
    total += CollectLeafFolders(found, folder, found_problems, counted);
    folders_before += walked;
    leaves_before += leaves;
    for (WalkProblem& problem : found_problems) {
      if (problem_paths.insert(problem.path).second) problems.push_back(std::move(problem));
    }
    for (LeafFolder& leaf : found) {
      // Every folder that holds leaves has its id where the system gives
      // one; without it a leaf can only be taken as it comes.
      if (!leaf.parent->id.known) {
        list.push_back(std::move(leaf));
        continue;
      }
      KnownParent& known = parents[leaf.parent->id];
      if (!known.parent) known.parent = leaf.parent;
      leaf.parent = known.parent;
      list.push_back(std::move(leaf));
      // The name stays in place: a deque never moves what it holds.
      if (!known.names.insert(list.back().name()).second) list.pop_back();
    }
  }
  return total;
}

}  // namespace quennet
