// The Windows side of the seam, on the wide file API.
#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform.h"
#include "refusal.h"
#include "win32.h"

namespace quennet {

const char16_t kPathSeparator = u'\\';

bool JoinsWithSeparator(std::u16string_view path) {
  if (path.empty()) return true;
  if (path.back() == u'\\' || path.back() == u'/') return false;
  bool letter = (path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z');
  return !(path.size() == 2 && letter && path[1] == u':');
}

std::size_t RootLength(std::u16string_view path) {
  // "\\?\" and "\\.\" hold a "?" or a "." that is no folder's name.
  if (path.rfind(u"\\\\?\\", 0) == 0 || path.rfind(u"\\\\.\\", 0) == 0) return 4;
  if (path.rfind(u"\\\\", 0) == 0) return 2;
  std::size_t length = path.size() >= 2 && path[1] == u':' ? 2 : 0;
  if (length < path.size() && path[length] == u'\\') ++length;
  return length;
}

std::size_t NameStart(std::u16string_view path) {
  std::size_t separator = path.find_last_of(u"\\/");
  std::size_t after = separator == std::u16string_view::npos ? 0 : separator + 1;
  return std::max(after, std::min(RootLength(path), path.size()));
}

// Win32 opens nothing relative to an open folder: a kept folder is its path,
// in the extended-length form the file API takes at any length and without
// trimming a trailing dot or space.
struct FolderHandle {
  std::wstring path;
};

namespace {

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// Owns a file or folder handle for the length of one call.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() {
    if (valid()) CloseHandle(handle_);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Opens the folder at `path` itself, or, with `follow`, what a link there
// leads to.
HANDLE OpenFolderHandle(const std::wstring& path, DWORD access, bool follow) {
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

std::error_code LastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }

ListResult Fail(DWORD code, std::error_code& error) {
  error.assign(static_cast<int>(code), std::system_category());
  switch (code) {
    case ERROR_FILE_NOT_FOUND:  // also an empty drive root, which has no "." entry
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_NAME:  // what Wine answers for a file's path with "\*.*"
    case ERROR_ACCESS_DENIED:
      return ListResult::kUnavailable;
    default:
      return ListResult::kFailed;
  }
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

// What the open folder `handle` is: its id, and whether it is a folder and
// not a link.
struct OpenedFolder {
  FolderId id;
  bool folder = false;
  bool link = false;
};

bool Inspect(HANDLE handle, OpenedFolder& opened) {
  BY_HANDLE_FILE_INFORMATION info;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandle(handle, &info)) return false;
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
      !GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
    return false;
  }
  opened.id = {info.dwVolumeSerialNumber,
               (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow, true};
  opened.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  opened.link = IsLink(info.dwFileAttributes, tag.ReparseTag);
  return true;
}

bool IsDeviceName(std::u16string_view name) {
  std::u16string_view stem = name.substr(0, name.find(u'.'));
  while (!stem.empty() && stem.back() == u' ') stem.remove_suffix(1);
  std::u16string upper(stem);
  for (char16_t& c : upper) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  for (std::u16string_view device : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"}) {
    if (upper == device) return true;
  }
  // COM1-COM9 and LPT1-LPT9, and with the superscript digits ¹, ² and ³.
  if (upper.size() != 4 || (upper.compare(0, 3, u"COM") != 0 && upper.compare(0, 3, u"LPT") != 0)) {
    return false;
  }
  char16_t digit = upper[3];
  return (digit >= u'1' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' ||
         digit == u'\u00B3';
}

// Names that Windows would not keep as printed, or that are no folder's name.
std::optional<Refusal> NameRefusal(std::u16string_view name) {
  // U+FFFD stands for bytes of a foreign name that could not be decoded;
  // renaming would replace them for good.
  if (name.find(u'\uFFFD') != std::u16string_view::npos) return Refusal::kUndecodedName;
  if (!name.empty() && (name.back() == u'.' || name.back() == u' ')) {
    return Refusal::kNotKeptAsPrinted;
  }
  for (char16_t c : name) {
    if (c < 0x20 || std::u16string_view(u"\"<>:|?*/\\").find(c) != std::u16string_view::npos) {
      return Refusal::kForbiddenCharacter;
    }
  }
  if (IsDeviceName(name)) return Refusal::kDeviceName;
  return std::nullopt;
}

UINT code_page = CP_ACP;

// Appends the code page's bytes for `count` code units; false where the code
// page cannot show them. No best fit: "ａ" must not print as "a".
bool AppendInCodePage(const char16_t* units, int count, std::string& out) {
  if (count == 1 && units[0] < 0x80) {
    out += static_cast<char>(units[0]);
    return true;
  }
  char bytes[16];
  BOOL used_default = FALSE;
  bool utf8 = code_page == CP_UTF8;
  int n = WideCharToMultiByte(code_page, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS,
                              reinterpret_cast<LPCWCH>(units), count, bytes, sizeof bytes, nullptr,
                              utf8 ? nullptr : &used_default);
  if (n <= 0 || used_default) return false;
  out.append(bytes, static_cast<std::size_t>(n));
  return true;
}

// Calls `f` on the code units of `text` one at a time; under UTF-8, which can
// show a surrogate pair, on each pair as a whole.
template <typename F>
bool ForEachUnit(std::u16string_view text, F f) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    int count = 1;
    if (code_page == CP_UTF8 && text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() &&
        text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      count = 2;
    }
    if (!f(&text[i], count)) return false;
    i += static_cast<std::size_t>(count - 1);
  }
  return true;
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

ListResult ListFolder(const FolderRef& base, std::u16string_view relative, bool keep, bool,
                      FolderListing& listing, std::error_code& error) {
  listing.names.clear();
  listing.subfolders.clear();
  listing.id = FolderId();
  listing.handle.reset();

  std::wstring path = base ? Below(base->path, relative) : ExtendedPath(Wide(relative));
  // Below the given folder the folder itself is opened, never what a link
  // that took its place leads to.
  ScopedHandle folder(OpenFolderHandle(path, FILE_LIST_DIRECTORY, base == nullptr));
  if (!folder.valid()) return Fail(GetLastError(), error);
  OpenedFolder opened;
  if (!Inspect(folder.get(), opened)) return Fail(GetLastError(), error);
  if (!base && !opened.folder) return Fail(ERROR_DIRECTORY, error);
  // Its parent's listing showed a folder; a link or a file has taken its
  // place since.
  if (base && (opened.link || !opened.folder)) {
    error = MakeError(Refusal::kReplaced);
    return ListResult::kFailed;
  }
  listing.id = opened.id;

  alignas(8) unsigned char buffer[64 * 1024];
  for (;;) {
    if (!GetFileInformationByHandleEx(folder.get(), FileIdBothDirectoryInfo, buffer,
                                      sizeof buffer)) {
      DWORD code = GetLastError();
      if (code == ERROR_NO_MORE_FILES) break;
      return Fail(code, error);
    }
    for (std::size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
      std::u16string_view name(reinterpret_cast<const char16_t*>(entry->FileName),
                               entry->FileNameLength / sizeof(wchar_t));
      // For a reparse point the listing gives the tag in place of the
      // extended attributes' size.
      if ((entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != u"." && name != u"..") {
        listing.subfolders.push_back({listing.names.size(), name.size(),
                                      IsLink(entry->FileAttributes, entry->EaSize),
                                      static_cast<std::uint64_t>(entry->FileId.QuadPart)});
        listing.names.append(name);
      }
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  if (keep) listing.handle = std::make_shared<const FolderHandle>(FolderHandle{std::move(path)});
  return ListResult::kListed;
}

// Making a symbolic link takes a privilege on Windows, and who may put a
// junction in a folder is the folder's own ACL's to say: nothing to add.
std::error_code CheckLinksInPath(std::u16string_view) { return {}; }

FolderRef OpenParent(const ParentFolder& parent, std::error_code&) {
  // Each leaf is checked as it is renamed; see OpenWalkedLeaf.
  if (!parent.top)
    return std::make_shared<const FolderHandle>(FolderHandle{ExtendedPath(Wide(parent.path))});
  return std::make_shared<const FolderHandle>(
      FolderHandle{Below(parent.top->path, BelowTop(parent))});
}

std::error_code CheckNewName(std::u16string_view name) {
  if (std::optional<Refusal> refusal = NameRefusal(name)) return MakeError(*refusal);
  return {};
}

namespace {

// Opens the leaf `from` inside `parent` for renaming, and checks that it is
// still the folder the walk saw. A junction put in place of a folder above
// it leads elsewhere, to a folder with another id.
std::error_code OpenWalkedLeaf(const FolderRef& parent, const LeafFolder& leaf,
                               std::u16string_view from, DWORD access, HANDLE& handle) {
  handle = OpenFolderHandle(Below(parent->path, from), access, false);
  if (handle == INVALID_HANDLE_VALUE) return LastError();
  OpenedFolder opened;
  if (!Inspect(handle, opened)) return LastError();
  if (!opened.folder || opened.link || (leaf.id.known && !(opened.id == leaf.id))) {
    return MakeError(Refusal::kReplaced);
  }
  return {};
}

}  // namespace

std::error_code RenameFolder(const FolderRef& parent, const LeafFolder& leaf,
                             std::u16string_view from, std::u16string_view to) {
  // Checked and renamed through one handle, so that whatever its path leads
  // to by now, only the folder the walk saw is renamed.
  HANDLE handle;
  std::error_code error = OpenWalkedLeaf(parent, leaf, from, DELETE, handle);
  ScopedHandle folder(handle);
  if (error) return error;
  // The new name as the system's own form of the same full path. Without
  // ReplaceIfExists a folder of the new name, in any letter case, makes the
  // rename fail with ERROR_ALREADY_EXISTS.
  std::wstring target = L"\\??\\" + Below(parent->path, to).substr(4);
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

std::error_code CheckRename(const FolderRef& parent, const LeafFolder& leaf,
                            std::u16string_view from, std::u16string_view to, bool taken) {
  // The rights a rename needs, asked for in its order and let go: DELETE
  // on the leaf, then adding a subfolder to the folder it lies in.
  HANDLE handle;
  std::error_code error = OpenWalkedLeaf(parent, leaf, from, DELETE, handle);
  ScopedHandle folder(handle);
  if (error) return error;
  ScopedHandle in(OpenFolderHandle(parent->path, FILE_ADD_SUBDIRECTORY, false));
  if (!in.valid()) return LastError();
  if (taken) return AlreadyExists();
  // The system's own lookup, with its own letter-case rule.
  if (GetFileAttributesW(Below(parent->path, to).c_str()) != INVALID_FILE_ATTRIBUTES) {
    return AlreadyExists();
  }
  DWORD code = GetLastError();
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return {};
  return {static_cast<int>(code), std::system_category()};
}

std::u16string NameKey(std::u16string_view name) {
  // The file system compares names code unit by code unit after
  // upper-casing them, whatever the user's locale.
  std::wstring from = Wide(name);
  std::wstring key(from.size(), L'\0');
  if (from.empty() ||
      LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, from.c_str(),
                    static_cast<int>(from.size()), key.data(), static_cast<int>(key.size()),
                    nullptr, nullptr, 0) != static_cast<int>(from.size())) {
    key = from;
  }
  return std::u16string(key.begin(), key.end());
}

std::error_code AlreadyExists() { return {ERROR_ALREADY_EXISTS, std::system_category()}; }

std::error_code NoSuchFolder() { return {ERROR_FILE_NOT_FOUND, std::system_category()}; }

bool IsSystemHelpOption(std::u16string_view word) { return word == u"/?"; }

std::size_t OpenFolderBudget() {
  // A kept folder is a path, not an open handle.
  return std::size_t{1} << 20;
}

std::size_t UsefulThreads(const std::u16string& path) {
  // As on Linux: no faster past this many on a local disk; a share's calls
  // are round trips that threads mostly wait for.
  constexpr std::size_t kLocalThreads = 12;
  constexpr std::size_t kNetworkThreads = 16;
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  std::size_t processors = 1;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) {
    processors = 0;
    for (DWORD_PTR mask = process_mask; mask; mask &= mask - 1) ++processors;
    processors = std::max<std::size_t>(processors, 1);
  }
  std::wstring full = ExtendedPath(Wide(path));
  std::wstring root(full.size() + 1, L'\0');
  bool network = GetVolumePathNameW(full.c_str(), root.data(), static_cast<DWORD>(root.size())) &&
                 GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
  return network ? std::max(processors, kNetworkThreads) : std::min(processors, kLocalThreads);
}

std::size_t MostUsefulThreads(const std::u16string& path) { return UsefulThreads(path); }

// Windows keeps no count of the times a thread was made to wait for a
// processor, so waits on the device cannot be told from those: the walk
// stays at UsefulThreads.
ThreadTimes ThreadTimesNow() { return {}; }

std::u16string SystemErrorText(int code) {
  wchar_t text[512];
  DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(code), 0, text, 512, nullptr);
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' ||
                        text[length - 1] == L' ' || text[length - 1] == L'.')) {
    --length;
  }
  if (length == 0) {
    std::string number = std::to_string(code);
    return u"error " + std::u16string(number.begin(), number.end());
  }
  return std::u16string(text, text + length);
}

void UseUserLocale() {
  std::setlocale(LC_ALL, "");
  code_page = ___lc_codepage_func();
  if (code_page == 0) code_page = GetACP();  // the "C" locale names none
}

bool UserReadsJapanese() {
  static const bool japanese = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE;
  return japanese;
}

bool CanShow(std::u16string_view text) {
  std::string scratch;
  return ForEachUnit(text, [&](const char16_t* units, int count) {
    return AppendInCodePage(units, count, scratch);
  });
}

namespace {

// Odd while the main thread is in a write: the interrupt gives up one that
// waits too long.
std::atomic<unsigned> write_calls{0};

// Marks the call inside as a write for as long as it runs.
class WriteCall {
 public:
  WriteCall() { write_calls.fetch_add(1); }
  ~WriteCall() { write_calls.fetch_add(1); }
  WriteCall(const WriteCall&) = delete;
  WriteCall& operator=(const WriteCall&) = delete;
};

}  // namespace

std::u16string AsShown(std::u16string_view text) {
  std::u16string out;
  std::string scratch;
  ForEachUnit(text, [&](const char16_t* units, int count) {
    if (AppendInCodePage(units, count, scratch)) {
      out.append(units, static_cast<std::size_t>(count));
    } else {
      out.append(static_cast<std::size_t>(count), u'?');
    }
    return true;
  });
  return out;
}

std::u16string DecodeLocaleText(std::string_view bytes) {
  std::u16string out;
  while (!bytes.empty()) {
    // The call takes an int's worth: whole lines at a time, so that no
    // character is cut in two.
    constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;
    std::size_t take = bytes.size();
    if (take > kMostAtOnce) {
      std::size_t cut = bytes.rfind('\n', kMostAtOnce);
      take = cut == std::string_view::npos ? kMostAtOnce : cut + 1;
    }
    int size = static_cast<int>(take);
    int n = MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
    std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(n));
    MultiByteToWideChar(code_page, 0, bytes.data(), size, reinterpret_cast<LPWSTR>(&out[at]), n);
    bytes.remove_prefix(take);
  }
  return out;
}

namespace {

std::error_code ReadAll(HANDLE handle, std::string& bytes) {
  char buffer[64 * 1024];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(handle, buffer, sizeof buffer, &n, nullptr)) {
      // The writer of a pipe has closed it: the end of the input.
      if (GetLastError() == ERROR_BROKEN_PIPE) return {};
      return LastError();
    }
    if (n == 0) return {};
    bytes.append(buffer, n);
  }
}

}  // namespace

