// The seam for the file system: listings, opening a parent, renaming
// without replacing, what the system would allow, and what a volume does
// with names and ids. Defined by fs-linux.cpp and fs-win32.cpp, the
// volumes' part by volume-linux.cpp and volume-win32.cpp. Facts in the
// system's terms and its error codes; what they mean for a run is decided
// above. May be called from many threads at once.
#ifndef QUENNET_OS_FS_H_
#define QUENNET_OS_FS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "leaf.h"

namespace quennet {

struct Subfolder {
  std::size_t name_offset;  // into FolderListing::names
  std::size_t name_length;
  // A link that leads to a folder: it makes its parent no leaf, but is never
  // entered or renamed.
  bool is_link;
  // Its id as the listing gives it, or 0. Windows gives the folder's own;
  // Linux the inode its entry names (d_ino), which for a mount point is that
  // of the folder it covers, and on some file systems (vfat, FUSE, a btrfs
  // subvolume) not the one the folder itself gives: see ListingGivesOwnIds.
  std::uint64_t id;
};

// The subfolders of one folder, in the system's order, and the names of
// its other entries.
struct FolderListing {
  std::u16string names;
  std::vector<Subfolder> subfolders;
  // The names of its files and of its links that lead to no folder, each
  // ended by a NUL, which no name holds: where a new name would be taken.
  std::u16string others;
  FolderId id;
  // `id` was read through the folder's own descriptor, not taken from its
  // parent's listing.
  bool own_id = false;
  // It may be the root of a mount other than its parent's: only there can a
  // folder be its own ancestor.
  bool other_mount = false;
  // What the look that read its own id told besides, where the system tells
  // it with the id.
  LeafLook look;
  // The rights a rename in it needs, where Identify::rights_needed asked.
  FolderRights rights;
  FolderRef handle;  // set when the listing was asked to keep the folder open

