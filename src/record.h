// The record: what quennet writes about each folder it renames or leaves
// alone, line by line, in words that stay safe to print; and the record read
// back, for an undo.
#ifndef QUENNET_RECORD_H_
#define QUENNET_RECORD_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include "quennet.h"

namespace quennet {

class WorkerPool;

// `path` as it may be printed: every character that could forge a line or
// drive the terminal becomes "?". Only the printing changes; the folders
// keep their real names.
std::u16string Printable(std::u16string_view path);

// What standard output shows of `name`: Printable, then the locale's
// encoding, as Write shows it.
std::u16string ShownName(std::u16string_view name);

std::u16string DecimalText(long long value);

// The line of one rename: the path before, one space, the path after.
std::u16string RenameLine(const ParentFolder& parent, std::u16string_view from,
                          std::u16string_view to);

// The closing line of each kind of run, with its line end.
enum class Closing { kChanged, kWouldChange, kRestored, kWouldRestore };
std::u16string ClosingLine(Closing kind, long long count);

// One line on standard error each.
// `more` follows the reason on the walk error's line.
void ReportWalkProblem(const WalkProblem& problem, std::u16string_view more = {});
void ReportRefusedRename(const std::u16string& from, const std::u16string& to,
                         const std::error_code& error);
// Output that failed after `count` renames of the kind `closing` counts,
// `lost` of them without their lines.
void ReportLostLines(const std::error_code& error, Closing closing, long long count,
                     long long lost);
void ReportInterrupted();
void ReportTooFewDescriptors();
// After memory ran out: in the renames, or before any.
void ReportOutOfMemory(bool renaming);

// A record that cannot be undone as a whole: `line` counts from 1, 0 for
// the record itself.
struct RecordProblem {
  std::size_t line = 0;
  std::u16string why;
};
void ReportRecordProblem(std::u16string_view record, const RecordProblem& problem);

// The bytes of a saved record as text: UTF-8 or UTF-16 after a byte-order
// mark, else the locale's encoding, as the run wrote it.
std::u16string DecodeRecord(std::string_view bytes);

// Appends to `list` one candidate for each rename line of `record`, from the
// last line to the first, that renames the folder back: from the path the
// line ends with to the one it begins with, each "?" resolved against the
// folders on disk. Relative paths are relative to the working folder. Lines
// that quennet writes on standard error are passed over. A line that cannot
// be undone now is a candidate all the same, refused with the reason. Any
// line quennet does not write, and the record of a preview or of an undo,
// leave `list` empty and say why in `problem`: false then. With `pool`, the
// folders are looked up on all its workers.
bool ReadRecord(std::u16string_view record, LeafFolderList& list, RecordProblem& problem,
                WorkerPool* pool = nullptr);

}  // namespace quennet

#endif  // QUENNET_RECORD_H_
