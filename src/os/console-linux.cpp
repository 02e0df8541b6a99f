// The Linux side of the text seam: the locale's encoding, the standard
// streams, the terminal.
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <initializer_list>
#include <string_view>

#include "console.h"
#include "linux.h"
#include "utf8.h"

namespace quennet {

namespace {

// Appends the locale's bytes for `c`; false if the locale cannot show it.
bool AppendLocaleChar(char32_t c, std::string& out, std::mbstate_t& state) {
  if (c < 0x80) {
    out += static_cast<char>(c);
    return true;
  }
  if (IsSurrogate(c)) return false;  // an undecodable byte
  char bytes[MB_LEN_MAX];
  std::size_t n = std::wcrtomb(bytes, static_cast<wchar_t>(c), &state);
  if (n == static_cast<std::size_t>(-1)) {
    state = std::mbstate_t();
    return false;
  }
  out.append(bytes, n);
  return true;
}

// Calls `f` for each character of `text`, a surrogate pair as one.
template <typename F>
bool ForEachChar(std::u16string_view text, F f) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (PairStartsAt(text, i)) {
      c = CodePointOfPair(c, text[i + 1]);
      ++i;
    }
    if (!f(c)) return false;
  }
  return true;
}

}  // namespace

namespace {

bool LocaleIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset && strcmp(codeset, "UTF-8") == 0;
}

// Whether writes to `fd` may wait on a reader: anything but a regular file,
// which is spared the poll. Asked once for each stream.
bool MayWaitOnReader(int fd) {
  auto ask = [](int which) {
    struct stat st;
    return fstat(which, &st) != 0 || !S_ISREG(st.st_mode);
  };
  static const bool out = ask(STDOUT_FILENO);
  static const bool err = ask(STDERR_FILENO);
  return fd == STDOUT_FILENO ? out : err;
}

}  // namespace

std::error_code ReadAll(int fd, std::string& bytes) {
  // A file's size is known: its bytes are read into room made once.
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    bytes.reserve(bytes.size() + static_cast<std::size_t>(st.st_size) + 1);
  }
  char buffer[64 * 1024];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {errno, std::system_category()};
    if (n == 0) return {};
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string LocaleBytes(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  std::mbstate_t state{};
  ForEachChar(text, [&](char32_t c) {
    if (!AppendLocaleChar(c, bytes, state)) bytes += '?';
    return true;
  });
  return bytes;
}

std::u16string SystemErrorText(int code) {
  // strerror's words come in the locale's encoding.
  const char* text = strerror(code);
  std::u16string out;
  std::mbstate_t state{};
  std::size_t length = strlen(text);
  while (length > 0) {
    wchar_t c;
    std::size_t n = std::mbrtowc(&c, text, length, &state);
    if (n == 0 || n > length) {
      out += u'?';
      n = 1;
      state = std::mbstate_t();
    } else {
      AppendUtf16(static_cast<char32_t>(c), out);
    }
    text += n;
    length -= n;
  }
  return out;
}

void HoldClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    // An open takes the lowest free number: this very one. A root folder
    // stands in where /dev/null is missing, as in a bare chroot.
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open("/dev/null", O_RDONLY) < 0) {
      open("/", O_RDONLY | O_DIRECTORY);
    }
  }
}

namespace {

// The language part of a locale name or of a LANGUAGE entry: "ja" of
// "ja_JP.UTF-8", "C" of "C.UTF-8".
std::string_view LanguageOf(std::string_view name) {
  return name.substr(0, name.find_first_of("_.@"));
}

const char* FirstSet(std::initializer_list<const char*> variables) {
  for (const char* variable : variables) {
    const char* value = std::getenv(variable);
    if (value && *value) return value;
  }
  return nullptr;
}

bool AsksForJapanese() {
  const char* locale = FirstSet({"LC_ALL", "LC_MESSAGES", "LANG"});
  std::string_view name = locale ? locale : "C";
  std::string_view language = LanguageOf(name);
  // The C locale asks for no language, and LANGUAGE is not read under it.
  if (language == "C" || name == "POSIX") return true;
  // The first language of the list that there are texts in.
  if (const char* list = FirstSet({"LANGUAGE"})) {
    std::string_view rest = list;
    while (!rest.empty()) {
      std::string_view entry = rest.substr(0, rest.find(':'));
      rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
      std::string_view wanted = LanguageOf(entry);
      if (wanted == "ja") return true;
      if (wanted == "en") return false;
    }
  }
  return language == "ja";
}

}  // namespace

