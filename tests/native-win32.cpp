// The Windows side of the test helpers.
#include <algorithm>
#include <cstdio>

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
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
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
