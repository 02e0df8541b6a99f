// The rename loop: one leaf's rename, the folders of a window shared out
// among the workers, a preview's names made, a folder's names kept across
// its windows where renames mind letter case, and each window's lines put
// in the record before its renames; ordered_writer.cpp writes what became
// of them.
#include "rename.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "console.h"
#include "fs.h"
#include "messages.h"
#include "names.h"
#include "ordered_writer.h"
#include "pool.h"
#include "record_file.h"
#include "record_format.h"
#include "refusal.h"
#include "report.h"
#include "text.h"

namespace quennet {

namespace {

// The new names a preview gave in one folder, each by its key as the folder
// compares names, so that one taken in another letter case is told too.
using NameSet = std::unordered_map<std::u16string, std::u16string>;

// The candidates of one window that lie in one folder, in list order. One
// worker renames them all, so that among names that fold alike the first
// still wins, as the system's own rules for the folder see it.
struct FolderTask {
  const ParentFolder* folder;
  std::vector<std::size_t> leaves;
  NameSet* made;  // in a preview
};

class KeptNames;

struct Renaming {
  const LeafFolderList& list;
  Mode mode;
  const BeforeRename& before_rename;
  Action action;                               // an undo's new names stood side by side before
  bool windows_names;                          // keep Windows' rules for names on every file system
  const std::vector<std::u16string>& ignored;  // no new name may be one of these
  RecordFile* record;                          // the exact record, or null
  const StopToken* job_stop;                   // the job's: an interrupt, memory running out
  Volumes& volumes;                            // what is known of the folders' file systems
  KeptNames& kept_names;                       // the folders' names where renames mind letter case
  std::atomic<bool> given_up{false};           // a line could not be written, or a folder was lost
};

// No rename starts once the job is stopped, or once a line or a folder was
// lost.
bool MayStart(const Renaming& renaming) {
  return !renaming.given_up.load(std::memory_order_relaxed) && !Stopped(renaming.job_stop);
}

// What stands at a leaf's name may be renamed as that leaf: a folder, and
// the one the walk listed where its id is known and the file system keeps
// ids.
LeafCheck IsWalkedLeaf(const LeafFolder& leaf, bool stable_ids) {
  return [&leaf, stable_ids](const Found& found) -> std::error_code {
    if (!found.folder || (stable_ids && leaf.id().known && !(found.id == leaf.id()))) {
      return MakeError(Refusal::kReplaced);
    }
    return {};
  };
}

// An undo's leaf whose record does not say whether the run renamed it: only
// the folder of the id the run wrote down, where the file system keeps ids
// from one run to the next, is the run's. A folder that was there under the
// new name before the run, or was put there since, is not.
LeafCheck IsTheRunsFolder(const LeafFolder& leaf) {
  return [&leaf](const Found& found) -> std::error_code {
    if (!found.folder || !(found.id == leaf.id())) return MakeError(Refusal::kNotTheRunsFolder);
    return {};
  };
}

// The names of a folder by the key Windows compares them by: where Windows
// will read them but the driver here tells letter case apart, and where a
// new name is taken, to tell whether in another letter case. Each name is
// found by its key in one look, as a folder may hold many thousands.
struct CaseKeys {
  // Names that differ only in letter case share a key.
  std::unordered_multimap<std::u16string, std::u16string> by_key;

  static std::u16string KeyOf(std::u16string_view name) {
    return NameKey(name, /*ignores_case=*/true);
  }
  // `key` is KeyOf(name).
  void Add(std::u16string name, std::u16string key) {
    auto [first, last] = by_key.equal_range(key);
    for (auto it = first; it != last; ++it) {
      if (it->second == name) return;
    }
    by_key.emplace_hint(first, std::move(key), std::move(name));
  }
  void Remove(std::u16string_view name) {
    auto [first, last] = by_key.equal_range(KeyOf(name));
    for (auto it = first; it != last; ++it) {
      if (it->second == name) {
        by_key.erase(it);
        return;
      }
    }
  }
  // What stands among the names for `name`, whose key is `key`: the very
  // name, else only names Windows would take for it, or nothing.
  enum class Among { kNothing, kItself, kTwin };
  Among Find(const std::u16string& name, const std::u16string& key) const {
    auto [first, last] = by_key.equal_range(key);
    if (first == last) return Among::kNothing;
    for (auto it = first; it != last; ++it) {
      if (it->second == name) return Among::kItself;
    }
    return Among::kTwin;
  }
};

// The names of the folders whose renames mind letter case, each folder
// listed once and kept up to date across all of its windows: a folder of
// many thousands of leaves is read once, not again for every window. A
// folder's names are let go after its last candidate, so that they never add
// up to a copy of the tree. Shared by the workers; a folder's names are used
// by the one worker renaming in it at a time, as a window's workers are done
// before the next window starts.
class KeptNames {
 public:
  // A folder's names as listed, and as its renames have changed them since.
  struct Kept {
    FolderId id;  // the folder's that was listed
    bool listed = false;
    CaseKeys names;
  };