std::error_code ReadWholeFile(std::u16string_view path, std::string& bytes) {
  ScopedHandle file(CreateFileW(ExtendedPath(Wide(path)).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return LastError();
  return ReadAll(file.get(), bytes);
}

std::error_code ReadStandardInput(std::string& bytes) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == INVALID_HANDLE_VALUE || input == nullptr) {
    return {ERROR_INVALID_HANDLE, std::system_category()};
  }
  return ReadAll(input, bytes);
}

namespace {

// `text` for a file or a pipe: in the code page, with text-stream line
// ends; what the code page cannot show becomes "?".
std::string CodePageBytes(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size() + 2);
  ForEachUnit(text, [&](const char16_t* units, int count) {
    if (units[0] == u'\n') bytes += '\r';
    if (!AppendInCodePage(units, count, bytes)) bytes.append(static_cast<std::size_t>(count), '?');
    return true;
  });
  return bytes;
}

std::u16string last_words_text;
std::string last_words_bytes;

}  // namespace

void KeepLastWords(std::u16string_view text) {
  last_words_text.assign(text);
  last_words_bytes = CodePageBytes(text);
}

void EndWithLastWords(int status) {
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode;
  DWORD written = 0;
  if (GetConsoleMode(handle, &mode)) {
    WriteConsoleW(handle, last_words_text.data(), static_cast<DWORD>(last_words_text.size()),
                  &written, nullptr);
  } else {
    WriteFile(handle, last_words_bytes.data(), static_cast<DWORD>(last_words_bytes.size()),
              &written, nullptr);
  }
  std::_Exit(status);
}

