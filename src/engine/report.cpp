// The lines on standard error.
#include "report.h"

#include "console.h"
#include "text.h"

namespace quennet {

void ReportLine(Message message, std::u16string_view rest) {
  WriteStandardError(std::u16string(Say(message)) + std::u16string(rest) + u"\n");
}

int Print(std::u16string_view text) {
  std::error_code error = Write(Stream::kOut, text);
  if (!error) return kCompleted;
  ReportLine(Message::kCannotWrite, DescribeError(error));
  return kIncomplete;
}

std::u16string WalkProblemText(const WalkProblem& problem, PathForm form,
                               std::u16string_view more) {
  Message message = problem.outcome == WalkProblem::Outcome::kTakenAsLeaf ? Message::kTakenAsLeaf
                                                                          : Message::kCannotWalk;
  return std::u16string(Say(message)) + form(problem.path) + u": " + DescribeError(problem.error) +
         std::u16string(more) + u"\n";
}

std::u16string RefusedRenameText(const std::u16string& from, const std::u16string& to,
                                 const std::error_code& error, PathForm form) {
  return std::u16string(Say(Message::kCannotRename)) + form(from) + u" " + form(to) + u": " +
         DescribeError(error) + u"\n";
}

std::u16string FolderLostText(const std::u16string& from, const std::u16string& to, PathForm form) {
  return std::u16string(Say(Message::kFolderLost)) + form(from) + u" " + form(to) + u"\n";
}

std::u16string ReservationLeftText(const std::u16string& path, const std::error_code& why,
                                   PathForm form) {
  return std::u16string(Say(Message::kReservationLeft)) + form(path) + u": " + DescribeError(why) +
         u"\n";
}

void ReportWalkProblem(const WalkProblem& problem, std::u16string_view more) {
  WriteStandardError(WalkProblemText(problem, Printable, more));
}

void ReportRefusedRename(const std::u16string& from, const std::u16string& to,
                         const std::error_code& error) {
  WriteStandardError(RefusedRenameText(from, to, error, Printable));
}

void ReportRecordProblem(std::u16string_view record, std::size_t line, std::u16string_view why) {
  std::u16string where = line == 0 ? Printable(record) : RecordLineText(line);
  ReportLine(Message::kCannotUndo, where + u": " + std::u16string(why));
}

}  // namespace quennet
