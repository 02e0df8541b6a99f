// The file system on Windows, on the wide file API: paths, listings, opening
// a parent, renaming through the handle of the folder renamed.
#include <algorithm>
#include <memory>
#include <vector>

#include "fs.h"
#include "win32.h"

namespace quennet {

namespace {

// Whether a link at the path is opened itself, or what it leads to.
enum class Link : bool { kItself, kFollowed };

// Opens the folder at `path` itself, or, with Link::kFollowed, what a link there
// leads to.
HANDLE OpenFolderHandle(const std::wstring& path, DWORD access, Link link) {
  bool follow = link == Link::kFollowed;
  return CreateFileW(path.c_str(), access | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
                     nullptr);
}

// `relative` below the folder `base`, an extended-length path that may end
// in a separator (a drive's root does).
std::wstring Below(const std::wstring& base, std::u16string_view relative) {
  std::wstring path = base;
  if (!relative.empty() && !path.empty() && path.back() != L'\\') path += L'\\';
  path.append(relative.begin(), relative.end());
  return path;
}

// Why a folder could not be opened for listing.
ListResult Fail(DWORD code, std::error_code& error) {
  error.assign(static_cast<int>(code), std::system_category());
  switch (code) {
    case ERROR_FILE_NOT_FOUND:  // also an empty drive root, which has no "." entry
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:  // what Wine answers for a file's path with "\*.*"
      return ListResult::kMissing;
    case ERROR_DIRECTORY:
      return ListResult::kNotAFolder;
    case ERROR_ACCESS_DENIED:
      return ListResult::kDenied;
    default:
      return ListResult::kFailed;
  }
}

// Why a folder opened for listing could not be read to its end: it may hold
// subfolders yet, so it is no leaf and not empty. Only an empty drive root
// answers its first read with "not found".
ListResult FailAfterOpen(DWORD code, bool read_any, std::error_code& error) {
  if (code == ERROR_FILE_NOT_FOUND && !read_any) return Fail(code, error);
  error.assign(static_cast<int>(code), std::system_category());
  return ListResult::kFailed;
}

// Junctions and symbolic links are name surrogates: they stand for another
// folder. Wine lists a Linux symbolic link as a reparse point with tag 0.
// Other reparse folders (cloud placeholders, deduplicated folders) are
// ordinary folders.
bool IsLink(DWORD attributes, DWORD tag) {
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  constexpr DWORD kNameSurrogate = 0x20000000;
  return tag == 0 || (tag & kNameSurrogate) != 0;
}

// What the open `handle` is: its id, and whether it is a folder and not a
// link. False with the system's error where it cannot tell.
bool Inspect(HANDLE handle, Found& found) {
  BY_HANDLE_FILE_INFORMATION info;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandle(handle, &info)) return false;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      !GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
    return false;
  }
  found.id = {info.dwVolumeSerialNumber,
              (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, true};
  found.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                 !IsLink(info.dwFileAttributes, tag.ReparseTag);
  return true;
}

// Hands the name and listing entry of each entry of the folder open as
// `folder` but "." and ".." to `f`. Returns the error that ended the
// listing: ERROR_NO_MORE_FILES once every entry is read.
template <typename F>
DWORD ForEachEntry(HANDLE folder, F f) {
  alignas(8) unsigned char buffer[64 * 1024];
  for (;;) {
    if (!GetFileInformationByHandleEx(folder, FileIdBothDirectoryInfo, buffer, sizeof buffer)) {
      return GetLastError();
    }
    for (std::size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
      std::u16string_view name(reinterpret_cast<const char16_t*>(entry->FileName),
                               entry->FileNameLength / sizeof(wchar_t));
      if (name != u"." && name != u"..") f(name, *entry);
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
}

}  // namespace

std::wstring ExtendedPath(const std::wstring& path) {
  if (path.rfind(L"\\\\?\\", 0) == 0) return path;
  DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  full.resize(size);
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::wstring SystemPath(const std::wstring& path) {
  for (const wchar_t* prefix : {L"\\\\?\\", L"\\\\.\\"}) {
    if (path.rfind(prefix, 0) == 0) return L"\\??\\" + path.substr(4);
  }
  return {};
}

bool ListingGivesOwnIds() { return true; }

ListResult ListFolder(const FolderRef& base, std::u16string_view relative, Keep keep,
                      const Identify&, FolderListing& listing, std::error_code& error) {
  listing.Clear();

  std::wstring path = base ? Below(base->path, relative) : ExtendedPath(Wide(relative));
  // Below the given folder the folder itself is opened, never what a link
  // that took its place leads to.
  ScopedHandle folder(
      OpenFolderHandle(path, FILE_LIST_DIRECTORY, base ? Link::kItself : Link::kFollowed));
  if (!folder.valid()) return Fail(GetLastError(), error);
  // Every folder is identified: the id comes with the handle at no cost.
  Found found;
  if (!Inspect(folder.get(), found)) return Fail(GetLastError(), error);
  listing.id = found.id;
  listing.own_id = found.id.known;
  // Below `base`, a link or a file in a folder's place is not that folder.
  if (!found.folder) return Fail(ERROR_DIRECTORY, error);

  bool read_any = false;
  DWORD code =
      ForEachEntry(folder.get(), [&](std::u16string_view name, const FILE_ID_BOTH_DIR_INFO& entry) {
        read_any = true;
        if (!(entry.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
          listing.others.append(name);
          listing.others.push_back(u'\0');
          return;
        }
        // For a reparse point the listing gives the tag in place of the
        // extended attributes' size.
        listing.subfolders.push_back({listing.names.size(), name.size(),
                                      IsLink(entry.FileAttributes, entry.EaSize),
                                      static_cast<std::uint64_t>(entry.FileId.QuadPart)});
        listing.names.append(name);
      });
  if (code != ERROR_NO_MORE_FILES) return FailAfterOpen(code, read_any, error);
  if (keep == Keep::kOpen) {
    listing.handle = std::make_shared<const KeptFolder>(KeptFolder{std::move(path)});
  }
  return ListResult::kListed;
}

// Making a symbolic link takes a privilege on Windows, and who may put a
// junction in a folder is the folder's own ACL's to say: nothing to add.
std::error_code CheckLinksInPath(std::u16string_view) { return {}; }

FolderRef OpenParent(const ParentFolder& parent, Found& found, std::error_code& error) {
  found = Found();
  std::u16string below = parent.top ? BelowTop(parent) : std::u16string();
  std::wstring path =
      parent.top ? Below(parent.top->path, below) : ExtendedPath(Wide(PathOf(parent)));
  // Below the given folder, the folder itself, never what a link that took
  // its place leads to; the given folder, or a record's folder, as its path
  // leads. It is closed again: a kept folder is its path, and each leaf is
  // opened and checked once more as it is renamed.
  Link link = !parent.top || below.empty() ? Link::kFollowed : Link::kItself;
  ScopedHandle folder(OpenFolderHandle(path, 0, link));
  if (!folder.valid()) {
    DWORD code = GetLastError();
    if (code != ERROR_DIRECTORY) error.assign(static_cast<int>(code), std::system_category());
    return nullptr;
  }
  if (!Inspect(folder.get(), found)) {
    error = LastError();
    return nullptr;
  }
  if (!found.folder) return nullptr;
  return std::make_shared<const KeptFolder>(KeptFolder{std::move(path)});
}

namespace {

// Opens the leaf `from` inside `parent` for renaming and lets `check` judge
// what it is. A junction put in place of a folder above it leads elsewhere,
// to a folder with another id.
[[nodiscard]] std::error_code OpenLeaf(const FolderRef& parent, std::u16string_view from,
                                       DWORD access, const LeafCheck& check, HANDLE& handle) {
  handle = OpenFolderHandle(Below(parent->path, from), access, Link::kItself);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  Found found;
  if (!Inspect(handle, found)) return LastError();
  return check(found);
}

}  // namespace

std::error_code RenameFolder(const FolderRef& parent, std::u16string_view from,
                             std::u16string_view to, const LeafCheck& check, std::error_code&) {
  // Checked and renamed through one handle, so that whatever its path leads
  // to by now, only the folder checked is renamed.
  HANDLE handle;
  std::error_code error = OpenLeaf(parent, from, DELETE, check, handle);
  ScopedHandle folder(handle);
  if (error) return error;
  // The new name as the system's own form of the same full path. Without
  // ReplaceIfExists a folder of the new name, in any letter case, makes the
  // rename fail with ERROR_ALREADY_EXISTS.
  std::wstring target = SystemPath(Below(parent->path, to));
  if (target.empty()) return {ERROR_BAD_PATHNAME, std::system_category()};
  std::size_t bytes = target.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(bytes);
  std::copy(target.begin(), target.end(), info->FileName);
  if (!SetFileInformationByHandle(folder.get(), FileRenameInfo, info,
                                  static_cast<DWORD>(buffer.size()))) {
    return LastError();
  }
  return {};
}

std::error_code CheckRename(const FolderRef& parent, std::u16string_view from,
                            std::u16string_view to, NewNameKnown known, const LeafCheck& check,
                            const LeafLook&, FolderRights&) {
  // The rights a rename needs, asked for in its order and closed: DELETE
  // on the leaf, then adding a subfolder to the folder it lies in. Only
  // the system can say whether the leaf's ACL grants DELETE, so the leaf
  // is opened whatever the walk saw of it.
  HANDLE handle;
  std::error_code error = OpenLeaf(parent, from, DELETE, check, handle);
  ScopedHandle folder(handle);
  if (error) return error;
  ScopedHandle in(OpenFolderHandle(parent->path, FILE_ADD_SUBDIRECTORY, Link::kItself));
  if (!in.valid()) return LastError();
  if (known == NewNameKnown::kTaken) return AlreadyExists();
  if (known == NewNameKnown::kFree) return {};
  // The system's own lookup, with its own letter-case rule.
  if (GetFileAttributesW(Below(parent->path, to).c_str()) != INVALID_FILE_ATTRIBUTES) {
    return AlreadyExists();
  }
  DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
  return {static_cast<int>(code), std::system_category()};
}

std::error_code ListAllNames(const FolderRef& parent, std::vector<std::u16string>& names) {
  names.clear();
  ScopedHandle folder(OpenFolderHandle(parent->path, FILE_LIST_DIRECTORY, Link::kItself));
  if (!folder.valid()) return LastError();
  DWORD code = ForEachEntry(
      folder.get(),
      [&](std::u16string_view name, const FILE_ID_BOTH_DIR_INFO&) { names.emplace_back(name); });
  if (code == ERROR_NO_MORE_FILES) return {};
  return {static_cast<int>(code), std::system_category()};
}

std::error_code LookAt(const FolderRef& parent, std::u16string_view name, Found& found) {
  ScopedHandle handle(OpenFolderHandle(Below(parent->path, name), 0, Link::kItself));
  if (!handle.valid()) return LastError();
  if (!Inspect(handle.get(), found)) return LastError();
  return {};
}

std::error_code AlreadyExists() { return {ERROR_ALREADY_EXISTS, std::system_category()}; }

std::error_code NoSuchFolder() { return {ERROR_FILE_NOT_FOUND, std::system_category()}; }

}  // namespace quennet
