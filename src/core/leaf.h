// The records of a run: the folders a walk or a record found, the leaves to
// rename in them, and the paths joined from them.
#ifndef QUENNET_CORE_LEAF_H_
#define QUENNET_CORE_LEAF_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace quennet {

// A folder kept for listings and renames to start from, so that a deep tree
// is not looked up again from its top for every folder; defined by each
// side of the seam: an open descriptor on Linux, the folder's full path on
// Windows, which opens nothing relative to an open folder.
struct KeptFolder;
using FolderRef = std::shared_ptr<const KeptFolder>;

// What tells two folders apart on one system, where the system says.
struct FolderId {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool known = false;
  bool operator==(const FolderId& other) const {
    return known && other.known && device == other.device && inode == other.inode;
  }
};

// What a folder's own look at a leaf told of it, besides its id, that tells
// whether the system would let it be renamed: read as the walk opened the
// leaf, so that a preview need not ask again.
struct LeafLook {
  bool known = false;       // the walk looked at the leaf itself
  bool foreign = false;     // its owner is not the user
  bool fixed = false;       // immutable or append-only: it gives up no name
  bool mount_root = false;  // the root of a mount, which is busy
};

// What a preview learns of the folder its renames happen in: read once,
// as it is the same for every leaf in it.
struct FolderRights {
  bool read = false;
  std::error_code read_only;  // the mount is read-only
  std::error_code denied;     // the user may not change the folder
  bool append_only = false;   // the folder gives up no name
  bool sticky = false;        // only the owner of a leaf or of the folder may rename it
  std::uint64_t owner = 0;    // the folder's
};

struct ParentFolder;
using SharedParent = std::shared_ptr<const ParentFolder>;

// A folder that holds leaf folders, shared by the records of all of them. It
// keeps its own name and the folder it lies in, not its whole path: a tree
// of a million leaves holds each folder's name once, not once for every
// folder below it, and a chain of any depth holds each name once.
struct ParentFolder {
  ParentFolder(SharedParent up, std::u16string name, FolderRef top, const FolderId& id,
               std::error_code refusal = {});
  // Frees the folders above it one by one, not by recursion, so that
  // a chain deeper than the stack is freed too.
  ~ParentFolder();
  ParentFolder(const ParentFolder&) = delete;
  ParentFolder& operator=(const ParentFolder&) = delete;

  // The folder it lies in; none for the given folder or a record's folder.
  SharedParent up;
  std::u16string name;  // its name in `up`; without `up`, its whole path as printed
  FolderRef top;        // the given folder, kept open; this folder lies below it; or none
  FolderId id;          // the folder the walk listed
  // Why none of its leaves may be renamed, where that is known before the
  // renames start: an undo's record may name a folder it cannot find.
  std::error_code refusal;
  // Its rights, where the walk read them while it had it open, for a preview.
  std::unique_ptr<const FolderRights> rights;
};
// One rename candidate: the folder it lies in, its own name, and the name
// it is to get. The full path is made only where it is printed. A list may
// hold a third of a tree's folders, so a candidate is 48 bytes: a new name
// that is the fold of the old is not kept but made again when asked for,
// short names lie in the record itself, and so does an undo's new name that
// widens the name again, the leaf's device is its parent's unless it
// differs, and what the walk's look at it told is a few bits.
class LeafFolder {
 public:
  // What the walk's listing of the folder a leaf lies in showed at its new
  // name: nothing where no walk listed it (an undo's record), else whether
  // a name just like it, to the code unit, was there.
  enum class Listed : std::uint8_t { kNotListed, kFree, kTaken };

  LeafFolder() : flags_(0), name_length_(0) {}
  LeafFolder(SharedParent folder, std::u16string_view name, std::u16string_view new_name,
             const FolderId& id);
  // With the fold of `name` as its new name.
  static LeafFolder Folding(SharedParent folder, std::u16string_view name, const FolderId& id,
                            Listed new_name = Listed::kNotListed, const LeafLook& look = {});
  LeafFolder(const LeafFolder& other);
  LeafFolder(LeafFolder&& other) noexcept;
  LeafFolder& operator=(LeafFolder other) noexcept;
  ~LeafFolder();

