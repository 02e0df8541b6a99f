// Plain files on Windows: a record's file made, written and put on the
// device, a file read whole, the state folder, and the cut-back of what a
// full disk left of a write.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "fs.h"
#include "refusal.h"
#include "win32.h"

namespace quennet {

void CutBack(HANDLE handle, std::size_t written) {
  LARGE_INTEGER at;
  LARGE_INTEGER size;
  if (written == 0 || GetFileType(handle) != FILE_TYPE_DISK ||
      !SetFilePointerEx(handle, LARGE_INTEGER{}, &at, FILE_CURRENT) ||
      !GetFileSizeEx(handle, &size) || at.QuadPart != size.QuadPart ||
      at.QuadPart < static_cast<LONGLONG>(written)) {
    return;
  }
  at.QuadPart -= static_cast<LONGLONG>(written);
  if (SetFilePointerEx(handle, at, nullptr, FILE_BEGIN)) SetEndOfFile(handle);
}

std::error_code ReadAll(HANDLE handle, std::string& bytes) {
  // A file's size is known: its bytes are read into room made once.
  LARGE_INTEGER size;
  if (GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size) && size.QuadPart > 0) {
    bytes.reserve(bytes.size() + static_cast<std::size_t>(size.QuadPart) + 1);
  }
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

std::error_code ReadWholeFile(std::u16string_view path, std::string& bytes) {
  ScopedHandle file(CreateFileW(ExtendedPath(Wide(path)).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return LastError();
  // A pipe's reads wait for its writer, and a device's may never end.
  SetLastError(NO_ERROR);
  DWORD type = GetFileType(file.get());
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return LastError();
  if (type != FILE_TYPE_DISK) return MakeError(Refusal::kNotAFile);
  return ReadAll(file.get(), bytes);
}

namespace {

class WindowsReader : public FileReader {
 public:
  // `owned`: the handle is the reader's, and closed with it.
  WindowsReader(HANDLE handle, bool owned)
      : handle_(handle), owned_(owned ? handle : INVALID_HANDLE_VALUE) {}
  std::error_code Read(std::string& piece, std::size_t most) override {
    piece.resize(most);
    DWORD n = 0;
    if (!ReadFile(handle_, piece.data(), static_cast<DWORD>(std::min<std::size_t>(most, MAXDWORD)),
                  &n, nullptr)) {
      piece.clear();
      // The writer of a pipe has closed it: the end of the input.
      if (GetLastError() == ERROR_BROKEN_PIPE) return {};
      return LastError();
    }
    piece.resize(n);
    return {};
  }

 private:
  HANDLE handle_;
  ScopedHandle owned_;
};

class WindowsFile : public NewFile {
 public:
  explicit WindowsFile(HANDLE handle) : handle_(handle) {}
  std::error_code Append(std::string_view bytes) override {
    return WriteOrCutBack(handle_.get(), bytes,
                          [&](const char* first, DWORD count, DWORD& written) {
                            return WriteFile(handle_.get(), first, count, &written, nullptr);
                          });
  }
  std::error_code Sync() override {
    if (!FlushFileBuffers(handle_.get())) return LastError();
    return {};
  }

 private:
  ScopedHandle handle_;
};

}  // namespace

std::unique_ptr<FileReader> FileReader::Open(std::u16string_view path, std::error_code& error) {
  if (path == u"-") {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == INVALID_HANDLE_VALUE || input == nullptr) {
      error = {ERROR_INVALID_HANDLE, std::system_category()};
      return nullptr;
    }
    return std::make_unique<WindowsReader>(input, false);
  }
  HANDLE file = CreateFileW(ExtendedPath(Wide(path)).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = LastError();
    return nullptr;
  }
  return std::make_unique<WindowsReader>(file, true);
}

std::unique_ptr<NewFile> NewFile::Create(std::u16string_view path, std::error_code& error) {
  HANDLE handle = CreateFileW(ExtendedPath(Wide(path)).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    // CREATE_NEW says so of a file that is there already.
    error = code == ERROR_FILE_EXISTS
                ? AlreadyExists()
                : std::error_code(static_cast<int>(code), std::system_category());
    return nullptr;
  }
  return std::make_unique<WindowsFile>(handle);
}

std::error_code RemoveFile(std::u16string_view path) {
  if (!DeleteFileW(ExtendedPath(Wide(path)).c_str())) return LastError();
  return {};
}

std::error_code MakeFolders(std::u16string_view path) {
  std::wstring full = ExtendedPath(Wide(path));
  // Past "\\?\" and the drive or the share.
  std::size_t start = full.rfind(L"\\\\?\\UNC\\", 0) == 0
                          ? full.find(L'\\', full.find(L'\\', 8) + 1)
                          : full.find(L'\\', 4);
  for (std::size_t end = start; end != std::wstring::npos;) {
    end = full.find(L'\\', end + 1);
    std::wstring prefix = full.substr(0, end);
    if (!CreateDirectoryW(prefix.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return LastError();
    }
  }
  return {};
}

std::error_code CurrentFolder(std::u16string& folder) {
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  std::wstring path(size, L'\0');
  DWORD length = size == 0 ? 0 : GetCurrentDirectoryW(size, path.data());
  if (length == 0 || length >= size) return LastError();
  folder.assign(path.begin(), path.begin() + length);
  return {};
}

std::u16string UserStateFolder() {
  wchar_t buffer[32768];
  DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, 32768);
  if (length == 0 || length >= 32768) return {};
  return std::u16string(buffer, buffer + length) + u"\\quennet";
}

}  // namespace quennet
