#include "run.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "platform.h"
#include "pool.h"
#include "progress.h"
#include "quennet.h"
#include "refusal.h"

namespace quennet {

namespace {

void WriteLocalized(Stream stream, std::u16string_view japanese, std::u16string_view english) {
  Write(stream, Localized(japanese, english));
}

// Whether `c`, printed, could forge a line or drive the terminal: control
// characters (tab, CR and ESC among them), and those that reorder or break
// the text around them.
bool IsUnsafeToPrint(char16_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// `path` as it may be printed: every unsafe character becomes "?". Only the
// printing changes; the folders keep their real names.
std::u16string Printable(std::u16string_view path) {
  std::u16string out(path);
  for (char16_t& c : out) {
    if (IsUnsafeToPrint(c)) c = u'?';
  }
  return out;
}

void ReportWalkProblem(const WalkProblem& problem) {
  Write(Stream::kError,
        std::u16string(Localized(u"フォルダーを辿れません: ", u"cannot walk folder: ")) +
            Printable(problem.path) + u": " + DescribeError(problem.error) + u"\n");
}

void ReportRefusedRename(const std::u16string& from, const std::u16string& to,
                         const std::error_code& error) {
  Write(Stream::kError, std::u16string(Localized(u"名前を変更できません: ", u"cannot rename: ")) +
                            Printable(from) + u" " + Printable(to) + u": " + DescribeError(error) +
                            u"\n");
}

// How many leaves a fold would change.
std::size_t CountChanging(const LeafFolderList& list) {
  std::size_t count = 0;
  std::u16string name;
  for (const LeafFolder& leaf : list) {
    name.assign(leaf.name);
    count += FoldToHalfWidth(name.data());
  }
  return count;
}

bool IsDotName(std::u16string_view name) { return name == u"." || name == u".."; }

std::u16string DecimalText(long long value) {
  std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// What became of one leaf, kept until its line is written.
struct Outcome {
  enum class Kind : unsigned char { kSkipped, kUnchanged, kRenamed, kRefused };
  Kind kind = Kind::kSkipped;
  std::u16string old_name;
  std::u16string line;    // for a rename
  std::error_code error;  // for a refusal
  std::atomic<bool> done{false};
};

// The leaves of one window that lie in one folder, in list order. One
// worker renames them all, so that among names that fold alike the first
// still wins, as the system's own rules for the folder see it.
struct FolderTask {
  std::vector<std::size_t> leaves;
  std::unordered_set<std::u16string>* made;  // a preview's names made in the folder
};

struct Renaming {
  LeafFolderList& list;
  Mode mode;
  std::atomic<bool> stop{false};  // a line could not be written
};

void RenameFolderTask(Renaming& renaming, const FolderTask& task, Outcome* outcomes,
                      std::size_t begin, const std::function<void()>& after_each) {
  FolderRef parent;
  std::error_code parent_error;
  bool opened = false;
  for (std::size_t i : task.leaves) {
    Outcome& outcome = outcomes[i - begin];
    LeafFolder& leaf = renaming.list[i];
    // No rename starts after an interrupt, or once a line was lost.
    if (renaming.stop.load(std::memory_order_relaxed) || Interrupted()) {
      outcome.kind = Outcome::Kind::kSkipped;
      outcome.done.store(true, std::memory_order_release);
      continue;
    }
    outcome.old_name.assign(leaf.name);
    std::error_code error;
    if (!FoldToHalfWidth(leaf.name.data())) {
      outcome.kind = Outcome::Kind::kUnchanged;
      outcome.done.store(true, std::memory_order_release);
      after_each();
      continue;
    }
    if (IsDotName(leaf.name)) {
      error = MakeError(Refusal::kDotName);
    } else if (!(error = CheckNewName(leaf.name))) {
      if (!opened) {
        opened = true;
        parent = OpenParent(*leaf.parent, parent_error);
      }
      if (!parent) {
        error = parent_error;
      } else if (renaming.mode == Mode::kRename) {
        error = RenameFolder(parent, leaf, outcome.old_name, leaf.name);
      } else if (!task.made->insert(NameKey(leaf.name)).second) {
        error = AlreadyExists();
      } else {
        error = CheckRename(parent, leaf, outcome.old_name, leaf.name);
      }
    }
    if (error) {
      outcome.kind = Outcome::Kind::kRefused;
      outcome.error = error;
    } else {
      outcome.kind = Outcome::Kind::kRenamed;
      outcome.line = Printable(PathOf(*leaf.parent, outcome.old_name)) + u" " +
                     Printable(PathOf(leaf)) + u"\n";
    }
    outcome.done.store(true, std::memory_order_release);
    after_each();
  }
}

}  // namespace

RenameTally RenameLeaves(LeafFolderList& list, Mode mode, Progress* progress, WorkerPool* pool) {
  WorkerPool inline_pool(1);
  if (!pool) pool = &inline_pool;
  RenameTally tally;
  Renaming renaming{list, mode};
  std::u16string total = progress ? DecimalText(CountChanging(list)) : u"";
  // A preview makes no folder, so it keeps the new names it would have
  // made in each folder, as the system compares them: the first leaf of
  // several that fold to one name wins, as in a real run.
  std::unordered_map<const ParentFolder*, std::unordered_set<std::u16string>> made;
  std::unique_ptr<Outcome[]> outcomes(new Outcome[kRecordWindow]);

  for (std::size_t begin = 0; begin < list.size(); begin += kRecordWindow) {
    if (renaming.stop.load() || Interrupted()) break;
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
          ReportRefusedRename(PathOf(*list[written].parent, outcome.old_name),
                              PathOf(list[written]), outcome.error);
          tally.refused = true;
        }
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
      std::u16string done = DecimalText(tally.changed) + u" / " + total;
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
  }
  return tally;
}

namespace {

void WriteUsage() {
  WriteLocalized(Stream::kOut, u"使用方法\n\tquennet [フォルダー名]\n",
                 u"Usage:\n\tquennet [folder]\n");
}

void WriteHelp() {
  WriteLocalized(
      Stream::kOut,
      u"使用方法\n"
      u"\tquennet [-n | --dry-run] [--] フォルダー名\n"
      u"\tquennet --help | --version\n"
      u"\n"
      u"フォルダー名の下の末端のフォルダー (サブフォルダーのないフォルダー) の名前にある\n"
      u"全角の英数字と記号を半角に、全角の空白を半角の空白に直して名前を変更します。\n"
      u"変更ごとに元のパスと新しいパスを 1 行に表示し、最後に変更した数を表示します。\n"
      u"\n"
      u"  -n, --dry-run  名前を変更せず、変更される内容と断られる変更を表示します。\n"
      u"                 権限や読み取り専用など、変更を試みて初めて分かる拒否は表示されません。\n"
      u"  --help         この説明を表示します。\n"
      u"  --version      版を表示します。\n"
      u"  --             その次の引数をフォルダー名とします (\"-\" で始まる名前に)。\n"
      u"\n"
      u"終了ステータス:\n"
      u"  0  完了しました。\n"
      u"  1  引数が正しくありません。何も変更していません。\n"
      u"  2  変更できないか辿れないフォルダーがあったか、出力を書き込めませんでした。\n"
      u"  130 など  中断されました (シグナルによる終了。Windows では 0xC000013A)。\n",
      u"Usage:\n"
      u"\tquennet [-n | --dry-run] [--] folder\n"
      u"\tquennet --help | --version\n"
      u"\n"
      u"Renames every leaf folder (one with no subfolders) below the folder, folding the\n"
      u"full-width letters, digits and punctuation in its name to ASCII and U+3000 to a space.\n"
      u"Prints one line per rename, old path and new path, then how many folders changed.\n"
      u"\n"
      u"  -n, --dry-run  rename nothing; print the lines and refusals a real run would print.\n"
      u"                 Refusals that only an attempt shows (a permission, a read-only\n"
      u"                 medium) are not predicted.\n"
      u"  --help         print this help.\n"
      u"  --version      print the version.\n"
      u"  --             the next argument is the folder (for names that begin with \"-\").\n"
      u"\n"
      u"Exit status:\n"
      u"  0  the run completed.\n"
      u"  1  wrong arguments; nothing was touched.\n"
      u"  2  some folder could not be renamed or walked, or the output could not be written.\n"
      u"  130 and others  interrupted (death by the signal; 0xC000013A on Windows).\n");
}

// What the command line asks for.
struct Request {
  enum { kUsage, kHelp, kVersion, kRun } what = kUsage;
  Mode mode = Mode::kRename;
  std::u16string folder;
};

Request ParseArguments(const std::vector<std::u16string>& arguments) {
  Request request;
  // One word alone is the folder, whatever it looks like, unless it asks
  // for help or the version.
  if (arguments.size() == 1) {
    const std::u16string& word = arguments[0];
    if (word == u"--help" || IsSystemHelpOption(word)) {
      request.what = Request::kHelp;
    } else if (word == u"--version") {
      request.what = Request::kVersion;
    } else {
      request.what = Request::kRun;
      request.folder = word;
    }
    return request;
  }
  std::size_t at = 0;
  if (at < arguments.size() && (arguments[at] == u"-n" || arguments[at] == u"--dry-run")) {
    request.mode = Mode::kPreview;
    ++at;
  }
  if (at < arguments.size() && arguments[at] == u"--") ++at;
  // Options, then exactly the folder; "--" alone is no folder.
  if (at > 0 && at + 1 == arguments.size()) {
    request.what = Request::kRun;
    request.folder = arguments[at];
  }
  return request;
}

}  // namespace

int Run(const std::vector<std::u16string>& arguments) {
  UseUserLocale();
  Request request = ParseArguments(arguments);
  switch (request.what) {
    case Request::kUsage:
      WriteUsage();
      return kUsage;
    case Request::kHelp:
      WriteHelp();
      return kCompleted;
    case Request::kVersion:
      Write(Stream::kOut, u"quennet " QUENNET_VERSION u"\n");
      return kCompleted;
    case Request::kRun:
      break;
  }
  WatchInterrupts();

  // An empty argument names no folder. Walking "" plus a separator would
  // reach the root of the whole disk.
  const std::u16string& folder = request.folder;
  LeafFolderList list;
  std::vector<WalkProblem> problems;
  Progress progress = StartProgress();
  auto tick = [&](std::size_t folders, std::size_t leaves) {
    if (!ProgressDue(progress)) return;
    std::u16string walked = DecimalText(folders);
    std::u16string found = DecimalText(leaves);
    DrawProgress(progress,
                 Localized(u"走査中: フォルダー " + walked + u" 個、末端 " + found + u" 個",
                           u"walking: " + walked + u" folders, " + found + u" leaves"));
  };
  // Threads pay off only for a folder to walk.
  WorkerPool pool(folder.empty() ? 1 : UsefulThreads(folder));
  if (!folder.empty()) CollectLeafFolders(list, folder, problems, tick, &pool);
  ClearProgress(progress);
  for (const WalkProblem& problem : problems) ReportWalkProblem(problem);
  bool incomplete = !problems.empty();

  // An interrupted walk saw only part of the tree: nothing is renamed.
  RenameTally tally;
  if (!Interrupted()) {
    tally = RenameLeaves(list, request.mode, progress.shows_renames ? &progress : nullptr, &pool);
  }
  ClearProgress(progress);
  incomplete = incomplete || tally.refused;

  std::u16string count = DecimalText(tally.changed);
  std::error_code output_error = tally.output_error;
  if (!output_error) {
    output_error = Write(Stream::kOut, request.mode == Mode::kPreview
                                           ? Localized(count + u"個のフォルダーを変更します。\n",
                                                       count + u" folder(s) would be changed.\n")
                                           : Localized(count + u"個のフォルダーを変更しました。\n",
                                                       count + u" folder(s) changed.\n"));
  }
  if (output_error) {
    // The lines are the record of what was renamed: losing them is a failure.
    std::u16string reason = DescribeError(output_error);
    std::u16string lost = DecimalText(tally.unrecorded);
    WriteLocalized(Stream::kError,
                   u"標準出力に書き込めません: " + reason +
                       u"。変更したのに行が失われたフォルダー: " + lost + u"個\n",
                   u"cannot write to standard output: " + reason + u"; " + lost +
                       u" renamed folder(s) have no line\n");
    incomplete = true;
  }
  if (Interrupted()) {
    WriteLocalized(Stream::kError, u"中断しました\n", u"interrupted\n");
    return EndInterrupted();
  }
  return incomplete ? kIncomplete : kCompleted;
}

}  // namespace quennet
