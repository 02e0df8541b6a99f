// The seam between quennet and the operating system: plain functions that
// platform-posix.cpp or platform-win32.cpp define. Nothing else in the core
// knows which system it runs on. The file functions may be called from many
// threads at once; the output functions only ever from the main thread.
#ifndef QUENNET_PLATFORM_H_
#define QUENNET_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "quennet.h"

namespace quennet {

// The separator the system joins path components with.
extern const char16_t kPathSeparator;

// Whether a name joined to `path` needs a separator in between: not after
// one ("T/", "/", "D:\"), nor on Windows after a bare drive ("D:", the
// current folder of drive D, where "D:name" lies).
bool JoinsWithSeparator(std::u16string_view path);

// How much of `path` names where it starts (the root, a drive, "\\?\")
// rather than a folder in it.
std::size_t RootLength(std::u16string_view path);

// Where the last name in `path` begins: after its last separator, or after
// its root where it has none past that ("D:name" on Windows).
std::size_t NameStart(std::u16string_view path);

struct Subfolder {
  std::size_t name_offset;  // into FolderListing::names
  std::size_t name_length;
  // A link that leads to a folder: it makes its parent no leaf, but is never
  // entered or renamed.
  bool is_link;
  std::uint64_t id;  // the system's id for it where the listing gives one, else 0
};

// The subfolders of one folder, in the system's order. Files are left out.
struct FolderListing {
  std::u16string names;
  std::vector<Subfolder> subfolders;
  FolderId id;
  FolderRef handle;  // set when the listing was asked to keep the folder open

