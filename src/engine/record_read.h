// A saved record read against the disk, for an undo: each line's folder
// found, "?" resolved, and a candidate that renames it back.
#ifndef QUENNET_ENGINE_RECORD_READ_H_
#define QUENNET_ENGINE_RECORD_READ_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "leaf.h"
#include "record_format.h"

namespace quennet {

class FileReader;
class WorkerPool;

// A record that cannot be undone as a whole: `line` counts from 1, 0 for
// the record itself.
struct RecordProblem {
  std::size_t line = 0;
  std::u16string why;
  bool foreign = false;  // a line quennet does not write
};

// What the lines of a record found on disk besides their candidates.
struct RecordCounts {
  std::size_t already_back = 0;      // folders under their old name already: no candidate
  std::size_t relative = 0;          // candidates whose path is relative
  std::size_t relative_missing = 0;  // of them, those whose folder is not there
  std::size_t cut_line = 0;          // the last line, cut short and passed over; 0: none
};

// The rename lines of a record, each read straight into the candidate that
// takes it back, and the parent folder each names: an undo holds every line
// at once, and each line becomes its candidate in its own place.
struct RecordRenames {
  // In the record's order, none with its folder yet: each named as the
  // line's new name, to get the line's old name back, with the id the run
  // wrote down for the folder, if any (on no device yet), and unsettled
  // where the record does not say whether its rename was made.
  LeafFolderList lines;
  std::vector<std::uint32_t> folder_of;  // each line's, into `folders`
  // Each parent path once, first named first; a relative one from the
  // folder the run started in, where the header names it. Let go once the
  // candidates of its lines hold it. A folder may be left with no lines,
  // all of them not done: then it is not looked for.
  std::deque<std::u16string> folders;
  bool from_start = false;  // some path is read from that folder
  bool exact = false;       // the exact record: it names each folder as it is
  RecordHeader header;      // what the exact record says of its run
  // The last line, where a write that was cut short (on a full disk, or by
  // a kill) left it unended or undecodable: passed over; 0: none.
  std::size_t cut_line = 0;
};

// Reads the rename lines of `record` into `renames`, without the disk: a
// line that a record written ahead of its renames settles as not made is
// left out, and one it does not settle is marked so. False
// for a line quennet does not write or a preview's or an undo's record, with
// why in `problem`. Text that holds no line of quennet's at all is no record.
bool ReadRenameLines(std::u16string_view record, RecordRenames& renames, RecordProblem& problem);
// The same for a record in UTF-8 that `reader` reads on from where `first`
// ends, `first` holding what was read of it after its mark: read `piece`
// bytes at a time and decoded a line at a time, so that a long record is
// never held whole. False, with why, where it cannot be read to its end.
bool ReadUtf8RenameLines(FileReader& reader, std::string first, RecordRenames& renames,
                         RecordProblem& problem, std::size_t piece = std::size_t{1} << 20);

// Appends to `list` the candidates of `renames`, as ReadRecord does, its
// lines made into them; false, with why in `problem`, where the folder the
// run started in is gone.
bool FindCandidates(RecordRenames& renames, LeafFolderList& list, RecordProblem& problem,
                    RecordCounts& counts, WorkerPool* pool = nullptr);

// Appends to `list` one candidate for each rename line of `record`, from the
// last line to the first, that renames the folder back: from the path the
// line ends with to the one it begins with, each "?" resolved against the
// folders on disk, the whole path at once: a "?" that fits several folders
// takes the one where the line's new name is. Relative paths are relative
// to the folder the run started in, where the record names it (false, and
// nothing read, where that folder is gone), else to the working folder. A line whose folder has its
// old name already, and not the new one, gets no candidate. Lines that quennet writes on standard
// error are passed over. A line that cannot be undone now is a candidate all the same, refused with
// the reason. Any line quennet does not write, and the record of a preview or of an undo, leave
// `list` empty and say why in `problem`: false then. With `pool`, the folders are looked up on all
// its workers.
bool ReadRecord(std::u16string_view record, LeafFolderList& list, RecordProblem& problem,
                RecordCounts& counts, WorkerPool* pool = nullptr);

}  // namespace quennet

#endif  // QUENNET_ENGINE_RECORD_READ_H_
