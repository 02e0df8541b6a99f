#include "run.h"

#include "platform.h"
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
  WriteLocalized(Stream::kError, u"フォルダーを辿れません: ", u"cannot walk folder: ");
  Write(Stream::kError, Printable(problem.path) + u": " + DescribeError(problem.error) + u"\n");
}

void ReportRefusedRename(const std::u16string& from, const std::u16string& to,
                         const std::error_code& error) {
  WriteLocalized(Stream::kError, u"名前を変更できません: ", u"cannot rename: ");
  Write(Stream::kError,
        Printable(from) + u" " + Printable(to) + u": " + DescribeError(error) + u"\n");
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
  const ParentFolder* open_parent = nullptr;
  FolderRef parent;
  std::error_code parent_error;
  for (LeafFolder& leaf : list) {
    // No rename starts without its line having a place to go, nor after an
    // interrupt.
    if (tally.output_error || Interrupted()) break;
    old_name.assign(leaf.name);
    if (!FoldToHalfWidth(leaf.name.data())) continue;
    std::error_code error;
    if (IsDotName(leaf.name)) {
      error = MakeError(Refusal::kDotName);
    } else if (!(error = CheckNewName(leaf.name))) {
      if (leaf.parent.get() != open_parent) {
        open_parent = leaf.parent.get();
        parent = OpenParent(*leaf.parent, parent_error);
      }
      error = parent ? RenameFolder(parent, leaf, old_name, leaf.name) : parent_error;
    }
    std::u16string old_path = PathOf({leaf.parent, old_name, leaf.id});
    std::u16string new_path = PathOf(leaf);
    if (error) {
      ReportRefusedRename(old_path, new_path, error);
      tally.refused = true;
      continue;
    }
    ++tally.changed;
    // The whole line goes to the system before the next rename starts.
    tally.output_error =
        Write(Stream::kOut, Printable(old_path) + u" " + Printable(new_path) + u"\n");
    if (tally.output_error) ++tally.unrecorded;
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
  WatchInterrupts();

  // An empty argument names no folder. Walking "" plus a separator would
  // reach the root of the whole disk.
  const std::u16string& folder = arguments[0];
  LeafFolderList list;
  std::vector<WalkProblem> problems;
  if (!folder.empty()) CollectLeafFolders(list, folder, problems);
  for (const WalkProblem& problem : problems) ReportWalkProblem(problem);
  bool incomplete = !problems.empty();

  // An interrupted walk saw only part of the tree: nothing is renamed.
  RenameTally tally;
  if (!Interrupted()) tally = RenameLeaves(list);
  incomplete = incomplete || tally.refused;

  std::u16string count = DecimalText(tally.changed);
  std::error_code output_error = tally.output_error;
  if (!output_error) {
    output_error = Write(Stream::kOut, Localized(count + u"個のフォルダーを変更しました。\n",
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