  explicit KeptNames(const LeafFolderList& list) : list_(list) {}

  // The names kept for `folder`, or null where none are.
  Kept* Find(const ParentFolder* folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = kept_.find(folder);
    return it == kept_.end() ? nullptr : &it->second;
  }

  // The names kept for `folder`, made empty where none are; they stay where
  // they are until Done lets them go.
  Kept& Of(const ParentFolder* folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each folder's last candidate is found once a first folder's names are
    // kept: a job whose renames never mind letter case keeps nothing.
    if (last_in_.empty()) {
      for (std::size_t i = 0; i < list_.size(); ++i) last_in_[list_[i].parent.get()] = i;
    }
    return kept_[folder];
  }

  // Lets go of `folder`'s names where the candidate `leaf` is its last.
  void Done(const ParentFolder* folder, std::size_t leaf) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = kept_.find(folder);
    if (it == kept_.end()) return;
    auto last = last_in_.find(folder);
    if (last == last_in_.end() || last->second > leaf) return;
    kept_.erase(it);
    last_in_.erase(last);
  }

 private:
  const LeafFolderList& list_;
  std::mutex mutex_;
  std::unordered_map<const ParentFolder*, Kept> kept_;
  std::unordered_map<const ParentFolder*, std::size_t> last_in_;  // each folder's last candidate
};

// The folder a task's leaves lie in, opened at the first leaf that gets as
// far, and verified: the very folder the walk or the record found, on a file
// system whose facts are known. A preview on a share may take the walk's
// word for it instead, and open it only for a question the walk left.
class OpenedParent {
 public:
  // False, with the reason, where none of its leaves may be renamed.
  bool Open(const ParentFolder& parent, const Renaming& renaming, std::error_code& error) {
    if (!tried_) {
      tried_ = true;
      error_ = TryOpen(parent, renaming);
    }
    error = error_;
    return !error_;
  }

  // The folder opened, where a preview put its opening off until a question
  // needs it; false, with the reason, where it is not the folder listed.
  bool Opened(std::error_code& error) {
    if (!handle && !open_error_) open_error_ = OpenAndVerify(*folder_, *volumes_);
    error = open_error_;
    return !error;
  }

  // Lists the folder's names, where no window before listed them; false
  // where it cannot.
  bool ListNames() {
    if (!tried_listing_) {
      tried_listing_ = true;
      if (!Opened(listing_error_)) return false;
      if (!kept_) kept_ = &kept_names_->Of(folder_);
      if (!kept_->listed) {
        std::vector<std::u16string> all;
        listing_error_ = ListAllNames(handle, all);
        kept_->names = CaseKeys();
        kept_->listed = !listing_error_;
        kept_->id = id;
        if (kept_->listed) {
          kept_->names.by_key.reserve(all.size());
          // A folder holds each name once.
          for (std::u16string& name : all) {
            std::u16string key = CaseKeys::KeyOf(name);
            kept_->names.by_key.emplace(std::move(key), std::move(name));
          }
        }
      }
    }
    return !listing_error_;
  }

  // `names()` holds the folder's names now, kept up to date.
  bool listed() const { return kept_ && kept_->listed; }
  CaseKeys& names() { return kept_->names; }

  FolderRef handle;
  FolderId id;  // the folder's, read as it was opened
  FolderFacts facts;
  bool windows_names = false;  // the new names must keep Windows' rules
  bool check_case = false;     // and differ from every other in more than letter case
  FolderRights rights;         // a preview's, read at its first leaf or taken from the walk