  // Empties it for the next listing, keeping what its buffers hold.
  void Clear() {
    names.clear();
    subfolders.clear();
    others.clear();
    id = FolderId();
    own_id = false;
    other_mount = false;
    look = LeafLook();
    rights = FolderRights();
    handle.reset();
  }
  std::u16string_view Name(const Subfolder& s) const {
    return std::u16string_view(names).substr(s.name_offset, s.name_length);
  }
};

// Whether a listing's Subfolder::id is the very id the folder gives itself.
bool ListingGivesOwnIds();

enum class ListResult {
  kListed,
  kMissing,     // nothing is there
  kNotAFolder,  // a file is there; below `base`, a link too
  kDenied,      // reading it is refused
  kFailed,      // anything else
};

enum class Keep : bool { kClose, kOpen };

// How ListFolder tells the folder apart. By default every folder with
// subfolders is identified by its own id; `always` reads it for a leaf too.
// Where `listed` is known (its parent's device and its entry's inode), a
// folder on its parent's mount takes that instead, unless `own_id_needed`
// asks for its own once its subfolders are known: one system call less for
// each.
struct Identify {
  bool always = false;
  FolderId listed{};
  bool (*own_id_needed)(const FolderListing&) = nullptr;
  // Where its own id is read, whether the rights a preview's renames in it
  // need are read too, while it is open: where each question is a round
  // trip, a preview then need not open it again. Linux reads them.
  bool (*rights_needed)(const FolderListing&) = nullptr;
};

// Lists the folder at `relative` below `base`, or at the path `relative`
// itself when `base` is null. Only when `base` is null may the folder itself
// be a link; below it no component is ever resolved through a link. The
// listing is read whole and closed before this returns; with Keep::kOpen
// the folder stays open as `listing.handle`. `listing.id` is known for
// every folder that has subfolders, and with `identify.always` for every
// folder, one that may not be read among them; `listing.look` with it,
// where the system tells it so. `error` is the system's for any result but
// kListed.
ListResult ListFolder(const FolderRef& base, std::u16string_view relative, Keep keep,
                      const Identify& identify, FolderListing& listing, std::error_code& error);

// Refuses with Refusal::kForeignLink a path that leads through a link
// neither the user nor the system's administrator owns: someone else who
// may write in a folder of the path could steer it elsewhere so.
[[nodiscard]] std::error_code CheckLinksInPath(std::u16string_view path);

// What stands at a name now: for a folder the walk saw.
struct Found {
  FolderId id;
  bool folder = false;  // a folder, and not a link to one
};

// Opens the folder that `parent` names, for renames inside it: from the
// given folder and through no link below it; a parent without `top`, as an
// undo makes, by its path alone. `found` says what was opened; where a link
// or something other than a folder stands in the way, `found.folder` is
// false and null is returned with no error.
FolderRef OpenParent(const ParentFolder& parent, Found& found, std::error_code& error);

// Whether what stands at a leaf's name may be renamed as that leaf; none
// where it may.
using LeafCheck = std::function<std::error_code(const Found&)>;

// Renames the folder `from` inside `parent` to `to`, never replacing
// anything that already has the new name, once `check` has passed what
// stands at `from` now: through the very handle renamed where the system
// renames through one, else just before.
// Where the system cannot rename without replacing, the new name is first
// taken with an empty folder; should the rename then fail and that folder
// not be removed, `left_behind` says why it stays.
[[nodiscard]] std::error_code RenameFolder(const FolderRef& parent, std::u16string_view from,
                                           std::u16string_view to, const LeafCheck& check,
                                           std::error_code& left_behind);

// What the caller knows of a new name before CheckRename looks: nothing;
// that it is taken (given by the preview already, or in the folder's
// listing); or that the folder's listing did not show it, where the folder
// compares names code unit by code unit.
enum class NewNameKnown : unsigned char { kNothing, kTaken, kFree };

// What RenameFolder would answer, for a preview, asking the system without
// renaming: `check` on what stands at `from`, the new name taken (looked
// up only where `known` says nothing), and whether the user may rename
// there at all, as `rights` of `parent` say once read. Where the walk's
// look tells all that a rename needs of the leaf, a `walked` that is known
// stands for a look now, a round trip less for each leaf on a share: what
// stands at `from` is taken for the folder the walk opened, and `check` is
// not asked. `parent` may then be null, where `known` says something and
// `rights` are read. Only what the attempt alone shows, such as an I/O
// error, is left out.
[[nodiscard]] std::error_code CheckRename(const FolderRef& parent, std::u16string_view from,
                                          std::u16string_view to, NewNameKnown known,
                                          const LeafCheck& check, const LeafLook& walked,
                                          FolderRights& rights);

// What the file system a folder lies on does with names and ids, as far as
// the system tells.
struct FolderFacts {
  // A FAT, exFAT or NTFS volume, which Windows reads: names Windows cannot
  // use are no good there, whatever the driver here lets through.
  bool windows_names = false;
  // Names that differ only in letter case name one folder on all of it.
  bool ignores_case = false;
  // Served by a program in user space (FUSE): its ids may change once the
  // kernel forgets a folder, and its renames may not keep the kernel's
  // promises.
  bool in_user_space = false;
  // A driver known to leave the renamed folder empty and lose what it held.
  bool loses_renamed = false;
  // A folder keeps its id across renames and mounts, so that an id read in
  // one run still names the folder in the next.
  bool lasting_ids = false;
  // Every look at a folder is a round trip: to another machine (NFS, SMB),
  // or to a program in user space (FUSE). Told on Linux.
  bool round_trips = false;
};

// What one job has learnt of the file systems its folders lie on: each is
// asked of the system once, as a FUSE driver answers each question with a
// round trip. Shared by the job's threads.
class Volumes {
 public:
  Volumes();
  ~Volumes();
  Volumes(const Volumes&) = delete;
  Volumes& operator=(const Volumes&) = delete;