struct SystemThread {
  HANDLE handle = nullptr;
  std::function<void()> body;
};

namespace {

DWORD WINAPI RunThread(void* thread) {
  static_cast<SystemThread*>(thread)->body();
  return 0;
}

}  // namespace

void JoinThread::operator()(SystemThread* thread) const {
  WaitForSingleObject(thread->handle, INFINITE);
  CloseHandle(thread->handle);
  delete thread;
}

ThreadRef StartThread(std::function<void()> body) {
  // A thread's stack is reserved, not committed, on Windows: the default
  // costs nothing to spare. CreateThread, unlike std::thread, says so as a
  // value when it can't start one.
  auto thread = std::make_unique<SystemThread>(SystemThread{nullptr, std::move(body)});
  thread->handle = CreateThread(nullptr, 0, RunThread, thread.get(), 0, nullptr);
  if (!thread->handle) return nullptr;
  return ThreadRef(thread.release());
}

std::size_t ThreadsThatFitMemory() { return std::size_t{1} << 20; }

std::error_code Write(Stream stream, std::u16string_view text) {
  HANDLE handle = GetStdHandle(stream == Stream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode;
  DWORD written = 0;
  if (GetConsoleMode(handle, &mode)) {
    // A console shows every name, whatever the code page.
    WriteCall call;
    if (!WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
      return LastError();
    }
    return {};
  }
  std::string bytes = CodePageBytes(text);
  std::string_view rest(bytes);
  while (!rest.empty()) {
    WriteCall call;
    if (!WriteFile(handle, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr)) {
      return LastError();
    }
    if (written == 0) return {ERROR_WRITE_FAULT, std::system_category()};
    rest.remove_prefix(written);
  }
  return {};
}

std::error_code CheckOutput() {
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return {ERROR_INVALID_HANDLE, std::system_category()};
  }
  return {};
}

