// The shared records and functions of quennet: the leaf folders that the walk
// collects, and the width folding applied to each one's own name.
#ifndef QUENNET_QUENNET_H_
#define QUENNET_QUENNET_H_

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace quennet {

// A folder's path, shared by the records of all its leaf folders: a tree of a
// million leaves holds each parent's path once, not once per leaf.
using SharedPath = std::shared_ptr<const std::u16string>;

// One rename candidate: the path of the folder it lies in, and its own name.
// Folding rewrites `name` in place, so that afterwards the same record names
// the new path.
struct LeafFolder {
  SharedPath parent;
  std::u16string name;
};

// The full path of `leaf`: its parent's path, one separator, its name.
std::u16string PathOf(const LeafFolder& leaf);

// Candidates in the order the walk met them; appended during the walk, read
// once from first to last by the run, never shrunk. A deque grows in blocks:
// no record is moved and no second copy of the list is ever alive.
using LeafFolderList = std::deque<LeafFolder>;

// Something that kept the walk from seeing part of the tree. The folder at
// `path` was neither walked nor made a candidate.
struct WalkProblem {
  std::u16string path;
  std::error_code error;
};

// Appends to `list` every folder below `folder` that has no subfolder of its
// own, depth first, each folder's entries in the system's listing order.
// `folder` is used exactly as given; it is never a candidate itself. A folder
// that is missing or may not be read counts as empty. Other failures go to
// `problems`. Returns the number of folders found below `folder`.
std::size_t CollectLeafFolders(LeafFolderList& list, const std::u16string& folder,
                               std::vector<WalkProblem>& problems);

// The full-width characters of U+FF01..U+FF5D that are never folded: their
// ASCII forms are special in paths and shells.
inline constexpr char16_t KeepFullWidth[14] = {
    u'％', u'＆', u'（', u'）', u'＊', u'／', u'：',
    u'＜', u'＞', u'？', u'＼', u'｛', u'｜', u'｝',
};

// Folds, in place up to the terminating zero, full-width ASCII forms to ASCII
// and U+3000 to a space, leaving KeepFullWidth alone. True if anything changed.
bool FoldToHalfWidth(char16_t* name);

}  // namespace quennet

#endif  // QUENNET_QUENNET_H_
