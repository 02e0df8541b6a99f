// Every text quennet shows a person, each in Japanese and in English, the
// choice between the two, and the test for a line of quennet's own on
// standard error. No other file holds words.
#ifndef QUENNET_CORE_MESSAGES_H_
#define QUENNET_CORE_MESSAGES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "status.h"

namespace quennet {

struct Words {
  std::u16string_view japanese;
  std::u16string_view english;
};

// The texts that are written as they stand, or with a path, a word or a
// reason after them. ErrorLineOf tells which of them make a line of standard
// error, whole or with the rest after them.
enum class Message {
  // What failed, and then what and why.
  kCannotRename,
  kCannotWalk,
  kTakenAsLeaf,
  kCannotWrite,
  kCannotUndo,
  // What is wrong with the command line; the usage follows.
  kNoRecordAfterUndo,
  kDoesNotGoWithUndo,
  kDoesNotGoWithUndoKept,
  kEmptyRecordName,
  kEmptyFolderName,
  kTakesNoOtherArguments,
  kUnknownOption,
  kNoFolderGiven,
  kNoNameAfterIgnore,
  kNoFileAfterRecord,
  kNotAFolderName,
  kNoNumberAfterUndoKept,
  kGivenOnce,
  kRecordNotStandardOutput,
  kEmptyIgnoredName,
  // How a run ended early.
  kInterrupted,
  kTooFewDescriptors,
  kCannotSetLocale,  // not an end, though said at the start
  kOutOfMemoryInWalk,
  kOutOfMemoryInRenames,
  kFolderLost,
  kReservationLeft,
  kDriverLosesRenamed,
  kCannotMakeRecord,
  kCannotWriteRecord,
  kRecordStays,
  kCannotKeepRecord,
  kNoRecordNoRename,
  kCannotNoteRecord,
  kRecordKept,
  kOldRecordsRemoved,
  kRefusedCount,
  kNotRestoredCount,
  kNoSuchKeptRecord,
  kNewerKeptUnreadable,
  kCannotListKept,
  kAlreadyBack,
  kLastLineCut,
  kUndoWhereTheRunStarted,
  // Reasons and words that are no line of standard error of their own.
  kNotOurLine,
  kRecordOfUndo,
  kRecordOfPreview,
  kNotARecord,
  kNoSuchEncoding,
  kStartFolderGone,
  kNoRecordsKept,
  kPressEnterToClose,
  kNoStateFolder,
  // The usage's lines: its title, and the start of each form of the
  // command line.
  kUsageTitle,
  kUsageLine,
  // What the usage and the help call the words after the options.
  kFolderWord,
  kNameWord,
  kFileWord,
  kRecordWord,
  kNumberWord,
  // What the help says of each option, a line each, after its names.
  kHelpDryRun,
  kHelpUndo,
  kHelpKept,
  kHelpUndoKept,
  kHelpRecord,
  kHelpWindowsNames,
  kHelpIgnore,
  kHelpHelp,
  kHelpVersion,
  kHelpEnd,
  // The help's paragraphs before the options and after them.
  kHelpAbout,
  kHelpStatuses,
  kCount,
};

// What the texts are chosen by: facts of the user's system, which the
// application takes from the seam and hands over once, before any text is
// made. Until then every text is Japanese, and a system error only its
// number.
struct Audience {
  bool (*reads_japanese)() = nullptr;                  // the user asks for Japanese
  bool (*can_show)(std::u16string_view) = nullptr;     // the locale's encoding shows all of it
  std::u16string (*system_error)(int code) = nullptr;  // the system's words for its error
};
void SetAudience(const Audience& audience);

// `japanese` unless the user's language is another one or the locale's
// encoding cannot show all of it; `english` then. A copy, as the words are
// often made for the call; lasting words are chosen in place.
std::u16string Localized(std::u16string_view japanese, std::u16string_view english);
std::u16string_view Localized(const Words& words);

// The Localized words of `message`.
std::u16string_view Say(Message message);

// The words for `error`: quennet's own for a Refusal, else the system's.
std::u16string DescribeError(const std::error_code& error);

// The closing line of `action` in `mode`, with its line end.
std::u16string ClosingLine(Action action, Mode mode, long long count);

// The action and mode whose closing line `line` (without its end) is, if it
// is one, in either language.
bool IsClosingLine(std::u16string_view line, Action& action, Mode& mode);

// The line for output that failed after `count` renames of `action` in `mode`,
// `lost` of them without their lines, after Message::kCannotWrite.
std::u16string LostLinesText(const std::error_code& error, Action action, Mode mode,
                             long long count, long long lost);

// What follows the walk error of a folder given alone whose name, `word`,
// is one of quennet's options: it was likely meant as one.
std::u16string LoneOptionText(std::u16string_view word);

// What follows Message::kRecordKept: where the record of a job is, and the
// command that takes it back, quoted to be pasted into any folder: quennet
// by `program` where it is not empty, else by its name; by --undo-kept 1
// where the path cannot be shown as it is.
std::u16string RecordKeptText(std::u16string_view path, std::u16string_view program);

// Why the exact record could not be written to the end, and the count the
// closing line would have given: every rename made has its line there, as
// each was put on the device before its rename began.
std::u16string RecordFailedText(const std::error_code& error, Action action, Mode mode,
                                long long count);

// Why the exact record could not be written before its first rename, and
// that it was removed, as it named none.
std::u16string RecordRemovedText(const std::error_code& error);

// What follows LostLinesText: where the output was a pipe, that lines
// written before may not have been read either; and where `record` is not
// empty, that the record there has every line.
std::u16string LostLinesNote(bool pipe, std::u16string_view record);

// The line, with its end, that tells after the closing line how many
// folders `action` refused, listed above and, `in_record`, in the record.
std::u16string RefusedCountLine(Action action, long long count, bool in_record);

// What follows Message::kNoRecordNoRename: where the record cannot be
// kept, or `why` not, and that --record keeps it elsewhere.
std::u16string NoRecordText(std::u16string_view why);

// What follows Message::kOldRecordsRemoved: how many records older than
// `days` were removed from `folder`.
std::u16string OldRecordsText(std::size_t count, int days, std::u16string_view folder);

// What a kept record says of its job: a run's or an undo's (`action`); its
// `number` among the kept runs (1 the newest), the local `time` of the job,
// its `renames`, where (`started_in`, `folders`, or an undo's `undo_of`),
// whether undos have taken it back and how many they restored, its `path`.
struct KeptRecordFacts {
  std::size_t number = 0;
  std::u16string time;
  Action action = Action::kRun;
  std::size_t renames = 0;
  std::u16string started_in;
  std::vector<std::u16string> folders;
  std::u16string undo_of;
  std::size_t place = 0;  // among everything named like a kept record, the oldest 0
  bool undone = false;
  std::size_t restored = 0;  // by the undos of it
  std::u16string path;
};
// A kept run in the list of them, with its line ends; `count` is how many
// the list holds, to align the numbers by.
std::u16string KeptRecordText(const KeptRecordFacts& facts, std::size_t count);

// What is named like a kept record in the state folder but is none, and
// why: listed after the kept runs, with no number.
struct NotAKeptRecord {
  enum Reason { kRecord, kFolder, kNotAFile, kEmpty, kForeign, kUnreadable };
  std::u16string path;
  Reason reason = kRecord;
  std::error_code error;  // for kUnreadable
  std::size_t place = 0;  // as KeptRecordFacts's
};
// Their lines, after one that says what they are, with the line ends; none
// where `others` is empty.
std::u16string NotKeptRecordsText(const std::vector<NotAKeptRecord>& others);

// What follows a record's line that quennet does not write: the encoding it
// was read in, and how to choose another.
std::u16string ReadAsText(std::u16string_view encoding);

// Where in a record a problem lies: its line, counted from 1.
std::u16string RecordLineText(std::size_t line);

// The progress line's texts.
std::u16string WalkProgressText(std::size_t folders, std::size_t leaves);
std::u16string RenameProgressText(Mode mode, long long done, long long total);

// True for a line (without its end) that quennet writes on standard error,
// in either language: a record kept with 2>&1 holds them among the renames.
bool IsOwnErrorLine(std::u16string_view line);

// The Words of each message, for the tests to try each of them.
const Words& WordsOf(Message message);

// Whether `message` begins a line on standard error, stands as one whole,
// or is neither.
enum class ErrorLine { kNone, kStarts, kWhole };
ErrorLine ErrorLineOf(Message message);

}  // namespace quennet

#endif  // QUENNET_CORE_MESSAGES_H_
