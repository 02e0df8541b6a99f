// The record's lines: how a rename is written, and how a saved record is
// decoded and taken apart again. No file is read here.
#ifndef QUENNET_CORE_RECORD_FORMAT_H_
#define QUENNET_CORE_RECORD_FORMAT_H_

#include <string>
#include <string_view>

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

// `path` in the exact record's form, and that form read back: false where
// `text` holds an escape that is none.
std::u16string ExactText(std::u16string_view path);
bool FromExactText(std::u16string_view text, std::u16string& path);

// The exact record's line of one rename.
std::u16string ExactRenameLine(const ParentFolder& parent, std::u16string_view from,
                               std::u16string_view to);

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
// so. Both paths have one length, so only the middle space can split it.
bool SplitLine(std::u16string_view line, RenameParts& parts);

}  // namespace quennet

#endif  // QUENNET_CORE_RECORD_FORMAT_H_