  std::u16string_view name() const;
  std::u16string new_name() const;
  // The folder the walk listed, where the system told.
  FolderId id() const;
  // An undo's candidate whose record does not say whether the run renamed
  // it: only the very folder the run meant may be renamed back.
  bool unsettled() const { return (flags_ & kUnsettled) != 0; }
  void MarkUnsettled() { flags_ |= kUnsettled; }
  Listed new_name_listed() const;
  // What the walk's own look at it told; not known for a record's.
  LeafLook look() const;

  SharedParent parent;

 private:
  enum Flags : std::uint16_t {
    kIdKnown = 1,
    kFoldsName = 2,      // the new name is the fold of the name
    kOnHeap = 4,         // the names, and the device, lie in heap_
    kNewNameListed = 8,  // the walk listed its folder
    kNewNameTaken = 16,  // and the new name was there
    kUnsettled = 32,     // see unsettled()
    kLooked = 64,        // the walk looked at it: the three below are known
    kForeign = 128,      // as LeafLook says
    kFixed = 256,
    kMountRoot = 512,
    // The new name is the name with the units a mask marks made full-width
    // again, the mask kept inline after the name: an undo's candidate.
    kWidensName = 1024,
  };
  // What lies on the heap for a record whose names do not fit in it.
  struct Spilled;
  static constexpr std::size_t kInline = 11;         // code units kept in the record itself
  static constexpr std::uint16_t kAllFlags = 0xfff;  // what flags_ holds
  static constexpr std::uint16_t kLengthMask = 0xf;  // what name_length_ holds, up to kInline

  // Whether the new name is kept, or made again as the fold of the name.
  enum class NewName : bool { kKept, kFolded };
  LeafFolder(SharedParent folder, std::u16string_view name, std::u16string_view new_name,
             NewName kind, const FolderId& id);
  const Spilled* spilled() const;

  std::uint64_t inode_ = 0;
  // Two bytes for both, so that the names keep the room they have.
  std::uint16_t flags_ : 12;
  std::uint16_t name_length_ : 4;  // inline: the name's, then the new name's
  char16_t inline_[kInline] = {};  // or the address of the Spilled
};

// Candidates in the order the walk met them, appended during the walk; the
// walk of several folders takes back the last one again where it was met
// before. The renames then read it whole, first to last, to share it out
// in windows. A deque grows in blocks: no record is moved and no second
// copy of the list is ever alive. Only leaves whose name changes are kept,
// so the list grows with the renames, not with the tree.
using LeafFolderList = std::deque<LeafFolder>;

// Something that kept the walk from seeing part of the tree: the folder at
// `path` could not be listed, for `error`.
struct WalkProblem {
  // What the walk made of the folder: nothing, or, where the system refused
  // to let it be read at all, a leaf, renamed like any other, whose
  // subfolders, if any, were never seen.
  enum class Outcome { kNotWalked, kTakenAsLeaf };
  std::u16string path;
  std::error_code error;
  Outcome outcome = Outcome::kNotWalked;
};

// `name` joined to `parent`: with the system's separator between them,
// unless `parent` ends in one or, on Windows, is a bare drive ("D:").
std::u16string Joined(std::u16string_view parent, std::u16string_view name);
void AppendJoined(std::u16string& out, std::u16string_view parent, std::u16string_view name);

// The full path of `folder`, of `leaf`, or of `name` in `parent`, joined so.
std::u16string PathOf(const ParentFolder& folder);
std::u16string PathOf(const LeafFolder& leaf);
std::u16string PathOf(const ParentFolder& parent, std::u16string_view name);

// The part of `path` after its first `length` characters, without the
// separators in front; "/" separates on Windows too.
std::u16string_view After(std::u16string_view path, std::size_t length);

// The part of `parent`'s path below the folder its chain starts from (the
// given folder), without a separator in front; empty for that folder itself.
std::u16string BelowTop(const ParentFolder& parent);

}  // namespace quennet

#endif  // QUENNET_CORE_LEAF_H_
