// The Windows side of the test helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "test_util.h"
#include "win32.h"

namespace quennet::testing {

const char16_t kSep = u'\\';

std::filesystem::path Native(std::u16string_view path) {
  return std::filesystem::path(std::wstring(path.begin(), path.end()));
}

std::u16string FromNative(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  return std::u16string(wide.begin(), wide.end());
}

bool RunningUnderWine() { return quennet::RunningUnderWine(); }

std::string FolderIdText(const std::u16string& path) {
  std::wstring wide(path.begin(), path.end());
  ScopedHandle folder(CreateFileW(wide.c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!folder.valid() || !GetFileInformationByHandle(folder.get(), &info)) return "";
  return std::to_string((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) |
                        info.nFileIndexLow);
}

std::string Shown(std::u16string_view text) {
  std::string out;
  UINT code_page = ___lc_codepage_func() ? ___lc_codepage_func() : GetACP();
  for (char16_t c : text) {
    if (c == u'\n') {
      out += "\r\n";
      continue;
    }
    char bytes[8];
    BOOL used_default = FALSE;
    int n = WideCharToMultiByte(code_page, WC_NO_BEST_FIT_CHARS, reinterpret_cast<LPCWCH>(&c), 1,
                                bytes, sizeof bytes, nullptr, &used_default);
    if (n <= 0 || used_default) {
      out += '?';
    } else {
      out.append(bytes, static_cast<std::size_t>(n));
    }
  }
  return out;
}

namespace {

// A state folder of the tests' own, made before the first test and removed
// after the last, so that no run keeps its record in the user's: every run
// that renames keeps one.
struct TestEnvironment {
  TestEnvironment() {
    wchar_t temp[MAX_PATH];
    DWORD length = GetTempPathW(MAX_PATH, temp);
    if (length == 0 || length >= MAX_PATH) return;
    state = std::wstring(temp, length) + L"quennet-state-" + std::to_wstring(GetCurrentProcessId());
    if (!CreateDirectoryW(state.c_str(), nullptr) ||
        !SetEnvironmentVariableW(L"LOCALAPPDATA", state.c_str())) {
      state.clear();
    }
  }
  ~TestEnvironment() {
    std::error_code ignored;
    if (!state.empty()) std::filesystem::remove_all(state, ignored);
  }
  std::wstring state;
} test_environment;

// Quotes one argument the way the runtime's command-line splitting undoes.
std::wstring Quoted(const std::wstring& argument) {
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

}  // namespace

std::wstring ExePath() {
  std::string path = QUENNET_EXE;
  std::wstring wide(path.begin(), path.end());
  if (!wide.empty() && wide[0] == L'/') {  // a host path, seen through Wine's Z: drive
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    wide = L"Z:" + wide;
  }
  return wide;
}

namespace {

HANDLE CaptureFile() {
  wchar_t folder[MAX_PATH], name[MAX_PATH];
  GetTempPathW(MAX_PATH, folder);
  GetTempFileNameW(folder, L"qnt", 0, name);
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &inherit, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

std::string ReadAll(HANDLE file) {
  std::string text;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  char buffer[4096];
  DWORD n;
  while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  CloseHandle(file);
  return text;
}

}  // namespace

namespace {

std::wstring Wide(const std::u16string& path) { return std::wstring(path.begin(), path.end()); }

// Under Wine a Linux symbolic link is what a link looks like (Wine's own
// CreateSymbolicLinkW makes nothing and still reports success), so there the
// link is made by the host's ln, which Wine starts like any program.
bool MakeFolderLink(const std::wstring& link, const std::wstring& target, std::string& why) {
  if (!RunningUnderWine()) {
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY)) {
      return true;
    }
    why = "symbolic links need a privilege here: error " + std::to_string(GetLastError());
    return false;
  }
  using UnixName = char*(CDECL*)(LPCWSTR);
  auto unix_name = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!unix_name) {
    why = "this Wine has no wine_get_unix_file_name";
    return false;
  }
  // Wine splits the command line the Windows way and hands the host's names
  // over as UTF-8.
  std::string command = std::string("/bin/ln -s \"") + unix_name(target.c_str()) + "\" \"" +
                        unix_name(link.c_str()) + "\"";
  std::wstring wide_command(command.size() + 1, L'\0');
  wide_command.resize(static_cast<std::size_t>(
      MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, wide_command.data(),
                          static_cast<int>(wide_command.size())) -
      1));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(L"Z:\\bin\\ln", wide_command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    why = "cannot start the host's ln: error " + std::to_string(GetLastError());
    return false;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  // Wine may signal a host process's end before the process is done.
  for (int i = 0; i < 100 && GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) {
    Sleep(20);
  }
  if (GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) {
    why = "the host's ln made no link";
    return false;
  }
  return true;
}

}  // namespace

bool PutInPlace(const std::u16string& path, StandIn stand_in, std::string& why,
                const std::u16string& target, const std::u16string& moved_to) {
  auto failed = [&](const char* call) {
    why = std::string(call) + ": error " + std::to_string(GetLastError());
    ADD_FAILURE() << U8(path) << ": " << why;
    return false;
  };
  std::wstring here = Wide(path);
  // Made while the old folder still lives, so that it cannot get its file ID.
  std::wstring fresh = here + L".new";
  if (stand_in == StandIn::kFolder && !CreateDirectoryW(fresh.c_str(), nullptr)) {
    return failed("CreateDirectoryW");
  }
  if (GetFileAttributesW(here.c_str()) != INVALID_FILE_ATTRIBUTES) {
    bool gone = moved_to.empty() ? RemoveDirectoryW(here.c_str())
                                 : MoveFileW(here.c_str(), Wide(moved_to).c_str());
    if (!gone) return failed(moved_to.empty() ? "RemoveDirectoryW" : "MoveFileW");
  }
  switch (stand_in) {
    case StandIn::kFile: {
      HANDLE file = CreateFileW(here.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
      if (file == INVALID_HANDLE_VALUE) return failed("CreateFileW");
      CloseHandle(file);
      return true;
    }
    case StandIn::kLink:
      return MakeFolderLink(here, Wide(target), why);
    case StandIn::kFolder:
      return MoveFileW(fresh.c_str(), here.c_str()) || failed("MoveFileW");
  }
  return false;
}

RunResult RunQuennet(const std::vector<std::u16string>& arguments, const RunOptions& options) {
  std::wstring exe = ExePath();
  std::wstring command = Quoted(exe);
  for (const auto& argument : arguments) {
    command += L" " + Quoted(std::wstring(argument.begin(), argument.end()));
  }
  HANDLE out = CaptureFile();
  HANDLE err = CaptureFile();
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = out;
  startup.hStdError = err;
  std::wstring folder(options.working_folder.begin(), options.working_folder.end());
  PROCESS_INFORMATION process = {};
  RunResult result;
  // Wine, busy, now and then fails to start a process with an internal
  // error that a second try does not meet.
  BOOL started = FALSE;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) Sleep(200);
    started = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                             folder.empty() ? nullptr : folder.c_str(), &startup, &process);
    if (!started && GetLastError() != ERROR_INTERNAL_ERROR) break;
  }
  if (!started) {
    result.err = "CreateProcessW failed: " + std::to_string(GetLastError());
    CloseHandle(out);
    CloseHandle(err);
    return result;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  result.status = static_cast<int>(status);
  result.out = ReadAll(out);
  result.err = ReadAll(err);
  return result;
}

}  // namespace quennet::testing
