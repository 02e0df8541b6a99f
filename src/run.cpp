#include "run.h"

#include "platform.h"
#include "quennet.h"
#include "refusal.h"

namespace quennet {

namespace {

void WriteLocalized(Stream stream, std::u16string_view japanese, std::u16string_view english) {
  Write(stream, Localized(japanese, english));
}

void ReportWalkProblem(const WalkProblem& problem) {
  WriteLocalized(Stream::kError, u"フォルダーを辿れません: ", u"cannot walk folder: ");
  Write(Stream::kError, problem.path + u": " + DescribeError(problem.error) + u"\n");
}

void ReportRefusedRename(const std::u16string& from, const std::u16string& to,
                         const std::error_code& error) {
  WriteLocalized(Stream::kError, u"名前を変更できません: ", u"cannot rename: ");
  Write(Stream::kError, from + u" " + to + u": " + DescribeError(error) + u"\n");
}

bool IsDotName(std::u16string_view name) { return name == u"." || name == u".."; }

std::u16string DecimalText(long long value) {
  std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace

RenameTally RenameLeaves(LeafFolderList& list) {
  RenameTally tally;
  std::u16string old_name;
  // Leaves of one folder come one after another: each folder is opened once.
  const std::u16string* open_path = nullptr;
  FolderRef parent;
  std::error_code parent_error;
  for (LeafFolder& leaf : list) {
    old_name.assign(leaf.name);
    if (!FoldToHalfWidth(leaf.name.data())) continue;
    std::error_code error;
    if (IsDotName(leaf.name)) {
      error = MakeError(Refusal::kDotName);
    } else {
      if (leaf.parent.get() != open_path) {
        open_path = leaf.parent.get();
        parent = OpenFolder(*leaf.parent, parent_error);
      }
      error = parent ? RenameFolder(parent, old_name, leaf.name) : parent_error;
    }
    std::u16string old_path = PathOf({leaf.parent, old_name});
    std::u16string new_path = PathOf(leaf);
    if (error) {
      ReportRefusedRename(old_path, new_path, error);
      tally.refused = true;
      continue;
    }
    Write(Stream::kOut, old_path + u" " + new_path + u"\n");
    ++tally.changed;
  }
  return tally;
}

int Run(const std::vector<std::u16string>& arguments) {
  UseUserLocale();
  if (arguments.size() != 1) {
    WriteLocalized(Stream::kOut, u"使用方法\n\tquennet [フォルダー名]\n",
                   u"Usage:\n\tquennet [folder]\n");
    return kUsage;
  }

  // An empty argument names no folder. Walking "" plus a separator would
  // reach the root of the whole disk.
  const std::u16string& folder = arguments[0];
  LeafFolderList list;
  std::vector<WalkProblem> problems;
  if (!folder.empty()) CollectLeafFolders(list, folder, problems);
  for (const WalkProblem& problem : problems) ReportWalkProblem(problem);
  bool incomplete = !problems.empty();

  RenameTally tally = RenameLeaves(list);
  long long changed = tally.changed;
  incomplete = incomplete || tally.refused;

  std::u16string count = DecimalText(changed);
  WriteLocalized(Stream::kOut, count + u"個のフォルダーを変更しました。\n",
                 count + u" folder(s) changed.\n");
  // The lines are the record of what was renamed: losing them is a failure.
  if (!FlushOutput()) {
    WriteLocalized(Stream::kError, u"標準出力に書き込めません\n",
                   u"cannot write to standard output\n");
    return kIncomplete;
  }
  return incomplete ? kIncomplete : kCompleted;
}

}  // namespace quennet
