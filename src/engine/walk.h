// The leaf-folder walk: every folder below the given ones that has no
// subfolder of its own and whose name the fold changes.
#ifndef QUENNET_ENGINE_WALK_H_
#define QUENNET_ENGINE_WALK_H_

#include <cstddef>
#include <string>
#include <vector>

#include "leaf.h"
#include "walk_options.h"

namespace quennet {

// Appends to `list` every folder below `folder` that has no subfolder of its
// own and whose name FoldToHalfWidth changes, with the folded name as its
// new name, depth first, each folder's entries in the system's listing order.
// `folder` is used exactly as given, and joined to the names below it with a
// separator unless it ends in one; it is never a candidate itself. A folder
// below it that is missing or may not be read counts as empty; `folder`
// itself missing, not a folder or unreadable, and other failures, go to
// `problems`. Returns the number of folders found below `folder`.
// With a pool, the list and the problems come out the same whatever the
// workers. Once `options.stop` is stopped the walk ends, leaving the list
// short.
std::size_t CollectLeafFolders(LeafFolderList& list, const std::u16string& folder,
                               std::vector<WalkProblem>& problems, const WalkOptions& options = {});

// The same for each of `folders` in turn, all into one `list`: the walks
// complete one after the other, their candidates in the order the folders
// are given. A folder reached from two of them, one inside the other or the
// same twice, is one candidate, the first one met.
std::size_t CollectLeafFolders(LeafFolderList& list, const std::vector<std::u16string>& folders,
                               std::vector<WalkProblem>& problems, const WalkOptions& options = {});

}  // namespace quennet

#endif  // QUENNET_ENGINE_WALK_H_
