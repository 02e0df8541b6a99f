// Helpers shared by the tests: a temporary folder per test, a tree builder,
// renames in this process with their output captured, and running the built
// quennet binary.
#ifndef QUENNET_TEST_UTIL_H_
#define QUENNET_TEST_UTIL_H_

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "fold.h"
#include "leaf.h"
#include "rename.h"
#include "walk.h"

namespace quennet::testing {

// The separator of the system under test.
extern const char16_t kSep;

// UTF-16 text to the system's own path form and back (native-*.cpp).
std::filesystem::path Native(std::u16string_view path);
std::u16string FromNative(const std::filesystem::path& path);

// UTF-8 (or, on POSIX, any bytes) to UTF-16 and back, losslessly.
std::u16string U16(std::string_view text);
std::string U8(std::u16string_view text);

// A fresh folder for one test: removed when the test passes, kept and named
// on the error stream when it fails.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::u16string& path() const { return path_; }
  // The folder's path joined with `relative`, whose parts are split by "/".
  std::u16string operator/(std::string_view relative) const;

 private:
  std::u16string path_;
};

// Joins `relative` ("a/b", any bytes) to `base` with the system's separator.
std::u16string Join(const std::u16string& base, std::string_view relative);

// Makes each entry below `root`: one ending in "/" is a folder, any other a
// file; missing parents are made too.
void MakeTree(const std::u16string& root, const std::vector<std::string>& entries);

// Everything below `root`, sorted, in the form MakeTree takes; links are
// listed with "@" and not followed.
std::vector<std::string> Tree(const std::u16string& root);

// The candidates below `folder` as a walk on one thread collects them,
// checked to have met no problem on the way.
LeafFolderList WalkedLeaves(const std::u16string& folder);

// A walk on the workers of `pool`.
inline WalkOptions OnPool(WorkerPool& pool) {
  WalkOptions options;
  options.pool = &pool;
  return options;
}

// What a rename loop run in this process did and wrote.
struct Captured {
  RenameTally tally;
  std::string out;
  std::string err;
};

// Renames the leaves of `list` in this process, in the locale the tests run
// quennet in by default, with standard output and standard error captured.
Captured CaptureRenames(const LeafFolderList& list, Mode mode = Mode::kRename,
                        WorkerPool* pool = nullptr, const BeforeRename& before_rename = {},
                        const RenameOptions& options = {});

// What PutInPlace puts where a folder was.
enum class StandIn { kFile, kLink, kFolder };

// Puts `stand_in` at `path`, as another program may behind quennet's back: a
// folder already there is first moved to `moved_to`, or removed where that
// is empty. A new folder is never the old one again; a link is a symbolic
// link to the folder `target` (under Wine, one of the host's). False where
// it cannot, with the reason in `why`: a failure of the test, unless the
// system merely gives the test no link (native-*.cpp).
bool PutInPlace(const std::u16string& path, StandIn stand_in, std::string& why,
                const std::u16string& target = {}, const std::u16string& moved_to = {});

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

struct RunOptions {
  // Locale variables for the child; the parent's own are not passed on.
  std::vector<std::string> environment = {"LC_ALL=C.UTF-8"};
  int max_open_files = 0;         // 0: inherited
  int inherited_files = 0;        // POSIX: descriptors left open for it, beside the standard three
  std::u16string working_folder;  // empty: the test's own
  bool as_nobody = false;         // POSIX: run as the user nobody (the tests run as root)
  std::string output_file;        // POSIX: standard output goes there, not to `out`
  std::string error_file;         // POSIX: standard error goes there, not to `err`
  std::string input_file;         // POSIX: standard input comes from there
  bool output_to_closed_pipe = false;  // POSIX: standard output is a pipe nobody reads
  int closed_stream = -1;              // POSIX: this standard stream (0 to 2) is not open at all
  int processors = 0;                  // POSIX: run on this many of the processors only; 0: on all
  long max_address_space_kib = 0;      // POSIX: the child's RLIMIT_AS; 0: inherited
};

// Runs the built quennet with `arguments` and waits for it.
RunResult RunQuennet(const std::vector<std::u16string>& arguments,
                     const RunOptions& options = RunOptions());

// Runs `quennet -n folder`, then `quennet folder`, and returns the second
// run. The preview must leave the tree below `folder` as it was, and print
// the real run's lines, errors and status, with its own closing line.
RunResult RunPreviewThenReal(const std::u16string& folder,
                             const RunOptions& options = RunOptions());

// Runs `quennet -n --undo record`, then `quennet --undo record`, and
// returns the second run: the preview must leave the tree below `folder` as
// it was and predict the undo's lines, errors and status.
RunResult UndoPreviewThenReal(const std::u16string& record, const std::u16string& folder,
                              const RunOptions& options = RunOptions());

// Writes `bytes` to the file `path`.
void WriteFile(const std::u16string& path, const std::string& bytes);
// The bytes of the file at `path`; none where it cannot be read.
std::string ReadBytes(const std::u16string& path);

// POSIX: in a child just forked, runs the built quennet on `folder` in the
// C.UTF-8 locale, `environment` besides, with the standard streams it has;
// never returns.
[[noreturn]] void ExecQuennet(const std::string& folder,
                              const std::vector<std::string>& environment = {},
                              const std::vector<std::string>& options = {});

// POSIX: empty where each of `locales` is installed; else the words for a
// test that needs them to skip with, naming each missing one and the
// localedef line that makes it. .ci/run fails on any test that skips so.
std::string MissingLocales(std::initializer_list<const char*> locales);

// What quennet prints for `text` in the locale the tests run it in by default:
// UTF-8 on POSIX, the ANSI code page on Windows, lines ending as a text
// stream ends them.
std::string Shown(std::u16string_view text);

// `japanese` as shown where the locale can show all of it, else `english`:
// the choice quennet makes for its own texts.
std::string ShownText(std::u16string_view japanese, std::u16string_view english);

// The usage quennet shows after wrong arguments, in each language, with
// "\n" line ends: spelled out once here, byte for byte, for each test that
// runs quennet on a wrong command line.
extern const std::u16string_view kUsageJapanese;
extern const std::u16string_view kUsageEnglish;

// The line, with its end, that follows the closing line where `count`
// folders were refused: by a run, or by an undo; listed in the record too
// where one is kept.
std::string RefusedCountLine(long long count, bool in_record = false, bool undo = false);

// `err` without its last line where that says where the record was kept
// (standard output was no file), that record's path then in `kept`.
std::string WithoutKeptRecordLine(const std::string& err, std::string* kept = nullptr);

// The id the system gives the folder at `path` (its inode number, its file
// index), in decimal as a record writes it; empty where it cannot be read.
std::string FolderIdText(const std::u16string& path);

// True when the tests run under Wine rather than Windows.
bool RunningUnderWine();

// Windows: the quennet exe under test, as a path Windows takes.
std::wstring ExePath();

// `lines` in sorted order, for comparing where the system's order differs.
std::vector<std::string> Sorted(std::vector<std::string> lines);

// Lines of `text` with line ends removed ("\n", or "\r\n" on Windows).
std::vector<std::string> Lines(const std::string& text);

}  // namespace quennet::testing

#endif  // QUENNET_TEST_UTIL_H_
