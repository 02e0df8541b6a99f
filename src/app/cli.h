// The command line: the table of its options, and what its words ask for.
#ifndef QUENNET_APP_CLI_H_
#define QUENNET_APP_CLI_H_

#include <string>
#include <string_view>
#include <vector>

#include "messages.h"
#include "path.h"
#include "status.h"

namespace quennet {

struct Request {
  enum { kWrong, kHelp, kVersion, kListKept, kRun, kUndo } what = kWrong;
  Mode mode = Mode::kRename;
  std::vector<std::u16string> folders;  // for kRun, in the order given
  std::u16string record;                // for kUndo: a file, or "-" for standard input
  std::size_t kept = 0;        // for kUndo: else the kept record of this number, 1 the newest
  std::u16string problem;      // for kWrong: what is wrong, one line
  bool windows_names = false;  // for kRun: Windows' name rules on every file system
  std::vector<std::u16string> ignored;  // for kRun: names of folders the walk passes over
  std::u16string folder_note;           // for kRun: said after a walk error of the one folder
  std::u16string record_file;           // for kRun and kUndo: where to keep the exact record
};

// What the word after an option is.
enum class Operand {
  kNone,
  kFile,        // a file to make
  kRecord,      // a record to read, or "-" for standard input
  kFolderName,  // a folder's name, not a path
  kKeptNumber,  // the number of a kept run, as --kept lists them
  kFolders,     // not one word: every word after it is a folder, whatever it looks like
};

// Where an option may stand, a bit each.
enum Place : unsigned {
  kInRun = 1,      // among a run's folders
  kInUndo = 2,     // in an undo
  kNamesUndo = 4,  // the undo itself: its word names what to take back
  kAlone = 8,      // as the one word of the command line, to print and change nothing
};

// How often an option may stand in one command line.
enum class Times {
  kOnce,  // a second one is refused
  kAny,   // one more changes nothing
  kEach,  // each one adds to what it sets
};

// Sets the field of `request` that an option fills, from the word after it
// (empty for an option that takes none), read in `style`; false, with
// `request` made the wrong one, where the word cannot be taken.
using Take = bool (*)(const std::u16string& word, PathStyle style, Request& request);

// One row of the table of options. The help, the usage, the words that
// stand alone and the shells' completion are all made from the table.
struct Option {
  std::u16string_view name;        // "--dry-run"
  std::u16string_view short_name;  // "-n", or empty
  Operand operand;
  Message operand_words;  // what the usage and the help call the word after it
  Message missing;        // the problem where that word is missing
  Take take;              // the field it sets; none for Operand::kFolders
  unsigned places;        // Place bits
  Times times;
  Message help;         // what the help says of it, a line each
  Message not_with_it;  // for kNamesUndo: the problem with a word that does not go with it
};

// Where an Option has no such text.
inline constexpr Message kNoText = Message::kCount;

// The options, in the order the help lists them.
const std::vector<Option>& Options();

// The option of `word`, by its name or short form; null for none.
const Option* FindOption(std::u16string_view word);

// `arguments` are the command line's words after the program's name, read
// by the conventions of the system whose paths have `style`: "/?" asks for
// help on Windows, and "\\" separates there too.
Request ParseArguments(const std::vector<std::u16string>& arguments,
                       PathStyle style = kNativeStyle);

// The usage, for wrong arguments, and the help, which begins with it.
std::u16string UsageText();
std::u16string HelpText();

}  // namespace quennet

#endif  // QUENNET_APP_CLI_H_
