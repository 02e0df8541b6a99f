// The seam between quennet and the operating system: plain functions that
// platform-posix.cpp or platform-win32.cpp define. Nothing else in the core
// knows which system it runs on.
#ifndef QUENNET_PLATFORM_H_
#define QUENNET_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quennet {

// The separator the system joins path components with.
extern const char16_t kPathSeparator;

// An open folder that later listings and renames start from, so that a deep
// tree is not looked up again from its top for every folder. Defined per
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

struct Subfolder {
  std::size_t name_offset;  // into FolderListing::names
  std::size_t name_length;
  // A link that leads to a folder: it makes its parent no leaf, but is never
  // entered or renamed.
  bool is_link;
};

// The subfolders of one folder, in the system's order. Files are left out.
struct FolderListing {
  std::u16string names;
  std::vector<Subfolder> subfolders;
  FolderId id;
  FolderRef handle;  // set when the listing was asked to keep the folder open

  std::u16string_view Name(const Subfolder& s) const {
    return std::u16string_view(names).substr(s.name_offset, s.name_length);
  }
};

enum class ListResult {
  kListed,
  kUnavailable,  // missing, not a folder, or reading refused: counts as empty
  kFailed,       // anything else; `error` says what
};

// Lists the folder at `relative` below `base`, or at the path `relative`
// itself when `base` is null. Only when `base` is null may the folder itself
// be a link. The listing is read whole and closed before this returns; with
// `keep` the folder stays open as `listing.handle`.
ListResult ListFolder(const FolderRef& base, std::u16string_view relative, bool keep,
                      FolderListing& listing, std::error_code& error);

// Opens the folder at `path` for renames inside it, so that each rename is
// not a lookup of two whole paths. Null, with `error` set, where it cannot.
FolderRef OpenFolder(const std::u16string& path, std::error_code& error);

// Renames the folder `from` inside `parent` to `to`, never replacing anything
// that already has the new name.
std::error_code RenameFolder(const FolderRef& parent, std::u16string_view from,
                             std::u16string_view to);

// The system's own words for a system error.
std::u16string SystemErrorText(int code);

// Sets every locale category to the user's default, for the output below.
void UseUserLocale();

// True when every character of `text` can be shown in the locale's encoding.
bool CanShow(std::u16string_view text);

enum class Stream { kOut, kError };

// Writes `text` in the locale's encoding; what the encoding cannot show
// becomes "?".
void Write(Stream stream, std::u16string_view text);

// Writes out what is still buffered for standard output. False if any of the
// output could not be written (a full disk, a closed pipe).
bool FlushOutput();

}  // namespace quennet

#endif  // QUENNET_PLATFORM_H_
