// Writing a window's outcomes: standard output's lines in list order, the
// refusals, and the record's word on which of its lines were made.
#include "ordered_writer.h"

#include "console.h"
#include "messages.h"
#include "path.h"
#include "record_file.h"
#include "record_format.h"
#include "report.h"
#include "text.h"

namespace quennet {

void OrderedWriter::WriteDone(Upto upto) {
  for (; next_ < end_; ++next_) {
    const Outcome& outcome = outcomes_[next_ - begin_];
    if (!outcome.done.load(std::memory_order_acquire)) {
      if (upto == Upto::kFirstPending) break;
      not_done_.push_back(next_ + 1);
      continue;
    }
    WriteOne(outcome, list_[next_], next_);
  }
  WriteLines(upto == Upto::kWindowEnd ? Mark::kNow : Mark::kWhenDue);
}

void OrderedWriter::NeverStarted(std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) not_done_.push_back(i + 1);
  if (end > begin) WriteLines(Mark::kNow, end);
}

void OrderedWriter::ShowProgress() {
  if (!progress_ || !ProgressDue(*progress_)) return;
  DrawProgress(*progress_, RenameProgressText(mode_, settled_, total_));
}

void OrderedWriter::WriteOne(const Outcome& outcome, const LeafFolder& leaf, std::size_t index) {
  // The lines before a line of standard error's go first, so that a
  // terminal that shows both shows them in order.
  if (outcome.kind == Outcome::Kind::kLost || outcome.kind == Outcome::Kind::kRefused) {
    WriteLines(Mark::kWhenDue);
  }
  if (outcome.kind != Outcome::Kind::kRenamed) not_done_.push_back(index + 1);
  if (outcome.kind == Outcome::Kind::kLost) {
    if (progress_) ClearProgress(*progress_);
    std::u16string from = PathOf(*leaf.parent, leaf.name());
    std::u16string to = PathOf(*leaf.parent, leaf.new_name());
    WriteStandardError(FolderLostText(from, to, Printable));
    AddToRecord(FolderLostText(from, to, ExactText));
    ++tally_.refused;
    ++settled_;
    return;
  }
  if (outcome.kind == Outcome::Kind::kRefused && !tally_.output_error) {
    if (progress_) ClearProgress(*progress_);
    std::u16string from = PathOf(*leaf.parent, leaf.name());
    std::u16string to = PathOf(*leaf.parent, leaf.new_name());
    ReportRefusedRename(from, to, outcome.error);
    // The record tells what was refused too, once the screen has scrolled.
    AddToRecord(RefusedRenameText(from, to, outcome.error, ExactText));
    ++tally_.refused;
    if (outcome.left_behind) {
      WriteStandardError(ReservationLeftText(to, outcome.left_behind, Printable));
      AddToRecord(ReservationLeftText(to, outcome.left_behind, ExactText));
    }
  }
  // A refusal is settled too, so that the count on the progress line
  // reaches its total.
  if (outcome.kind != Outcome::Kind::kSkipped) ++settled_;
  if (outcome.kind != Outcome::Kind::kRenamed) return;
  ++tally_.changed;
  out_.push_back(&outcome.line);
}

void OrderedWriter::WriteLines(Mark mark, std::size_t through) {
  for (const std::u16string* line : out_) {
    if (!tally_.output_error && (tally_.output_error = Write(Stream::kOut, *line))) {
      given_up_.store(true);
    }
    if (tally_.output_error) ++tally_.unrecorded;
  }
  out_.clear();
  if (!record_ || tally_.record_error) return;
  if (through == 0) through = next_;
  if (through <= marked_ || (mark == Mark::kWhenDue && through - marked_ < kDoneEvery)) {
    if (mark == Mark::kNow) {
      if (std::error_code error = record_->Write()) Failed(error);
    }
    return;
  }
  if (!not_done_.empty()) record_->Add(NotDoneLine(not_done_));
  not_done_.clear();
  record_->Add(DoneLine(through));
  marked_ = through;
  // The renames already made have their lines in the record: a failure
  // here leaves the disk to tell which were made, and the next window,
  // whose lines it stops too, never starts.
  if (std::error_code error = record_->Write()) Failed(error);
}

void OrderedWriter::AddToRecord(const std::u16string& line) {
  if (record_ && !tally_.record_error) record_->Add(line);
}

}  // namespace quennet