std::u16string UseUserLocale() {
  if (std::setlocale(LC_ALL, "")) return {};
  // One category that cannot be set leaves them all in the C locale, as C
  // has it. Each is tried on its own to find the name to tell.
  struct Category {
    int category;
    const char* variable;
  };
  static constexpr Category kCategories[] = {
      {LC_CTYPE, "LC_CTYPE"},
      {LC_MESSAGES, "LC_MESSAGES"},
      {LC_COLLATE, "LC_COLLATE"},
      {LC_NUMERIC, "LC_NUMERIC"},
      {LC_TIME, "LC_TIME"},
      {LC_MONETARY, "LC_MONETARY"},
      {LC_PAPER, "LC_PAPER"},
      {LC_NAME, "LC_NAME"},
      {LC_ADDRESS, "LC_ADDRESS"},
      {LC_TELEPHONE, "LC_TELEPHONE"},
      {LC_MEASUREMENT, "LC_MEASUREMENT"},
      {LC_IDENTIFICATION, "LC_IDENTIFICATION"},
  };
  std::u16string failed;
  for (const Category& c : kCategories) {
    if (std::setlocale(c.category, "")) continue;
    const char* name = FirstSet({"LC_ALL", c.variable, "LANG"});
    failed = DecodeName(name ? name : "");
    break;
  }
  std::setlocale(LC_ALL, "C");
  if (failed.empty()) {
    const char* name = FirstSet({"LC_ALL", "LANG"});
    failed = DecodeName(name ? name : "");
  }
  return failed;
}

bool UserReadsJapanese() {
  static const bool japanese = AsksForJapanese();
  return japanese;
}

bool CanShow(std::u16string_view text) {
  std::string scratch;
  std::mbstate_t state{};
  return ForEachChar(text, [&](char32_t c) { return AppendLocaleChar(c, scratch, state); });
}

std::u16string AsShown(std::u16string_view text) {
  std::u16string out;
  std::string scratch;
  std::mbstate_t state{};
  ForEachChar(text, [&](char32_t c) {
    if (AppendLocaleChar(c, scratch, state)) {
      AppendUtf16(c, out);
    } else {
      out += u'?';
    }
    return true;
  });
  return out;
}