 private:
  [[nodiscard]] std::error_code TryOpen(const ParentFolder& parent, const Renaming& renaming) {
    Volumes& volumes = renaming.volumes;
    folder_ = &parent;
    kept_names_ = &renaming.kept_names;
    volumes_ = &volumes;
    if (TakesTheWalksWord(parent, renaming)) {
      // Where each question is a round trip, a preview takes the rights the
      // walk read of the folder as it listed it, and the folder for that
      // one, and opens it only for a question the walk did not answer.
      id = parent.id;
      rights = *parent.rights;
      kept_ = kept_names_->Find(folder_);
      return {};
    }
    if (std::error_code error = OpenAndVerify(parent, volumes)) return error;
    if (facts.loses_renamed) return MakeError(Refusal::kLosesRenamed);
    windows_names = renaming.windows_names || facts.windows_names;
    // Only a preview, and a check the folder's own lookup would not make,
    // need to know how the folder compares names.
    if (renaming.mode == Mode::kPreview || windows_names) {
      facts.ignores_case = volumes.IgnoresCase(handle, id);
    }
    // Names a window before listed are kept up to date by this one's
    // renames too. Only a driver in user space gives the very folder a new
    // id; its names are then read again, in case it is another.
    kept_ = kept_names_->Find(folder_);
    if (kept_ && !(kept_->id == id)) kept_->listed = false;
    // Where the volume ignores case it refuses a twin itself, an undo's too.
    check_case = windows_names && !facts.ignores_case && renaming.action == Action::kRun;
    if (check_case && !ListNames()) return listing_error_;
    return {};
  }

  // Whether a preview may go on what the walk read of the folder, and of
  // the file system it lies on, with no question of its own: the walk read
  // its rights, each question is a round trip, and neither Windows' rules
  // nor a driver that loses what it renames asks for more.
  bool TakesTheWalksWord(const ParentFolder& parent, const Renaming& renaming) {
    if (renaming.mode != Mode::kPreview || !parent.rights || renaming.windows_names) return false;
    std::optional<FolderFacts> known = renaming.volumes.KnownFactsOf(parent.id);
    if (!known || !known->round_trips || known->windows_names || known->loses_renamed) return false;
    facts = *known;
    return true;
  }

  // Opens the folder and checks that it is the one the walk or the record
  // found, on a file system whose facts are then known.
  [[nodiscard]] std::error_code OpenAndVerify(const ParentFolder& parent, Volumes& volumes) {
    Found found;
    std::error_code error;
    handle = OpenParent(parent, found, error);
    if (error) return error;
    if (!handle || !found.folder) return MakeError(Refusal::kReplaced);
    id = found.id;
    facts = volumes.FactsOf(handle, id);
    // A file system in user space may give the folder a new id once the
    // kernel has forgotten it: there only a link or a file in its place
    // tells that it was replaced.
    if (!facts.in_user_space && !(found.id == parent.id)) return MakeError(Refusal::kReplaced);
    return {};
  }

