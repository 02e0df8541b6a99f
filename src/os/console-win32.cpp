// Text on Windows: the locale's code page, the standard streams, the console
// and its window.
#include <algorithm>
#include <atomic>
#include <charconv>
#include <clocale>
#include <cstdlib>

#include "console.h"
#include "utf8.h"
#include "win32.h"

namespace quennet {

namespace {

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
    if (code_page == CP_UTF8 && PairStartsAt(text, i)) count = 2;
    if (!f(&text[i], count)) return false;
    i += static_cast<std::size_t>(count - 1);
  }
  return true;
}

std::atomic<unsigned> write_calls{0};

// Marks the call inside as a write for as long as it runs.
class WriteCall {
 public:
  WriteCall() { write_calls.fetch_add(1); }
  ~WriteCall() { write_calls.fetch_add(1); }
  WriteCall(const WriteCall&) = delete;
  WriteCall& operator=(const WriteCall&) = delete;
};

// Columns a console gives `text`, at most: two for every character from
// U+1100 up, where the wide characters of East Asian scripts begin, one for
// the rest. Some of those are narrow; covering a few columns too many is
// harmless.
std::size_t Columns(std::u16string_view text) {
  std::size_t columns = 0;
  for (char16_t c : text) {
    if (IsLowSurrogate(c)) continue;  // the second half of a pair
    columns += c >= 0x1100 ? 2 : 1;
  }
  return columns;
}

std::size_t error_line_columns = 0;

}  // namespace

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

unsigned WriteCallsSoFar() { return write_calls.load(); }

void HoldClosedStandardStreams() {
  // A parent may hand down a standard handle's value that is open in no
  // process of the child's: the next handle the run opens may be given that
  // very value, and take standard output's lines. Such a stream is none.
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;
    SetLastError(NO_ERROR);
    if (GetFileType(handle) == FILE_TYPE_UNKNOWN && GetLastError() == ERROR_INVALID_HANDLE) {
      SetStdHandle(which, nullptr);
    }
  }
}

std::u16string UseUserLocale() {
  // Windows' own locale, which is always there.
  std::setlocale(LC_ALL, "");
  code_page = ___lc_codepage_func();
  if (code_page == 0) code_page = GetACP();  // the "C" locale names none
  return {};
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

namespace {

// The code page that `encoding` is read in.
UINT CodePageOf(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::kEucJp:
      return 20932;
    case TextEncoding::kCodePage932:
      return 932;
    case TextEncoding::kLocale:
      break;
  }
  return code_page;
}

// Appends `bytes` in code page `page` to `text` with `flags`; false where
// MB_ERR_INVALID_CHARS finds a byte that is not valid there.
bool AppendFromCodePage(UINT page, DWORD flags, std::string_view bytes, std::u16string& text) {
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
    int n = MultiByteToWideChar(page, flags, bytes.data(), size, nullptr, 0);
    if (n <= 0) return false;
    std::size_t at = text.size();
    text.resize(at + static_cast<std::size_t>(n));
    MultiByteToWideChar(page, flags, bytes.data(), size, reinterpret_cast<LPWSTR>(&text[at]), n);
    bytes.remove_prefix(take);
  }
  return true;
}

}  // namespace

namespace {

// DecodeText in code page `page`.
bool DecodeInCodePage(UINT page, std::string_view bytes, std::u16string& text) {
  text.clear();
  if (AppendFromCodePage(page, MB_ERR_INVALID_CHARS, bytes, text)) return true;
  // Each byte that is not valid becomes U+FFFD, which no name printed here
  // holds; a code page the system lacks leaves the bytes as names are.
  text.clear();
  if (!AppendFromCodePage(page, 0, bytes, text)) {
    text.clear();
    for (unsigned char byte : bytes) text += byte < 0x80 ? char16_t{byte} : EscapedByte(byte);
  }
  return false;
}

std::u16string CodePageName(UINT page) {
  std::string name = page == CP_UTF8 ? "UTF-8" : "code page " + std::to_string(page);
  return std::u16string(name.begin(), name.end());
}

// The code page the user calls `name`, in any letter case: "UTF-8",
// "Shift_JIS", "EUC-JP", or a number, after "cp", "windows-" or "code page"
// or alone; 0 where the system has none by that name.
UINT CodePageNamed(std::string_view name) {
  std::string lower;
  for (char c : name) lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  if (lower == "utf-8" || lower == "utf8") return CP_UTF8;
  if (lower == "shift_jis" || lower == "shift-jis" || lower == "sjis") return 932;
  if (lower == "euc-jp" || lower == "eucjp") return 20932;
  std::string_view number = lower;
  for (std::string_view prefix : {"cp", "windows-", "code page "}) {
    if (number.substr(0, prefix.size()) == prefix) {
      number.remove_prefix(prefix.size());
      break;
    }
  }
  UINT page = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), page);
  if (number.empty() || error != std::errc() || end != number.data() + number.size()) return 0;
  return page != 0 && IsValidCodePage(page) ? page : 0;
}

}  // namespace

