#include "run.h"

#include <algorithm>

#include "cli.h"
#include "platform.h"
#include "pool.h"
#include "progress.h"
#include "quennet.h"
#include "record.h"
#include "refusal.h"
#include "rename.h"

namespace quennet {

int Run(const std::vector<std::u16string>& arguments) {
  UseUserLocale();
  Request request = ParseArguments(arguments);
  // Texts that cannot be written fail like a record that cannot.
  switch (request.what) {
    case Request::kWrong: {
      std::error_code error = Write(Stream::kError, request.problem + u"\n");
      if (!error) error = WriteUsage();
      return error ? kIncomplete : kUsage;
    }
    case Request::kHelp:
      return WriteHelp() ? kIncomplete : kCompleted;
    case Request::kVersion:
      return Write(Stream::kOut, u"quennet " QUENNET_VERSION u"\n") ? kIncomplete : kCompleted;
    case Request::kRun:
      break;
  }
  WatchInterrupts();

  const std::vector<std::u16string>& folders = request.folders;
  LeafFolderList list;
  std::vector<WalkProblem> problems;
  Progress progress = StartProgress();
  auto tick = [&](std::size_t listed, std::size_t leaves) {
    if (!ProgressDue(progress)) return;
    std::u16string walked = DecimalText(listed);
    std::u16string found = DecimalText(leaves);
    DrawProgress(progress,
                 Localized(u"走査中: フォルダー " + walked + u" 個、末端 " + found + u" 個",
                           u"walking: " + walked + u" folders, " + found + u" leaves"));
  };
  // As many threads as pay off for the folders, and only as many as the
  // descriptors left can serve.
  std::size_t threads = 1;
  for (const std::u16string& folder : folders) threads = std::max(threads, UsefulThreads(folder));
  std::size_t workers = WorkersThatFit(threads);
  if (workers == 0) {
    WriteLocalized(Stream::kError,
                   u"空いているファイル記述子が足りず、フォルダーを辿れません (ulimit -n)\n",
                   u"too few file descriptors are free to walk the folder (ulimit -n)\n");
    return kIncomplete;
  }
  WorkerPool pool(workers);
  CollectLeafFolders(list, folders, problems, tick, &pool);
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
    // The count the closing line would have given, and the lines lost of it.
    std::u16string reason = DescribeError(output_error);
    std::u16string lost = DecimalText(tally.unrecorded);
    if (request.mode == Mode::kPreview) {
      WriteLocalized(Stream::kError,
                     u"標準出力に書き込めません: " + reason + u"。" + count +
                         u"個のフォルダーを変更します。そのうち" + lost + u"個の行がありません\n",
                     u"cannot write to standard output: " + reason + u"; " + count +
                         u" folder(s) would be changed, " + lost + u" of them have no line\n");
    } else {
      WriteLocalized(Stream::kError,
                     u"標準出力に書き込めません: " + reason + u"。" + count +
                         u"個のフォルダーを変更しました。そのうち" + lost + u"個の行がありません\n",
                     u"cannot write to standard output: " + reason + u"; " + count +
                         u" folder(s) changed, " + lost + u" of them have no line\n");
    }
    incomplete = true;
  }
  if (Interrupted()) {
    WriteLocalized(Stream::kError, u"中断しました\n", u"interrupted\n");
    return EndInterrupted();
  }
  return incomplete ? kIncomplete : kCompleted;
}

}  // namespace quennet