  bool tried_ = false;
  std::error_code error_;
  std::error_code open_error_;  // why a put-off opening failed
  Volumes* volumes_ = nullptr;
  const ParentFolder* folder_ = nullptr;
  KeptNames* kept_names_ = nullptr;
  KeptNames::Kept* kept_ = nullptr;  // the folder's names, where any are kept
  bool tried_listing_ = false;
  std::error_code listing_error_;
};

// Where neither of a leaf's names is there as a folder after its rename:
// the driver lost it.
bool Lost(const FolderRef& parent, const LeafFolder& leaf) {
  Found found;
  for (const std::u16string& name : {leaf.new_name(), std::u16string(leaf.name())}) {
    if (!LookAt(parent, name, found) && found.folder) return false;
  }
  return true;
}

// A new name refused as taken, told apart: Refusal::kCaseTwin where what is
// there, or what the preview gave already, differs from it only in letter
// case, whoever refused it; AlreadyExists() where it is the very name.
[[nodiscard]] std::error_code TakenWhy(const Renaming& renaming, OpenedParent& parent,
                                       const std::u16string& name, const NameSet* made,
                                       const std::u16string& key) {
  if (made) {
    auto given = made->find(key);
    if (given != made->end()) {
      return given->second == name ? AlreadyExists() : MakeError(Refusal::kCaseTwin);
    }
  }
  std::error_code error;
  if (!parent.Opened(error)) return error;
  // The kernel's own file systems that tell case apart refuse the very name
  // alone, and need no listing; a server's rule is its own.
  if (!parent.listed() && !parent.facts.in_user_space &&
      !renaming.volumes.IgnoresCase(parent.handle, parent.id)) {
    return AlreadyExists();
  }
  if (parent.ListNames() &&
      parent.names().Find(name, CaseKeys::KeyOf(name)) == CaseKeys::Among::kTwin) {
    return MakeError(Refusal::kCaseTwin);
  }
  return AlreadyExists();
}

// What a preview knows of a leaf's new name before it asks the system. A
// name it gave already is taken, as it would be by the real run's rename; a
// refused one is not. Where the check of letter case is quennet's own, the
// folder's names, kept as the preview's renames would leave them, tell
// either way; else the names it gave tell it taken, and the walk's listing
// of the folder taken or free where the folder compares names code unit by
// code unit: its own lookup would say the same, a round trip later. The new
// names of a walk's candidates are never the old names of others, so none
// of them was freed since.
NewNameKnown KnownOf(const LeafFolder& leaf, const OpenedParent& parent, const NameSet* made,
                     const std::u16string& key, CaseKeys::Among among) {
  if (parent.check_case) {
    return among == CaseKeys::Among::kItself ? NewNameKnown::kTaken : NewNameKnown::kFree;
  }
  if (made->count(key) > 0) return NewNameKnown::kTaken;
  if (parent.facts.ignores_case) return NewNameKnown::kNothing;
  switch (leaf.new_name_listed()) {
    case LeafFolder::Listed::kTaken:
      return NewNameKnown::kTaken;
    case LeafFolder::Listed::kFree:
      return NewNameKnown::kFree;
    case LeafFolder::Listed::kNotListed:
      break;
  }
  return NewNameKnown::kNothing;
}

// What a rename that failed left behind it.
struct Aftermath {
  bool lost = false;            // the folder is gone
  std::error_code left_behind;  // why the folder that held its new name stays
};

// Renames one leaf, or checks its rename in a preview, in its opened
// folder; `new_name` is the leaf's, made once for all the checks.
[[nodiscard]] std::error_code TryInOpenFolder(const Renaming& renaming, const LeafFolder& leaf,
                                              const std::u16string& new_name, OpenedParent& parent,
                                              NameSet* made, Aftermath& after) {
  if (renaming.before_rename) renaming.before_rename(leaf);
  // The new name as the folder compares names, or as Windows does where
  // the check is quennet's own.
  bool case_key = parent.facts.ignores_case || parent.check_case;
  std::u16string key;
  if (renaming.mode == Mode::kPreview || parent.check_case) {
    key = NameKey(new_name, case_key);
  }
  CaseKeys::Among among = CaseKeys::Among::kNothing;
  if (parent.check_case) {
    among = parent.names().Find(new_name, key);
    if (among == CaseKeys::Among::kTwin) return MakeError(Refusal::kCaseTwin);
  }
  LeafCheck check = IsWalkedLeaf(leaf, !parent.facts.in_user_space);
  if (leaf.unsettled()) {
    if (!parent.facts.lasting_ids || !leaf.id().known) return MakeError(Refusal::kUnsettled);
    check = IsTheRunsFolder(leaf);
  }
  std::error_code error;
  if (renaming.mode == Mode::kRename) {
    error = RenameFolder(parent.handle, leaf.name(), new_name, check, after.left_behind);
    // A driver in user space may fail a rename halfway: a look at both
    // names tells whether the folder is still there under one of them.
    if (parent.facts.in_user_space && error && error != MakeError(Refusal::kReplaced) &&
        Lost(parent.handle, leaf)) {
      after.lost = true;
      return error;
    }
    // Some drivers answer a name they cannot store with "not there".
    Found found;
    if (error == NoSuchFolder() && !LookAt(parent.handle, leaf.name(), found) && found.folder) {
      error = MakeError(Refusal::kNameRefused);
    }
  } else {
    // Where a look at the leaf now would be a round trip, the walk's look,
    // just made, stands for it; elsewhere it costs a system call and sees
    // what changed since.
    LeafLook walked = parent.facts.round_trips ? leaf.look() : LeafLook();
    NewNameKnown known = KnownOf(leaf, parent, made, key, among);
    // What the walk did not tell, the folder itself is asked.
    if ((!walked.known || known == NewNameKnown::kNothing) && !parent.Opened(error)) return error;
    error = CheckRename(parent.handle, leaf.name(), new_name, known, check, walked, parent.rights);
    if (!error && !parent.check_case) made->emplace(key, new_name);
  }
  if (error == AlreadyExists()) return TakenWhy(renaming, parent, new_name, made, key);
  if (!error && parent.listed()) {
    parent.names().Remove(leaf.name());
    parent.names().Add(new_name,
                       case_key && !key.empty() ? std::move(key) : CaseKeys::KeyOf(new_name));
  }
  return error;
}

// Everything a leaf goes through, from the reasons known before any rename
// to the rename itself.
[[nodiscard]] std::error_code TryLeaf(const Renaming& renaming, const LeafFolder& leaf,
                                      OpenedParent& parent, NameSet* made, Aftermath& after) {
  // An undo's record may have found out before the renames.
  if (leaf.parent->refusal) return leaf.parent->refusal;
  // quennet's own rules first, which need no folder opened.
  std::u16string new_name = leaf.new_name();
  if (std::error_code error = RefuseNewName(leaf.name(), new_name)) return error;
  // A folder of a name the walk passed over would be passed over by the
  // next run, and taken for the system's own.
  for (const std::u16string& passed_over : renaming.ignored) {
    if (new_name == passed_over) return MakeError(Refusal::kIgnoredName);
  }
  std::error_code error;
  if (!parent.Open(*leaf.parent, renaming, error)) {
    return error;
  }
  if (parent.windows_names && (error = WindowsNameRefusal(new_name))) return error;
  return TryInOpenFolder(renaming, leaf, new_name, parent, made, after);
}

// Tries the leaves of one folder's task in list order, each outcome kept
// for the writer; `after_each` lets worker 0 write what is done meanwhile.
void WorkThroughFolder(Renaming& renaming, const FolderTask& task, Outcome* outcomes,
                       std::size_t begin, const std::function<void()>& after_each) {
  OpenedParent parent;
  for (std::size_t i : task.leaves) {
    Outcome& outcome = outcomes[i - begin];
    const LeafFolder& leaf = renaming.list[i];
    // The line is made first, so that no rename waits on memory for it.
    bool go = MayStart(renaming);
    if (go) outcome.line = RenameLine(*leaf.parent, leaf.name(), leaf.new_name());
    // A stop that came while the line was made (memory that ran out for
    // it, say) is kept before the rename.
    if (!go || Stopped(renaming.job_stop)) {
      outcome.kind = Outcome::Kind::kSkipped;
      outcome.done.store(true, std::memory_order_release);
      continue;
    }
    Aftermath after;
    outcome.error = TryLeaf(renaming, leaf, parent, task.made, after);
    outcome.kind = outcome.error ? Outcome::Kind::kRefused : Outcome::Kind::kRenamed;
    outcome.left_behind = after.left_behind;
    if (after.lost) {
      // Every worker stops before its next rename.
      outcome.kind = Outcome::Kind::kLost;
      renaming.given_up.store(true);
    }
    outcome.done.store(true, std::memory_order_release);
    after_each();
  }
  renaming.kept_names.Done(task.folder, task.leaves.back());
}

// A preview makes no folder, so it keeps the new names it would have made
// in each folder: the first leaf of several that fold to one name wins, as
// in a real run. A folder's names are freed after its last candidate, so
// that they do not add up to a second copy of the list.
class MadeNames {
 public:
  explicit MadeNames(const LeafFolderList& list) {
    for (std::size_t i = 0; i < list.size(); ++i) last_in_[list[i].parent.get()] = i;
  }

