// Does with an entry of Explorer's menu of a folder what Explorer does, for
// the installer's test under Wine, which has no Explorer that reads them:
//   explorer_entry label KEY         prints the label, the entry's MUIVerb
//                                    loaded in the user interface's language
//   explorer_entry run KEY FOLDER    runs the entry's command with %V the
//                                    folder; ends with that command's status
// KEY lies below HKEY_CLASSES_ROOT: "Directory\shell\quennet.fold".
#include <shlwapi.h>
#include <windows.h>

#include <string>

namespace {

// A value of a key below HKEY_CLASSES_ROOT; empty where there is none.
std::wstring ClassesValue(const std::wstring& key, const wchar_t* name) {
  DWORD size = 0;
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value.data(),
                   &size) != ERROR_SUCCESS) {
    return {};
  }
  value.resize(wcslen(value.c_str()));
  return value;
}

// Writes `text` to standard output in UTF-8, whatever the code page.
void PrintUtf8(const std::wstring& text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr,
                                 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  bytes += '\n';
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
            &written, nullptr);
}

int Label(const std::wstring& key) {
  std::wstring verb = ClassesValue(key, L"MUIVerb");
  wchar_t label[512];
  if (verb.empty() || FAILED(SHLoadIndirectString(verb.c_str(), label, 512, nullptr))) {
    PrintUtf8(L"no label: " + key);
    return 2;
  }
  PrintUtf8(label);
  return 0;
}

int Run(const std::wstring& key, const std::wstring& folder) {
  std::wstring command = ClassesValue(key + L"\\command", nullptr);
  std::size_t at = command.find(L"%V");
  if (at == std::wstring::npos) {
    PrintUtf8(L"no command with %V: " + key);
    return 2;
  }
  command.replace(at, 2, folder);
  // As Explorer starts it, but with this program's own standard handles,
  // named rather than left to the console's inheritance, so that the test
  // reads what it prints.
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process = {};
  // Wine, busy, sometimes fails to start a process with an internal error
  // that a second try does not meet.
  BOOL started = FALSE;
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) Sleep(200);
    std::wstring line = command;  // CreateProcessW may write to its command line
    started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &process);
    error = started ? ERROR_SUCCESS : GetLastError();
    if (error != ERROR_INTERNAL_ERROR) break;
  }
  if (!started) {
    PrintUtf8(L"cannot start: " + command + L": error " + std::to_wstring(error));
    return 2;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 2;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring what = argc > 1 ? argv[1] : L"";
  if (what == L"label" && argc == 3) return Label(argv[2]);
  if (what == L"run" && argc == 4) return Run(argv[2], argv[3]);
  PrintUtf8(L"usage: explorer_entry label KEY | run KEY FOLDER");
  return 2;
}