bool ErrorIsTerminal() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool OutputIsErrorTerminal() {
  // A process has one console at most.
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// Sockets are pipes to GetFileType as well.
bool OutputIsPipe() { return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_PIPE; }

namespace {

// Columns a console gives `text`: two for the wide characters of East Asian
// scripts, one for the rest.
std::size_t Columns(std::u16string_view text) {
  std::size_t columns = 0;
  for (char16_t c : text) {
    if (c >= 0xDC00 && c <= 0xDFFF) continue;  // the second half of a pair
    columns += c >= 0x1100 ? 2 : 1;
  }
  return columns;
}

std::size_t error_line_columns = 0;

}  // namespace

void RedrawErrorLine(std::u16string_view text) {
  // Not every console takes escape sequences: the old line is covered with
  // spaces instead.
  std::u16string line = u"\r";
  line.append(error_line_columns, u' ');
  line += u"\r";
  line += text;
  error_line_columns = Columns(text);
  Write(Stream::kError, line);
}

namespace {

volatile LONG interrupted = 0;
constexpr UINT kControlCExit = 0xC000013A;  // STATUS_CONTROL_C_EXIT
HANDLE main_thread = nullptr;               // the one that writes

// Gives up a write that still waits on a reader once the grace after an
// interrupt has run out: one nobody reads would wait for ever, while a
// merely slow reader gets the lines meanwhile. Once the write has failed,
// the run writes no more to standard output.
void GiveUpWaitingWrites() {
  constexpr DWORD kWriteGrace = 500;  // milliseconds
  constexpr DWORD kPatience = 50;     // a console or a file takes far less
  constexpr int kRounds = 10;
  Sleep(kWriteGrace);
  for (int round = 0; round < kRounds; ++round) {
    unsigned before = write_calls.load();
    Sleep(kPatience);
    // The same write, still in progress.
    if (write_calls.load() != before || (before & 1) == 0) continue;
    // Wine writes to a host's pipe with a call that nothing cancels: the
    // interrupt then ends the process, without the count of lines lost.
    if (!CancelSynchronousIo(main_thread) && write_calls.load() == before) {
      TerminateProcess(GetCurrentProcess(), kControlCExit);
    }
  }
}

BOOL WINAPI NoteInterrupt(DWORD event) {
  // The second interrupt ends the process at once, whatever it is doing.
  if (InterlockedExchange(&interrupted, 1) != 0) {
    TerminateProcess(GetCurrentProcess(), kControlCExit);
  }
  // The run stops after the rename in flight, writes its count and ends the
  // process itself. The handler returns, as some systems hear no further
  // event while one runs.
  GiveUpWaitingWrites();
  // When the console closes, Windows ends the process as soon as this
  // returns: wait instead, well within the few seconds Windows allows.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    Sleep(INFINITE);
  }
  return TRUE;
}

}  // namespace

