// The shared records and functions of quennet: the leaf folders that the walk
// collects, and the width folding applied to each one's own name.
#ifndef QUENNET_QUENNET_H_
#define QUENNET_QUENNET_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace quennet {

class WorkerPool;

// An open folder that listings and renames start from, so that a deep tree
// is not looked up again from its top for every folder; defined per
// platform.
struct FolderHandle;
using FolderRef = std::shared_ptr<const FolderHandle>;

// What tells two folders apart on one system, where the system says.
struct FolderId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool known = false;
  bool operator==(const FolderId& other) const {
    return known && other.known && device == other.device && inode == other.inode;
  }
};

// A folder that holds leaf folders, shared by the records of all of them: a
// tree of a million leaves holds each parent's path once, not once per leaf.
struct ParentFolder {
  std::u16string path;     // as printed: the given folder, then the names below it
  FolderRef top;           // the given folder, kept open; `path` lies below it; or none
  std::size_t top_length;  // where the given folder's part of `path` ends
  FolderId id;             // the folder the walk listed
  // Why none of its leaves may be renamed, where that is known before the
  // renames start: an undo's record may name a folder it cannot find.
  std::error_code refusal = {};
};
using SharedParent = std::shared_ptr<const ParentFolder>;

// One rename candidate: the folder it lies in, its own name, and the name
// it is to get.
struct LeafFolder {
  SharedParent parent;
  std::u16string name;
  std::u16string new_name;
  FolderId id;  // the folder the walk listed, where the system told
};

// The full path of `leaf`: its parent's path, one separator, its name.
std::u16string PathOf(const LeafFolder& leaf);
std::u16string PathOf(const ParentFolder& parent, std::u16string_view name);

// The part of `parent`'s path below the given folder, without a separator
// in front; empty for the given folder itself.
std::u16string_view BelowTop(const ParentFolder& parent);

// Candidates in the order the walk met them; appended during the walk, read
// once from first to last by the run, never shrunk. A deque grows in blocks:
// no record is moved and no second copy of the list is ever alive. Only
// leaves whose name changes are kept, so the list grows with the renames,
// not with the tree.
using LeafFolderList = std::deque<LeafFolder>;

// Something that kept the walk from seeing part of the tree. The folder at
// `path` was neither walked nor made a candidate.
struct WalkProblem {
  std::u16string path;
  std::error_code error;
};

// Told now and then during the walk how many folders were listed and how
// many leaves found so far.
using WalkTick = std::function<void(std::size_t folders, std::size_t leaves)>;

// Appends to `list` every folder below `folder` that has no subfolder of its
// own and whose name FoldToHalfWidth changes, with the folded name as its
// new name, depth first, each folder's entries in the system's listing order.
// `folder` is used exactly as given, and joined to the names below it with a
// separator unless it ends in one; it is never a candidate itself. A folder
// below it that is missing or may not be read counts as empty; `folder`
// itself missing, not a folder or unreadable, and other failures, go to
// `problems`. Returns the number of folders found below `folder`.
// With `pool`, the folders are listed on all its workers; the list and the
// problems come out the same.
std::size_t CollectLeafFolders(LeafFolderList& list, const std::u16string& folder,
                               std::vector<WalkProblem>& problems, const WalkTick& tick = {},
                               WorkerPool* pool = nullptr);

// The same for each of `folders` in turn, all into one `list`: the walks
// complete one after the other, their candidates in the order the folders
// are given. A folder reached from two of them, one inside the other or the
// same twice, is one candidate, the first one met.
std::size_t CollectLeafFolders(LeafFolderList& list, const std::vector<std::u16string>& folders,
                               std::vector<WalkProblem>& problems, const WalkTick& tick = {},
                               WorkerPool* pool = nullptr);

// How many of `wanted` workers can walk and rename at once within the
// folders the process may still open, so that the walk's own parallelism
// never runs out of them; 0 when not even one can.
std::size_t WorkersThatFit(std::size_t wanted);

// The full-width characters of U+FF01..U+FF5D that are never folded: their
// ASCII forms are not allowed in Windows names (* / : < > ? \ |) or are
// special to Windows' command shells (% & ( ) { }).
inline constexpr char16_t KeepFullWidth[14] = {
    u'％', u'＆', u'（', u'）', u'＊', u'／', u'：',
    u'＜', u'＞', u'？', u'＼', u'｛', u'｜', u'｝',
};

// Folds, in place up to the terminating zero, full-width ASCII forms to ASCII
// and U+3000 to a space, leaving KeepFullWidth alone. True if anything changed.
bool FoldToHalfWidth(char16_t* name);

}  // namespace quennet

#endif  // QUENNET_QUENNET_H_
