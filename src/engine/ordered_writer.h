// The writer of a window's outcomes: each rename's line on standard output
// in list order, each refusal on standard error, and in the record which of
// its lines, written ahead of their renames, were made.
#ifndef QUENNET_ENGINE_ORDERED_WRITER_H_
#define QUENNET_ENGINE_ORDERED_WRITER_H_

#include <atomic>
#include <cstddef>
#include <string>
#include <system_error>
#include <vector>

#include "leaf.h"
#include "progress.h"
#include "rename.h"
#include "status.h"

namespace quennet {

class RecordFile;

// What became of one candidate, kept until its line is written.
struct Outcome {
  enum class Kind : unsigned char {
    kSkipped,
    kRenamed,
    kRefused,
    kLost,  // under neither name after its rename: no rename may follow
  };
  Kind kind = Kind::kSkipped;
  std::u16string line;          // for a rename
  std::error_code error;        // for a refusal
  std::error_code left_behind;  // why the folder that held its new name stays
  std::atomic<bool> done{false};
};

// How many settled renames the writer waits for before it says so in the
// record: a kill then leaves at most this many and those in flight for the
// disk to tell, at a write for every so many renames.
constexpr std::size_t kDoneEvery = 64;

// Writes the outcomes of a window in list order, each as soon as it and
// every one before it are done, and keeps the progress line: on worker 0
// alone, the one thread that writes. The record holds each rename's line
// already; here it learns which were made: each refusal after its line, and
// a done line for every kDoneEvery renames settled.
class OrderedWriter {
 public:
  // Writes the outcomes of `list`'s renames in `mode` to standard output,
  // and what became of them to `record` where there is one, counting them
  // in `tally`; sets `given_up` where no rename may follow.
  OrderedWriter(const LeafFolderList& list, Mode mode, RecordFile* record, Progress* progress,
                RenameTally& tally, std::atomic<bool>& given_up)
      : record_(record),
        list_(list),
        mode_(mode),
        progress_(progress),
        tally_(tally),
        given_up_(given_up),
        total_(static_cast<long long>(list.size())) {}

  void StartWindow(const Outcome* outcomes, std::size_t begin, std::size_t end) {
    outcomes_ = outcomes;
    begin_ = begin;
    end_ = end;
    next_ = begin;
  }

  // How far WriteDone writes: while the window's renames go on, up to the
  // first outcome still pending; once they are over, to the window's end,
  // taking what was never done because a worker stopped early for not done.
  enum class Upto { kFirstPending, kWindowEnd };

  // Writes the outcomes done, in list order, up to `upto`.
  void WriteDone(Upto upto);

  // The candidates from `begin` to `end`, whose lines are in the record and
  // whose renames never started: the record says so.
  void NeverStarted(std::size_t begin, std::size_t end);

  // Redraws the progress line, where it is shown and due.
  void ShowProgress();

 private:
  // Takes the outcome of the `index`-th candidate, `leaf`, to where it goes.
  void WriteOne(const Outcome& outcome, const LeafFolder& leaf, std::size_t index);

  // Whether the record is told now what was settled, or once kDoneEvery
  // more renames are.
  enum class Mark { kNow, kWhenDue };

  // Writes the lines of the renames done since the last time to standard
  // output, each line whole: a write that fails leaves none of its lines,
  // and stops the renames. Then tells the record which of its lines up to
  // `through` (the next outcome to write, unless given) were settled.
  void WriteLines(Mark mark, std::size_t through = 0);

  // Adds a line of standard error's to the exact record, whose reader passes
  // over it.
  void AddToRecord(const std::u16string& line);

 public:
  // Stops the renames for a record that failed.
  void Failed(std::error_code error) {
    if (!tally_.record_error) tally_.record_error = error;
    given_up_.store(true);
  }

 private:
  RecordFile* record_;
  std::vector<const std::u16string*> out_;  // standard output's lines not yet written
  std::vector<std::size_t> not_done_;       // rename lines settled as not made, since the last mark
  std::size_t marked_ = 0;                  // rename lines the record was last told are settled

  const LeafFolderList& list_;
  Mode mode_;
  Progress* progress_;
  RenameTally& tally_;
  std::atomic<bool>& given_up_;
  long long total_;
  long long settled_ = 0;  // renamed or refused
  const Outcome* outcomes_ = nullptr;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t next_ = 0;  // the next outcome to write, in list order
};

}  // namespace quennet

#endif  // QUENNET_ENGINE_ORDERED_WRITER_H_
