#include "rename.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "memory.h"
#include "platform.h"
#include "pool.h"
#include "record.h"
#include "refusal.h"

namespace quennet {

namespace {

// quennet's own reasons against a new name, on every system: one that names
// another folder, or one that changes what later commands do with the folder.
// A name that began so already does nothing new.
std::error_code RefuseNewName(std::u16string_view name, std::u16string_view new_name) {
  if (new_name == u"." || new_name == u"..") return MakeError(Refusal::kDotName);
  char16_t first = new_name.empty() ? u'\0' : new_name.front();
  bool began_so = !name.empty() && name.front() == first;
  if (first == u'-' && !began_so) return MakeError(Refusal::kLeadingDash);
  if (first == u'.' && !began_so) return MakeError(Refusal::kLeadingDot);
  return CheckNewName(new_name);
}

// What became of one candidate, kept until its line is written.
struct Outcome {
  enum class Kind : unsigned char { kSkipped, kRenamed, kRefused };
  Kind kind = Kind::kSkipped;
  std::u16string line;    // for a rename
  std::error_code error;  // for a refusal
  std::atomic<bool> done{false};
};

// The candidates of one window that lie in one folder, in list order. One
// worker renames them all, so that among names that fold alike the first
// still wins, as the system's own rules for the folder see it.
struct FolderTask {
  std::vector<std::size_t> leaves;
  std::unordered_set<std::u16string>* made;  // a preview's names made in the folder
};

struct Renaming {
  const LeafFolderList& list;
  Mode mode;
  const BeforeRename& before_rename;
  std::atomic<bool> stop{false};  // a line could not be written
};

void RenameFolderTask(Renaming& renaming, const FolderTask& task, Outcome* outcomes,
                      std::size_t begin, const std::function<void()>& after_each) {
  FolderRef parent;
  std::error_code parent_error;
  bool opened = false;
  for (std::size_t i : task.leaves) {
    Outcome& outcome = outcomes[i - begin];
    const LeafFolder& leaf = renaming.list[i];
    // No rename starts after an interrupt, once a line was lost, or once
    // memory ran out. Its line is made first, so that no rename waits on
    // memory for it.
    bool go = !renaming.stop.load(std::memory_order_relaxed) && !Interrupted() && !MemoryRanOut();
    if (go) outcome.line = RenameLine(*leaf.parent, leaf.name, leaf.new_name);
    if (!go || MemoryRanOut()) {
      outcome.kind = Outcome::Kind::kSkipped;
      outcome.done.store(true, std::memory_order_release);
      continue;
    }
    // An undo's record may have found out before the renames.
    std::error_code error = leaf.parent->refusal;
    if (!error) error = RefuseNewName(leaf.name, leaf.new_name);
    if (!error) {
      if (!opened) {
        opened = true;
        parent = OpenParent(*leaf.parent, parent_error);
      }
      if (!parent) {
        error = parent_error;
      } else {
        if (renaming.before_rename) renaming.before_rename(leaf);
        if (renaming.mode == Mode::kRename) {
          error = RenameFolder(parent, leaf, leaf.name, leaf.new_name);
        } else {
          // A name this preview gave already is taken, as it would be by
          // the real run's rename; a refused one is not.
          std::u16string key = NameKey(leaf.new_name);
          error = CheckRename(parent, leaf, leaf.name, leaf.new_name, task.made->count(key) > 0);
          if (!error) task.made->insert(std::move(key));
        }
      }
    }
    if (error) {
      outcome.kind = Outcome::Kind::kRefused;
      outcome.error = error;
    } else {
      outcome.kind = Outcome::Kind::kRenamed;
    }
    outcome.done.store(true, std::memory_order_release);
    after_each();
  }
}

}  // namespace

RenameTally RenameLeaves(const LeafFolderList& list, Mode mode, Progress* progress,
                         WorkerPool* pool, const BeforeRename& before_rename) {
  WorkerPool inline_pool(1);
  if (!pool) pool = &inline_pool;
  RenameTally tally;
  Renaming renaming{list, mode, before_rename};
  std::u16string total = DecimalText(static_cast<long long>(list.size()));
  // A preview makes no folder, so it keeps the new names it would have
  // made in each folder, as the system compares them: the first leaf of
  // several that fold to one name wins, as in a real run. A folder's names
  // are let go after its last candidate, so that they do not add up to a
  // second copy of the list.
  std::unordered_map<const ParentFolder*, std::unordered_set<std::u16string>> made;
  std::unordered_map<const ParentFolder*, std::size_t> last_in;
  if (mode == Mode::kPreview) {
    for (std::size_t i = 0; i < list.size(); ++i) last_in[list[i].parent.get()] = i;
  }
  std::unique_ptr<Outcome[]> outcomes(new Outcome[kRecordWindow]);
  // Renamed or refused: a refusal is done too, so that the count on the
  // progress line reaches its total.
  long long settled = 0;

  for (std::size_t begin = 0; begin < list.size(); begin += kRecordWindow) {
    if (renaming.stop.load() || Interrupted() || MemoryRanOut()) break;
    std::size_t end = std::min(begin + kRecordWindow, list.size());
    std::vector<FolderTask> tasks;
    std::unordered_map<const ParentFolder*, std::size_t> task_of;
    for (std::size_t i = begin; i < end; ++i) {
      const ParentFolder* folder = list[i].parent.get();
      auto [it, fresh] = task_of.try_emplace(folder, tasks.size());
      if (fresh) tasks.push_back({{}, mode == Mode::kPreview ? &made[folder] : nullptr});
      tasks[it->second].leaves.push_back(i);
    }
    for (std::size_t i = 0; i < end - begin; ++i) {
      outcomes[i].kind = Outcome::Kind::kSkipped;
      outcomes[i].done.store(false, std::memory_order_relaxed);
    }

    // Worker 0 alone writes: the outcomes in list order, each as soon as it
    // and every one before it are done.
    std::size_t written = begin;
    auto write_done = [&](bool all) {
      for (; written < end; ++written) {
        Outcome& outcome = outcomes[written - begin];
        if (!outcome.done.load(std::memory_order_acquire)) {
          if (!all) return;
          continue;  // never done: a worker stopped early
        }
        if (outcome.kind == Outcome::Kind::kRefused && !tally.output_error) {
          if (progress) ClearProgress(*progress);
          const LeafFolder& leaf = list[written];
          ReportRefusedRename(PathOf(*leaf.parent, leaf.name), PathOf(*leaf.parent, leaf.new_name),
                              outcome.error);
          tally.refused = true;
        }
        if (outcome.kind != Outcome::Kind::kSkipped) ++settled;
        if (outcome.kind != Outcome::Kind::kRenamed) continue;
        ++tally.changed;
        if (tally.output_error) {
          ++tally.unrecorded;
          continue;
        }
        // Each line goes to the system whole.
        tally.output_error = Write(Stream::kOut, outcome.line);
        if (tally.output_error) {
          ++tally.unrecorded;
          renaming.stop.store(true);
        }
      }
    };
    auto show_progress = [&] {
      if (!progress || !ProgressDue(*progress)) return;
      std::u16string done = DecimalText(settled) + u" / " + total;
      DrawProgress(*progress, mode == Mode::kPreview
                                  ? Localized(u"確認中: " + done, u"checking: " + done)
                                  : Localized(u"変更中: " + done, u"renaming: " + done));
    };
    auto as_worker_0 = [&] {
      write_done(false);
      show_progress();
    };
    NextItem next(tasks.size());
    pool->RunOnEach([&](std::size_t worker) {
      std::function<void()> after_each = worker == 0 ? std::function<void()>(as_worker_0) : [] {};
      for (std::size_t t; next.Take(t);) {
        RenameFolderTask(renaming, tasks[t], outcomes.get(), begin, after_each);
      }
    });
    write_done(true);
    show_progress();
    if (mode != Mode::kPreview) continue;
    for (const auto& [folder, task] : task_of) {
      auto last = last_in.find(folder);
      if (last->second >= end) continue;
      made.erase(folder);
      last_in.erase(last);
    }
  }
  return tally;
}

}  // namespace quennet