  NameSet* In(const ParentFolder* folder) { return &made_[folder]; }

  // Frees the names of the tasks' folders whose last candidate lies
  // before `end`.
  void Free(const std::vector<FolderTask>& tasks, std::size_t end) {
    for (const FolderTask& task : tasks) {
      auto last = last_in_.find(task.folder);
      if (last == last_in_.end() || last->second >= end) continue;
      made_.erase(task.folder);
      last_in_.erase(last);
    }
  }

 private:
  std::unordered_map<const ParentFolder*, NameSet> made_;
  std::unordered_map<const ParentFolder*, std::size_t> last_in_;
};

// Adds the record's lines of the candidates from `begin` to `end`, ahead of
// their renames.
void AddAhead(RecordFile& record, const LeafFolderList& list, std::size_t begin, std::size_t end) {
  for (std::size_t i = begin; i < end; ++i) {
    const LeafFolder& leaf = list[i];
    record.AddAhead(ExactRenameLine(*leaf.parent, leaf.name(), leaf.new_name(), leaf.id()));
  }
}

// The window's candidates grouped by the folder they lie in, in list order.
std::vector<FolderTask> TasksOf(const LeafFolderList& list, std::size_t begin, std::size_t end,
                                MadeNames* made) {
  std::vector<FolderTask> tasks;
  std::unordered_map<const ParentFolder*, std::size_t> task_of;
  for (std::size_t i = begin; i < end; ++i) {
    const ParentFolder* folder = list[i].parent.get();
    auto [it, fresh] = task_of.try_emplace(folder, tasks.size());
    if (fresh) tasks.push_back({folder, {}, made ? made->In(folder) : nullptr});
    tasks[it->second].leaves.push_back(i);
  }
  return tasks;
}

}  // namespace

