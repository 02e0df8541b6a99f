// The seam for text: the locale and its encoding, the standard streams, the
// terminal or console. Defined by console-linux.cpp and console-win32.cpp.
// The output functions are only ever called from the main thread.
#ifndef QUENNET_OS_CONSOLE_H_
#define QUENNET_OS_CONSOLE_H_

#include <string>
#include <string_view>
#include <system_error>

namespace quennet {

// Keeps the number of each standard stream that was closed, open for reading
// only (on Windows, takes a standard handle that is open nowhere for none):
// nothing the run opens then takes it (a record opened as standard output
// would take every line twice), and writes to it fail. First of all.
void HoldClosedStandardStreams();

// Sets every locale category to the user's default, for the output below;
// where one cannot be (not installed, or no memory to load it), all stay in
// the C locale. Returns the name of the locale that could not be set, for
// the user to be told; empty where all were.
std::u16string UseUserLocale();

// False when the user asks for a language other than Japanese: on POSIX the
// locale's, after LANGUAGE, as gettext reads them ("C" and "POSIX" ask for
// none), on Windows the user interface language. Read once.
bool UserReadsJapanese();

// True when every character of `text` can be shown in the locale's encoding.
bool CanShow(std::u16string_view text);

// `text` as Write shows it: what the locale's encoding cannot show becomes
// "?", one for each character on POSIX (an undecodable byte is one), one for
// each code unit on Windows.
std::u16string AsShown(std::u16string_view text);

// The encodings a record may be read in: the locale's, and the two of
// Japanese text besides UTF-8, which a run in another locale may have
// written it in.
enum class TextEncoding { kLocale, kEucJp, kCodePage932 };

// `bytes` as text in `encoding` (the locale's as Write writes it), into
// `text`; false where some byte is not valid there, and stays as something
// no printed name holds.
bool DecodeText(std::string_view bytes, TextEncoding encoding, std::u16string& text);

// The name of `encoding` as the user would choose it: "UTF-8", "EUC-JP",
// "code page 932".
std::u16string EncodingName(TextEncoding encoding);

// What DecodeNamed made of a record's bytes.
enum class Decoded { kValid, kNotValid, kNoSuchEncoding };

// `bytes` as text, into `text`, in the encoding the user calls `name`, as
// DecodeText reads them (kNotValid where some byte is not valid there), and
// that encoding's name as EncodingName gives one, into `shown`. Every system
// takes "UTF-8", "EUC-JP", "Shift_JIS" and a Windows code page by its
// number ("1252", "CP1252"); Linux besides any name iconv takes, Windows any
// code page it has by its number. kNoSuchEncoding where the system has no
// encoding of that name.
Decoded DecodeNamed(std::string_view bytes, std::string_view name, std::u16string& text,
                    std::u16string& shown);

// The system's own words for a system error.
std::u16string SystemErrorText(int code);

enum class Stream { kOut, kError };

// Writes `text` in the locale's encoding, handing it to the system in one
// piece, unbuffered: what was written survives the process being killed the
// moment after. What the encoding cannot show becomes "?".
[[nodiscard]] std::error_code Write(Stream stream, std::u16string_view text);

// Writes `text` to standard error, where quennet says every failure: one
// of standard error itself has nowhere left to be said, and the status
// still tells how the job ended.
inline void WriteStandardError(std::u16string_view text) {
  static_cast<void>(Write(Stream::kError, text));
}

// Reads all of standard input.
[[nodiscard]] std::error_code ReadStandardInput(std::string& bytes);

// Why standard output can take no write at all (it is closed, or open only
// for reading); none where it can, whether or not a write would then work.
[[nodiscard]] std::error_code CheckOutput();

// Whether standard error is a terminal (a console on Windows), and whether
// standard output goes to that same one.
bool ErrorIsTerminal();
bool OutputIsErrorTerminal();
// Whether standard output is a regular file, which keeps every line written
// to it; a terminal, a pipe, a socket or a device such as /dev/null may keep
// none, or lose what its reader had not read when it quit.
bool OutputIsFile();
// Whether standard output is a pipe or a socket, whose reader may well
// write to the terminal of standard error too.
bool OutputIsPipe();

// Puts `text` in place of the line the cursor is on, on the terminal of
// standard error, leaving the cursor after it; an empty text erases the
// line.
void RedrawErrorLine(std::u16string_view text);

// Where the system made a console for this run alone, as for a folder
// dropped on the exe, keeps it open until the user has read it: shows
// `prompt`, waits for Enter. Does nothing on a console or terminal that was
// there before, or when standard input or output is not one.
void WaitForEnterInOwnConsole(std::u16string_view prompt);

}  // namespace quennet

#endif  // QUENNET_OS_CONSOLE_H_
