// The Windows side of the seam, on the wide file API.
#include <clocale>
#include <cstdio>
#include <optional>

#include "platform.h"
#include "refusal.h"
#include "win32.h"

namespace quennet {

const char16_t kPathSeparator = u'\\';

// The file API takes paths, not open folders: a kept folder is its path.
struct FolderHandle {
  std::wstring path;
};

namespace {

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// Owns a find handle for the length of one listing.
class ScopedFind {
 public:
  explicit ScopedFind(HANDLE handle) : handle_(handle) {}
  ~ScopedFind() {
    if (valid()) FindClose(handle_);
  }
  ScopedFind(const ScopedFind&) = delete;
  ScopedFind& operator=(const ScopedFind&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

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
bool IsLink(const WIN32_FIND_DATAW& data) {
  if (!(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  DWORD tag = data.dwReserved0;
  constexpr DWORD kNameSurrogate = 0x20000000;
  return tag == 0 || (tag & kNameSurrogate) != 0;
}

bool IsDeviceName(std::u16string_view name) {
  std::u16string_view stem = name.substr(0, name.find(u'.'));
  while (!stem.empty() && stem.back() == u' ') stem.remove_suffix(1);
  std::u16string upper(stem);
  for (char16_t& c : upper) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  if (upper == u"CON" || upper == u"PRN" || upper == u"AUX" || upper == u"NUL") return true;
  return upper.size() == 4 &&
         (upper.compare(0, 3, u"COM") == 0 || upper.compare(0, 3, u"LPT") == 0) &&
         upper[3] >= u'1' && upper[3] <= u'9';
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

std::wstring ApiPath(const std::wstring& path, std::size_t extra) {
  if (path.size() + extra < MAX_PATH || path.rfind(L"\\\\?\\", 0) == 0) return path;
  DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  size = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  full.resize(size);
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

ListResult ListFolder(const FolderRef& base, std::u16string_view relative, bool keep,
                      FolderListing& listing, std::error_code& error) {
  listing.names.clear();
  listing.subfolders.clear();
  listing.id = FolderId();  // links are never entered, so no folder can loop
  listing.handle.reset();

  std::wstring path = base ? base->path + L'\\' + Wide(relative) : Wide(relative);
  std::wstring pattern = ApiPath(path, 4) + L"\\*.*";
  WIN32_FIND_DATAW data;
  ScopedFind find(FindFirstFileW(pattern.c_str(), &data));
  if (!find.valid()) return Fail(GetLastError(), error);
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    std::u16string_view name(reinterpret_cast<const char16_t*>(data.cFileName));
    if (name == u"." || name == u"..") continue;
    listing.subfolders.push_back({listing.names.size(), name.size(), IsLink(data)});
    listing.names.append(name);
  } while (FindNextFileW(find.get(), &data));
  DWORD code = GetLastError();
  if (code != ERROR_NO_MORE_FILES) return Fail(code, error);
  if (keep) listing.handle = std::make_shared<const FolderHandle>(FolderHandle{std::move(path)});
  return ListResult::kListed;
}

FolderRef OpenFolder(const std::u16string& path, std::error_code&) {
  return std::make_shared<const FolderHandle>(FolderHandle{Wide(path)});
}

std::error_code RenameFolder(const FolderRef& parent, std::u16string_view from,
                             std::u16string_view to) {
  if (std::optional<Refusal> refusal = NameRefusal(to)) return MakeError(*refusal);
  std::wstring old_path = parent->path + L'\\' + Wide(from);
  std::wstring new_path = parent->path + L'\\' + Wide(to);
  // MoveFileW without MOVEFILE_REPLACE_EXISTING never replaces: a folder of
  // the new name, in any letter case, makes it fail with ERROR_ALREADY_EXISTS.
  if (!MoveFileW(ApiPath(old_path, 0).c_str(), ApiPath(new_path, 0).c_str())) {
    return {static_cast<int>(GetLastError()), std::system_category()};
  }
  return {};
}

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

bool CanShow(std::u16string_view text) {
  std::string scratch;
  return ForEachUnit(text, [&](const char16_t* units, int count) {
    return AppendInCodePage(units, count, scratch);
  });
}

void Write(Stream stream, std::u16string_view text) {
  DWORD which = stream == Stream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  FILE* file = stream == Stream::kOut ? stdout : stderr;
  HANDLE handle = GetStdHandle(which);
  DWORD mode;
  if (GetConsoleMode(handle, &mode)) {
    // A console shows every name, whatever the code page.
    fflush(file);
    DWORD written;
    WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return;
  }
  std::string bytes;
  bytes.reserve(text.size());
  ForEachUnit(text, [&](const char16_t* units, int count) {
    if (!AppendInCodePage(units, count, bytes)) bytes.append(static_cast<std::size_t>(count), '?');
    return true;
  });
  // A text stream: each line feed goes out as CR LF.
  fwrite(bytes.data(), 1, bytes.size(), file);
}

bool FlushOutput() { return fflush(stdout) == 0 && !ferror(stdout); }

}  // namespace quennet