RenameTally RenameLeaves(const LeafFolderList& list, Mode mode, Progress* progress,
                         WorkerPool* pool, const BeforeRename& before_rename,
                         const RenameOptions& options) {
  WorkerPool inline_pool(1);
  if (!pool) pool = &inline_pool;
  RenameTally tally;
  Volumes own_volumes;
  RecordFile* record = mode == Mode::kRename ? options.record : nullptr;
  KeptNames kept_names(list);
  Renaming renaming{list,
                    mode,
                    before_rename,
                    options.action,
                    options.windows_names,
                    options.ignored,
                    record,
                    options.stop,
                    options.volumes ? *options.volumes : own_volumes,
                    kept_names};
  std::unique_ptr<MadeNames> made;
  if (mode == Mode::kPreview) made = std::make_unique<MadeNames>(list);
  std::unique_ptr<Outcome[]> outcomes(new Outcome[kRecordWindow]);
  OrderedWriter writer(list, mode, record, progress, tally, renaming.given_up);

  // The candidates whose lines are in the record: a window's renames start
  // only once its lines are on the device.
  std::size_t recorded = 0;
  if (record && !list.empty() && MayStart(renaming)) {
    // Nothing to overlap with yet: on this thread.
    recorded = std::min(kRecordWindow, list.size());
    AddAhead(*record, list, 0, recorded);
    if (std::error_code error = record->PutAhead()) writer.Failed(error);
  }
  std::size_t begin = 0;
  for (; begin < list.size(); begin += kRecordWindow) {
    if (!MayStart(renaming)) break;
    std::size_t end = std::min(begin + kRecordWindow, list.size());
    // The next window's lines go on the device while this one renames.
    bool ahead = record && end < list.size();
    if (ahead) {
      recorded = std::min(end + kRecordWindow, list.size());
      AddAhead(*record, list, end, recorded);
      record->StartAhead();
    }
    std::vector<FolderTask> tasks = TasksOf(list, begin, end, made.get());
    for (std::size_t i = 0; i < end - begin; ++i) {
      outcomes[i].kind = Outcome::Kind::kSkipped;
      outcomes[i].done.store(false, std::memory_order_relaxed);
    }
    writer.StartWindow(outcomes.get(), begin, end);
    std::function<void()> as_writer = [&] {
      writer.WriteDone(OrderedWriter::Upto::kFirstPending);
      writer.ShowProgress();
    };
    std::function<void()> as_other = [] {};
    NextItem next(tasks.size());
    pool->RunOnEach([&](std::size_t worker) {
      if (worker >= pool->working()) return;
      for (std::size_t t; next.Take(t);) {
        WorkThroughFolder(renaming, tasks[t], outcomes.get(), begin,
                          worker == 0 ? as_writer : as_other);
      }
    });
    writer.WriteDone(OrderedWriter::Upto::kWindowEnd);
    if (ahead) {
      if (std::error_code error = record->WaitAhead()) writer.Failed(error);
    }
    writer.ShowProgress();
    if (made) made->Free(tasks, end);
  }
  // Lines written ahead of renames that a stop kept from starting.
  if (record) writer.NeverStarted(std::min(begin, recorded), recorded);
  return tally;
}

}  // namespace quennet
