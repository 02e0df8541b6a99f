// The set-up, the renames and the closing line of a run or an undo.
#include "finish.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <unordered_set>

#include "budget.h"
#include "console.h"
#include "fs.h"
#include "out_of_memory.h"
#include "messages.h"
#include "interrupts.h"
#include "record_file.h"
#include "rename.h"
#include "report.h"
#include "text.h"

namespace quennet {

Job::Job() = default;

Job::~Job() {
  ForgetInterruptStop(stop);
  ForgetMemoryStop(stop);
}

bool StartJob(const std::vector<std::u16string>& folders, Workers workers, Job& job) {
  WatchInterrupts(job.stop);
  StopWhenMemoryRunsOut(job.stop);
  ThreadGuess guess = GuessThreads(folders);
  bool walk = workers == Workers::kForWalk;
  std::size_t count = WorkersThatFit(walk ? guess.walk : guess.first);
  if (count == 0) {
    ReportLine(Message::kTooFewDescriptors);
    return false;
  }
  job.pool = std::make_unique<WorkerPool>(count, walk ? WorkersThatFit(guess.most) : 0);
  return true;
}

namespace {

// The first folder of `list` that lies on a file system whose driver loses
// what a renamed folder holds, or null: looked at once for each given
// folder, and for a record's folders once for each device they lie on.
const ParentFolder* OnDriverThatLoses(const LeafFolderList& list, Volumes& volumes) {
  std::unordered_set<const void*> tops;
  std::unordered_set<std::uint64_t> devices;
  for (const LeafFolder& leaf : list) {
    const ParentFolder& parent = *leaf.parent;
    FolderRef folder = parent.top;
    if (folder) {
      if (!tops.insert(folder.get()).second) continue;
    } else {
      // A folder the record could not find is renamed in nowhere.
      if (parent.refusal || !parent.id.known || !devices.insert(parent.id.device).second) continue;
      Found found;
      std::error_code error;
      folder = OpenParent(parent, found, error);
    }
    if (folder && volumes.FactsOf(folder).loses_renamed) return &parent;
  }
  return nullptr;
}

// The name of a record kept for a terminal: the run's local time, to the
// millisecond, so that the names sort as the runs came; `take` counts the
// tries at one time.
std::u16string KeptRecordName(std::chrono::system_clock::time_point now, int take) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
  char text[64] = "1970-01-01_00-00-00";
  if (const std::tm* local = std::localtime(&seconds)) {
    std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", local);
  }
  std::string name = text;
  std::snprintf(text, sizeof text, ".%03d", static_cast<int>(millis.count()));
  name += text;
  if (take > 1) name += "_" + std::to_string(take);
  name += ".txt";
  return std::u16string(name.begin(), name.end());
}

// Whether `name` is one KeptRecordName gives.
bool IsKeptRecordName(std::u16string_view name) {
  constexpr std::u16string_view kForm = u"0000-00-00_00-00-00.000";
  if (name.size() < kForm.size() + 4 || name.substr(name.size() - 4) != u".txt") return false;
  for (std::size_t i = 0; i < name.size() - 4; ++i) {
    bool digit = name[i] >= u'0' && name[i] <= u'9';
    if (i >= kForm.size()) {
      if (!(digit || (i == kForm.size() && name[i] == u'_'))) return false;
    } else if (kForm[i] == u'0' ? !digit : name[i] != kForm[i]) {
      return false;
    }
  }
  return true;
}

// Lets go of the oldest records kept in `folder`, so that with one more
// there are at most kKeptRecords.
void LetGoOfOldRecords(const std::u16string& folder) {
  constexpr std::size_t kKeptRecords = 50;
  FolderListing listing;
  std::error_code error;
  if (ListFolder(nullptr, folder, Keep::kOpen, Identify::kIfParent, listing, error) !=
      ListResult::kListed) {
    return;
  }
  std::vector<std::u16string> names;
  if (ListAllNames(listing.handle, names)) return;
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const std::u16string& name) { return !IsKeptRecordName(name); }),
              names.end());
  std::sort(names.begin(), names.end());
  for (std::size_t i = 0; i + kKeptRecords <= names.size(); ++i) {
    RemoveFile(Joined(folder, names[i]));
  }
}

}  // namespace