  std::u16string_view Name(const Subfolder& s) const {
    return std::u16string_view(names).substr(s.name_offset, s.name_length);
  }
};

enum class ListResult {
  kListed,
  kUnavailable,  // missing, not a folder, or reading refused: counts as empty
  kFailed,       // anything else; `error` says what
};

// Lists the folder at `relative` below `base`, or at the path `relative`
// itself when `base` is null. Only when `base` is null may the folder itself
// be a link; below it no component is ever resolved through a link, and
// something other than a folder there is Refusal::kReplaced. The listing is
// read whole and closed before this returns; with `keep` the folder stays
// open as `listing.handle`. `listing.id` is known at least for every folder
// that has subfolders, and with `identify` for a folder that may not be
// read, too.
ListResult ListFolder(const FolderRef& base, std::u16string_view relative, bool keep, bool identify,
                      FolderListing& listing, std::error_code& error);

// Refuses with Refusal::kForeignLink a path that leads through a link
// neither the user nor the system's administrator owns: someone else who
// may write in a folder of the path could steer it elsewhere so.
std::error_code CheckLinksInPath(std::u16string_view path);

// Opens the folder that the walk listed as `parent`, from the given folder
// and through no link, for renames inside it; a parent without `top`, as an
// undo makes, by its path alone. Refuses with Refusal::kReplaced a folder
// there that is not the one listed.
FolderRef OpenParent(const ParentFolder& parent, std::error_code& error);

// A reason the system has for refusing `name` as a folder's new name before
// any rename is tried; none on POSIX.
std::error_code CheckNewName(std::u16string_view name);

// Renames the folder `from`, the leaf `leaf`, inside `parent` to `to`, never
// replacing anything that already has the new name, and only if `from` is
// still a folder, and the one the walk saw where its id is known
// (Refusal::kReplaced otherwise).
std::error_code RenameFolder(const FolderRef& parent, const LeafFolder& leaf,
                             std::u16string_view from, std::u16string_view to);

// What RenameFolder would answer, for a preview, asking the system without
// renaming: the folder replaced, the new name taken (or `taken`: given by
// the preview already), and whether the user may rename there at all. Only
// what the attempt alone shows, such as an I/O error, is left out.
std::error_code CheckRename(const FolderRef& parent, const LeafFolder& leaf,
                            std::u16string_view from, std::u16string_view to, bool taken);

// `name` in the form the system compares names in: upper case on Windows,
// where a folder "ab" takes the name "AB" too.
std::u16string NameKey(std::u16string_view name);

// The error RenameFolder gives for a new name that is taken, and for a
// folder that is not there.
std::error_code AlreadyExists();
std::error_code NoSuchFolder();

// True for a word that asks for help in this system's own convention,
// besides "--help": "/?" on Windows.
bool IsSystemHelpOption(std::u16string_view word);

// How many more folders the process may open at once: the limit, less the
// descriptors open already, those handed down by its parent included.
std::size_t OpenFolderBudget();

// How many threads pay off for work on the folder `path`: the processors
// the process may run on, and more where the folder lies on a network file
// system, whose calls mostly wait.
std::size_t UsefulThreads(const std::u16string& path);

// How many threads the walk of `path` may grow to while its listings wait
// on the device: more than UsefulThreads on a local disk, whose device takes
// many requests at once; no more on a network file system, whose one
// connection does not.
std::size_t MostUsefulThreads(const std::u16string& path);

// What the calling thread has spent so far, for telling a listing that
// waited on the device from one that kept a processor busy.
struct ThreadTimes {
  std::uint64_t wall_ns = 0;    // by the clock
  std::uint64_t cpu_ns = 0;     // on a processor
  std::uint64_t preempted = 0;  // times it was made to give up its processor
  bool known = false;           // false where the system cannot tell
};
ThreadTimes ThreadTimesNow();

// The system's own words for a system error.
std::u16string SystemErrorText(int code);

// Sets every locale category to the user's default, for the output below.
void UseUserLocale();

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

// Text in the locale's encoding, as Write writes it, back as UTF-16. Bytes
// that encode nothing there stay as something no printed name holds.
std::u16string DecodeLocaleText(std::string_view bytes);

// Reads all of the file at `path`, or of standard input.
std::error_code ReadWholeFile(std::u16string_view path, std::string& bytes);
std::error_code ReadStandardInput(std::string& bytes);

enum class Stream { kOut, kError };

// Writes `text` in the locale's encoding, handing it to the system in one
// piece, unbuffered: what was written survives the process being killed the
// moment after. What the encoding cannot show becomes "?".
std::error_code Write(Stream stream, std::u16string_view text);

// Makes `text` ready now for EndWithLastWords, which may not allocate.
void KeepLastWords(std::u16string_view text);

// Writes what KeepLastWords made ready to standard error and ends the
// process at once with `status`, allocating nothing: for when memory has
// run out.
[[noreturn]] void EndWithLastWords(int status);

// A thread the system started, joined when its owner lets it go.
struct SystemThread;
struct JoinThread {
  void operator()(SystemThread* thread) const;
};
using ThreadRef = std::unique_ptr<SystemThread, JoinThread>;

// Starts `body` on a thread of its own, with no more stack than the walk
// and the renames need, so that many fit in a small address space. Null
// where the system cannot start one (no memory, a limit on threads): that
// is an answer, not a failure of the run.
ThreadRef StartThread(std::function<void()> body);

// How many threads' stacks the process may reserve without crowding out
// the memory the run itself needs.
std::size_t ThreadsThatFitMemory();

// Why standard output can take no write at all (it is closed, or open only
// for reading); none where it can, whether or not a write would then work.
std::error_code CheckOutput();

// Whether standard error is a terminal (a console on Windows), and whether
// standard output goes to that same one.
bool ErrorIsTerminal();
bool OutputIsErrorTerminal();
// Whether standard output is a pipe or a socket, whose reader may well
// write to the terminal of standard error too.
bool OutputIsPipe();

// Puts `text` in place of the line the cursor is on, on the terminal of
// standard error, leaving the cursor after it; an empty text erases the
// line.
void RedrawErrorLine(std::u16string_view text);

// From now on an interrupt (Ctrl+C, a termination request, the terminal or
// console going away) only sets a flag that Interrupted() reads. A closed
// pipe on standard output becomes a failed write rather than a death.
void WatchInterrupts();

// True once an interrupt has come.
bool Interrupted();

// Where the system made a console for this run alone, as for a folder
// dropped on the exe, keeps it open until the user has read it: asks for
// Enter and waits. Does nothing on a console or terminal that was there
// before, or when standard input or output is not one.
void WaitForEnterInOwnConsole();

// Ends the process the way the interrupt would have ended it, so that the
// caller (a shell, make, a loop) sees that it was interrupted. Returns a
// status only where that cannot be done.
int EndInterrupted();

}  // namespace quennet

#endif  // QUENNET_PLATFORM_H_
