// The record's lines: how a rename is written, and how a saved record is
// decoded and taken apart again. No file is read here.
#ifndef QUENNET_CORE_RECORD_FORMAT_H_
#define QUENNET_CORE_RECORD_FORMAT_H_

#include <string>
#include <string_view>
#include <vector>

#include "leaf.h"
#include "status.h"

namespace quennet {

// The line of one rename: the path before, one space, the path after.
std::u16string RenameLine(const ParentFolder& parent, std::u16string_view from,
                          std::u16string_view to);

// The exact record, as --record keeps it: UTF-8 after a byte-order mark,
// its first line this one, then the lines of standard output with every
// name as it is. Where a unit is no character to show (a control, a lone
// half of a UTF-16 pair, on Linux U+DC80 + a byte that is no UTF-8) it
// stands as %uXXXX, and "%" itself as %25; the fold never makes a "%", so
// both names of a line still have one length.
extern const char16_t kExactHeader[];

// What the exact record says of the job that wrote it, in comment lines
// after its first: where it started, what it was given and when. An undo
// reads the record's relative paths against `started_in`.
struct RecordHeader {
  std::u16string started_in;            // absolute; empty where the system named none
  std::vector<std::u16string> folders;  // a run's folders, as given
  std::u16string undo_of;               // an undo's record, as given
  std::u16string time;                  // when the job started: UTC, ISO 8601
  std::u16string version;               // quennet's
  // Each rename's line is on the device before the rename starts, so a
  // line alone does not say that its rename was made: the done lines do.
  // Records of earlier versions wrote each line after its rename.
  bool lines_ahead = false;
};

// The comment lines of `header`, each with its line end; no rename line of
// the exact record begins with "#", so none is ever taken for one.
std::u16string HeaderLines(const RecordHeader& header);

// Takes `line` (without its end) into `header` where it is one of the lines
// HeaderLines writes; false for any other.
bool ReadHeaderLine(std::u16string_view line, RecordHeader& header);

// `path` in the exact record's form, and that form read back: false where
// `text` holds an escape that is none, or reads as a path that holds a unit
// no file name can hold (HoldsUnnameableUnit).
std::u16string ExactText(std::u16string_view path);
bool FromExactText(std::u16string_view text, std::u16string& path);

// The exact record's line of one rename; with `id`, where it is known, the
// folder's own, after a tab, which the exact form never holds otherwise.
std::u16string ExactRenameLine(const ParentFolder& parent, std::u16string_view from,
                               std::u16string_view to, const FolderId& id = {});

// Takes the id ExactRenameLine added off the end of `line`; 0 where it has
// none. False where the end is no id.
bool TakeLineId(std::u16string_view& line, std::uint64_t& id);

// The exact record's lines that settle its rename lines, each with its line
// end: every rename line up to the `through`-th (counted from 1 among the
// rename lines) had its rename made or not, and those not made are the ones
// a "not done" line names. Lines ahead of their renames need them; a
// record that ends before settling a line leaves the disk to tell.
std::u16string DoneLine(std::size_t through);
std::u16string NotDoneLine(const std::vector<std::size_t>& numbers);
// Reads a line that DoneLine or NotDoneLine wrote: false for any other.
bool ReadDoneLine(std::u16string_view line, std::size_t& through);
bool ReadNotDoneLine(std::u16string_view line, std::vector<std::size_t>& numbers);

// A rename line taken apart: the parent folder both paths lie in, and the
// leaf's name before and after, as printed.
struct RenameParts {
  std::u16string_view parent;
  std::u16string_view old_name;
  std::u16string_view new_name;
};

// What one line of a record (without its line end) is.
struct RecordLine {
  enum Kind {
    kPassedOver,  // blank, or a line quennet writes on standard error
    kClosing,     // `action` and `mode` say whose
    kRename,      // `parts` hold it
    kForeign,     // no line quennet writes
  } kind = kForeign;
  Action action = Action::kRun;
  Mode mode = Mode::kRename;
  RenameParts parts;
};
RecordLine ReadLine(std::u16string_view line);

// Splits `line` into an old and a new path in one parent folder, with leaf
// names of one length that the fold joins: false where it does not split
// so, or holds a unit no file name can hold. Both paths have one length, so only the middle space
// can split it.
bool SplitLine(std::u16string_view line, RenameParts& parts);

}  // namespace quennet

#endif  // QUENNET_CORE_RECORD_FORMAT_H_