  // `id` is the folder's where the caller has read it already: its device
  // then needs no look.
  FolderFacts FactsOf(const FolderRef& folder, const FolderId& id = {});

  // The facts of the file system the folder of `id` lies on, where they were
  // asked of a folder on it before (Linux; Windows keeps none by id alone).
  std::optional<FolderFacts> KnownFactsOf(const FolderId& id);

  // Whether names that differ only in letter case name one folder in
  // `folder`: on all of its file system, or in it alone (ext4 and f2fs fold
  // case folder by folder). One call more where the file system may.
  bool IgnoresCase(const FolderRef& folder, const FolderId& id = {});

 private:
  struct Known;  // what each system keeps of its volumes
  std::unique_ptr<Known> known_;
};

// Whether the folder at `path` lies on a network file system (or one in
// user space, whose calls are round trips too).
bool OnNetworkFileSystem(const std::u16string& path);

// `name` in the form the folder compares names in: with `ignores_case`,
// upper case, so that "ab" and "AB" are one name.
std::u16string NameKey(std::u16string_view name, bool ignores_case);

// Every name in the folder `parent`, files too, for a check that the
// folder's own lookup would not make.
[[nodiscard]] std::error_code ListAllNames(const FolderRef& parent,
                                           std::vector<std::u16string>& names);

// What stands at `name` inside `parent` now, looked at without following a
// link; the system's error where nothing is there.
[[nodiscard]] std::error_code LookAt(const FolderRef& parent, std::u16string_view name,
                                     Found& found);

// The error RenameFolder gives for a new name that is taken, and for a
// folder that is not there.
[[nodiscard]] std::error_code AlreadyExists();
[[nodiscard]] std::error_code NoSuchFolder();

// Reads all of the file at `path`; refuses, without waiting for a writer or
// a device, what is not a file (Refusal::kNotAFile).
[[nodiscard]] std::error_code ReadWholeFile(std::u16string_view path, std::string& bytes);

// A file read from its start a piece at a time, so that a long one is never
// held whole; closed when it goes.
class FileReader {
 public:
  // The file at `path`, or standard input for "-"; null, with the reason,
  // where it cannot be opened.
  static std::unique_ptr<FileReader> Open(std::u16string_view path, std::error_code& error);
  virtual ~FileReader() = default;
  // Replaces `piece` with the next bytes, at most `most`; empty at the end.
  [[nodiscard]] virtual std::error_code Read(std::string& piece, std::size_t most) = 0;
};

// A file made for this run alone, written from its start, closed when it goes.
class NewFile {
 public:
  // Makes the file at `path`, never opening one that is there already
  // (AlreadyExists() then).
  static std::unique_ptr<NewFile> Create(std::u16string_view path, std::error_code& error);
  virtual ~NewFile() = default;
  // Writes all of `bytes` after what was written before.
  [[nodiscard]] virtual std::error_code Append(std::string_view bytes) = 0;
  // Returns once what was written is on the device, as a power cut finds it.
  [[nodiscard]] virtual std::error_code Sync() = 0;
};

// Removes the file at `path`.
[[nodiscard]] std::error_code RemoveFile(std::u16string_view path);

// Makes the folder at `path` and those above it that are missing, for the
// user alone.
[[nodiscard]] std::error_code MakeFolders(std::u16string_view path);

// The absolute path of the working folder; the system's error where it has
// none (removed since it was entered, say).
[[nodiscard]] std::error_code CurrentFolder(std::u16string& folder);

// The folder where quennet keeps what it keeps of a user's runs:
// $XDG_STATE_HOME/quennet, else ~/.local/state/quennet, on Linux;
// %LOCALAPPDATA%\quennet on Windows. Empty where the system names none.
std::u16string UserStateFolder();

}  // namespace quennet

#endif  // QUENNET_OS_FS_H_