void WatchInterrupts() {
  // CancelSynchronousIo asks for this right.
  main_thread = OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId());
  SetConsoleCtrlHandler(NoteInterrupt, TRUE);
}

bool Interrupted() { return InterlockedCompareExchange(&interrupted, 0, 0) != 0; }

bool ShouldWaitForEnter(std::size_t console_processes, bool input_is_console,
                        bool output_is_console) {
  return console_processes == 1 && input_is_console && output_is_console;
}

bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

void WaitForEnterInOwnConsole() {
  // Wine makes the terminal it was started from the console, and lists only
  // Windows programs in it: quennet alone, though the shell that started it
  // is still there.
  if (RunningUnderWine()) return;
  DWORD processes[2];
  DWORD count = GetConsoleProcessList(processes, 2);
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  bool input_is_console = GetConsoleMode(input, &mode) != 0;
  bool output_is_console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
  if (!ShouldWaitForEnter(count, input_is_console, output_is_console)) return;
  // The renames are over: from here Ctrl+C or closing the window ends the
  // process at once, as for any program that waits. Keys pressed during the
  // run are no answer to a question asked after it.
  SetConsoleCtrlHandler(NoteInterrupt, FALSE);
  SetConsoleMode(input, ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
  FlushConsoleInputBuffer(input);
  Write(Stream::kOut, Localized(u"Enter キーを押すと閉じます", u"Press Enter to close"));
  // A read in line mode returns once Enter is pressed, in pieces when the
  // line is longer than the buffer.
  wchar_t line[64];
  DWORD read = 0;
  while (ReadConsoleW(input, line, 64, &read, nullptr) && read > 0) {
    if (std::find(line, line + read, L'\n') != line + read) break;
  }
}

int EndInterrupted() { ExitProcess(kControlCExit); }

}  // namespace quennet