bool DecodeText(std::string_view bytes, TextEncoding encoding, std::u16string& text) {
  return DecodeInCodePage(CodePageOf(encoding), bytes, text);
}

std::u16string EncodingName(TextEncoding encoding) { return CodePageName(CodePageOf(encoding)); }

Decoded DecodeNamed(std::string_view bytes, std::string_view name, std::u16string& text,
                    std::u16string& shown) {
  text.clear();
  UINT page = CodePageNamed(name);
  if (page == 0) return Decoded::kNoSuchEncoding;
  shown = CodePageName(page);
  return DecodeInCodePage(page, bytes, text) ? Decoded::kValid : Decoded::kNotValid;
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

std::error_code Write(Stream stream, std::u16string_view text) {
  HANDLE handle = GetStdHandle(stream == Stream::kOut ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode;
  std::size_t done = 0;
  if (GetConsoleMode(handle, &mode)) {
    // A console shows every name, whatever the code page. Older consoles
    // refuse a write of much more than 64 KB at once.
    constexpr std::size_t kConsoleMost = 16 * 1024;
    return WriteWhole(text, kConsoleMost, done,
                      [&](const char16_t* units, DWORD count, DWORD& written) {
                        WriteCall call;
                        return WriteConsoleW(handle, units, count, &written, nullptr);
                      });
  }
  return WriteOrCutBack(handle, CodePageBytes(text),
                        [&](const char* first, DWORD count, DWORD& written) {
                          WriteCall call;
                          return WriteFile(handle, first, count, &written, nullptr);
                        });
}

std::error_code ReadStandardInput(std::string& bytes) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == INVALID_HANDLE_VALUE || input == nullptr) {
    return {ERROR_INVALID_HANDLE, std::system_category()};
  }
  return ReadAll(input, bytes);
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

// A disk file; NUL is a character device, a pipe a pipe, and a console,
// whatever type Wine's host terminal gives it, a console.
bool OutputIsFile() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode;
  return GetConsoleMode(out, &mode) == 0 && GetFileType(out) == FILE_TYPE_DISK;
}

bool OutputIsErrorTerminal() {
  // A process has one console at most.
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// Sockets are pipes to GetFileType as well.
bool OutputIsPipe() { return GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_PIPE; }

void RedrawErrorLine(std::u16string_view text) {
  // Not every console takes escape sequences: the old line is covered with
  // spaces instead.
  std::u16string line = u"\r";
  line.append(error_line_columns, u' ');
  line += u"\r";
  line += text;
  error_line_columns = Columns(text);
  WriteStandardError(line);
}

bool ShouldWaitForEnter(std::size_t console_processes, bool input_is_console,
                        bool output_is_console) {
  return console_processes == 1 && input_is_console && output_is_console;
}

bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

void WaitForEnterInOwnConsole(std::u16string_view prompt) {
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
  StopWatchingInterrupts();
  SetConsoleMode(input, ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
  FlushConsoleInputBuffer(input);
  // The wait is what keeps the window for the lines above it: a prompt that
  // did not show leaves that so.
  static_cast<void>(Write(Stream::kOut, prompt));
  // A read in line mode returns once Enter is pressed, in pieces when the
  // line is longer than the buffer.
  wchar_t line[64];
  DWORD read = 0;
  while (ReadConsoleW(input, line, 64, &read, nullptr) && read > 0) {
    if (std::find(line, line + read, L'\n') != line + read) break;
  }
}

}  // namespace quennet