namespace {

// An iconv conversion to UTF-16, closed with it.
class Converter {
 public:
  explicit Converter(const char* from) : cd_(iconv_open("UTF-16LE", from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Appends the text of `bytes` to `text`, each byte that is not valid as
  // DecodeName leaves it; false where there was one.
  bool Append(std::string_view bytes, std::u16string& text) {
    bool valid = true;
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    while (in_left > 0) {
      char buffer[16 * 1024];
      char* out = buffer;
      std::size_t out_left = sizeof buffer;
      std::size_t n = iconv(cd_, &in, &in_left, &out, &out_left);
      int error = n == static_cast<std::size_t>(-1) ? errno : 0;
      for (char* at = buffer; at + 1 < out; at += 2) {
        text += static_cast<char16_t>(static_cast<unsigned char>(at[0]) |
                                      static_cast<unsigned char>(at[1]) << 8);
      }
      if (error == EILSEQ || error == EINVAL) {  // a byte that starts nothing, or cut short
        valid = false;
        text += EscapedByte(static_cast<unsigned char>(*in));
        ++in;
        --in_left;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      } else if (error != 0 && error != E2BIG) {
        return false;
      }
    }
    return valid;
  }

 private:
  iconv_t cd_;
};

// DecodeText in the locale's encoding.
bool DecodeInLocale(std::string_view bytes, std::u16string& text) {
  text.clear();
  if (LocaleIsUtf8()) {
    // What the names themselves are decoded by.
    AppendDecodedName(bytes, text);
    return std::none_of(text.begin(), text.end(), IsEscapedByte);
  }
  bool valid = true;
  std::mbstate_t state{};
  while (!bytes.empty()) {
    wchar_t c;
    std::size_t n = std::mbrtowc(&c, bytes.data(), bytes.size(), &state);
    if (n == 0) {  // a zero byte
      c = 0;
      n = 1;
    } else if (n > bytes.size()) {
      c = EscapedByte(static_cast<unsigned char>(bytes.front()));
      n = 1;
      state = std::mbstate_t();
      valid = false;
    }
    AppendUtf16(static_cast<char32_t>(c), text);
    bytes.remove_prefix(n);
  }
  return valid;
}

}  // namespace

bool DecodeText(std::string_view bytes, TextEncoding encoding, std::u16string& text) {
  if (encoding == TextEncoding::kLocale) return DecodeInLocale(bytes, text);
  // Code page 932, as Windows writes it, rather than plain Shift_JIS, which
  // reads 0x5C and 0x7E as the yen sign and the overline.
  Converter converter(encoding == TextEncoding::kEucJp ? "EUC-JP" : "CP932");
  text.clear();
  if (!converter.ok()) {
    AppendDecodedName(bytes, text);
    return false;
  }
  return converter.Append(bytes, text);
}

std::u16string EncodingName(TextEncoding encoding) {
  if (encoding == TextEncoding::kEucJp) return u"EUC-JP";
  if (encoding == TextEncoding::kCodePage932) return u"CP932";
  const char* codeset = nl_langinfo(CODESET);
  std::string name = codeset && *codeset ? codeset : "ASCII";
  return std::u16string(name.begin(), name.end());
}

Decoded DecodeNamed(std::string_view bytes, std::string_view name, std::u16string& text,
                    std::u16string& shown) {
  text.clear();
  // A Windows code page by its number alone, as Windows names it.
  bool number = !name.empty() &&
                std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
  std::string iconv_name = (number ? "CP" : "") + std::string(name);
  if (name.empty() || name.find('\0') != std::string_view::npos) return Decoded::kNoSuchEncoding;
  Converter converter(iconv_name.c_str());
  if (!converter.ok()) return Decoded::kNoSuchEncoding;
  shown = DecodeName(iconv_name);
  return converter.Append(bytes, text) ? Decoded::kValid : Decoded::kNotValid;
}

std::error_code ReadStandardInput(std::string& bytes) { return ReadAll(STDIN_FILENO, bytes); }

std::error_code Write(Stream stream, std::u16string_view text) {
  int fd = stream == Stream::kOut ? STDOUT_FILENO : STDERR_FILENO;
  return WriteOrCutBack(fd, LocaleBytes(text),
                        MayWaitOnReader(fd) ? Reader::kMayWait : Reader::kNone);
}

std::error_code CheckOutput() {
  int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return {EBADF, std::system_category()};
  return {};
}

bool ErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

bool OutputIsFile() {
  struct stat out;
  return fstat(STDOUT_FILENO, &out) == 0 && S_ISREG(out.st_mode);
}

bool OutputIsErrorTerminal() {
  struct stat out;
  struct stat err;
  return isatty(STDOUT_FILENO) == 1 && fstat(STDOUT_FILENO, &out) == 0 &&
         fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
}

bool OutputIsPipe() {
  struct stat out;
  return fstat(STDOUT_FILENO, &out) == 0 && (S_ISFIFO(out.st_mode) || S_ISSOCK(out.st_mode));
}

void RedrawErrorLine(std::u16string_view text) {
  // Back to the line's start, the text, and the rest of the line cleared.
  WriteStandardError(u"\r" + std::u16string(text) + u"\x1b[K");
}

// A terminal is there before the program and stays after it.
void WaitForEnterInOwnConsole(std::u16string_view) {}

}  // namespace quennet
