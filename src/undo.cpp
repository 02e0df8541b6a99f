#include "undo.h"

#include "platform.h"
#include "pool.h"
#include "record.h"
#include "refusal.h"
#include "run.h"

namespace quennet {

int Undo(const Request& request) {
  // Read whole before interrupts are watched: until then Ctrl+C ends a wait
  // for standard input, and nothing is renamed yet.
  std::string bytes;
  std::error_code error =
      request.record == u"-" ? ReadStandardInput(bytes) : ReadWholeFile(request.record, bytes);
  if (error) {
    ReportRecordProblem(request.record, {0, DescribeError(error)});
    return kUsage;
  }
  WatchInterrupts();
  // The folders of a record mostly lie where the undo starts.
  std::size_t workers = WorkersThatFit(UsefulThreads(u"."));
  if (workers == 0) {
    ReportTooFewDescriptors();
    return kIncomplete;
  }
  WorkerPool pool(workers);
  LeafFolderList list;
  RecordProblem problem;
  if (!ReadRecord(DecodeRecord(bytes), list, problem, &pool)) {
    ReportRecordProblem(request.record, problem);
    return kUsage;
  }
  std::string().swap(bytes);
  Progress progress = StartProgress();
  return RenameAndClose(list, request.mode, progress, pool, false, Closing::kRestored);
}

}  // namespace quennet