KeptRecord::KeptRecord() = default;
KeptRecord::~KeptRecord() = default;

bool MakeNamedRecord(const std::u16string& path, KeptRecord& record) {
  std::error_code error;
  record.file = RecordFile::Create(path, error);
  if (record.file) return true;
  ReportLine(Message::kCannotMakeRecord, Printable(path) + u": " + DescribeError(error));
  return false;
}

void KeepRecordForTerminal(KeptRecord& record) {
  std::u16string folder = UserStateFolder();
  std::error_code error = folder.empty() ? NoSuchFolder() : MakeFolders(folder);
  if (!error) {
    LetGoOfOldRecords(folder);
    auto now = std::chrono::system_clock::now();
    for (int take = 1; take <= 100; ++take) {
      record.file = RecordFile::Create(Joined(folder, KeptRecordName(now, take)), error);
      if (record.file || error != AlreadyExists()) break;
    }
  }
  if (!record.file) {
    ReportLine(Message::kCannotKeepRecord, folder.empty()
                                               ? std::u16string(Say(Message::kNoStateFolder))
                                               : Printable(folder) + u": " + DescribeError(error));
    return;
  }
  record.for_terminal = true;
}

int FinishJob(const LeafFolderList& list, Job& job) {
  const Action action = job.action;
  const Mode mode = job.mode;
  Progress& progress = job.progress;
  bool incomplete = job.incomplete;
  RecordFile* file = job.record.file.get();
  RenameOptions& options = job.renames;
  options.record = file;
  options.stop = &job.stop;
  options.volumes = &job.volumes;
  // A stopped walk saw only part of the tree: nothing is renamed.
  bool renaming = !job.stop.stopped();
  RenameTally tally;
  // Nor where standard output is closed: every rename would go unrecorded.
  if (renaming && list.size() > 0) {
    tally.output_error = CheckOutput();
    renaming = !tally.output_error;
  }
  if (renaming) {
    if (const ParentFolder* folder = OnDriverThatLoses(list, job.volumes)) {
      ReportLine(Message::kDriverLosesRenamed, Printable(PathOf(*folder)));
      incomplete = true;
      renaming = false;
    }
  }
  if (renaming) {
    // Should memory give out for good from here, the last words say that
    // renames were made.
    KeepLastWords(std::u16string(Say(Message::kOutOfMemoryInRenames)) + u"\n");
    tally = RenameLeaves(list, mode, progress.shows_renames ? &progress : nullptr, job.pool.get(),
                         {}, options);
  }
  ClearProgress(progress);
  incomplete = incomplete || tally.refused;

  std::error_code output_error = tally.output_error;
  if (!output_error) output_error = Write(Stream::kOut, ClosingLine(action, mode, tally.changed));
  if (output_error) {
    ReportLostLines(output_error, action, mode, tally.changed, tally.unrecorded);
    incomplete = true;
  }
  if (file) {
    std::error_code& error = tally.record_error;
    if (!error) {
      file->Add(ClosingLine(action, mode, tally.changed));
      error = file->Sync();
    }
    if (error) {
      ReportLine(Message::kCannotWriteRecord,
                 Printable(file->path()) + u": " +
                     LostLinesText(error, action, mode, tally.changed, tally.unrecorded_in_file));
      incomplete = true;
    }
  }
  if (MemoryRanOut()) {
    ReportLine(renaming ? Message::kOutOfMemoryInRenames : Message::kOutOfMemoryInWalk);
    incomplete = true;
  }
  bool interrupted = Interrupted();
  if (interrupted) ReportLine(Message::kInterrupted);
  // The last line says where the record of a run on a terminal is; one that
  // renamed nothing keeps none.
  if (file && job.record.for_terminal) {
    std::u16string path = file->path();
    job.record.file.reset();
    if (tally.changed == 0) {
      RemoveFile(path);
    } else {
      ReportLine(Message::kRecordKept, RecordKeptText(path));
    }
  }
  if (interrupted) return EndInterrupted();
  return incomplete ? kIncomplete : kCompleted;
}

}  // namespace quennet
