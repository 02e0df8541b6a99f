// The catalogue of texts against the record's reader: every line quennet
// writes on standard error, in either language, is passed over in a record
// that holds it, and no other line is.
#include "messages.h"

#include <gtest/gtest.h>

#include <string>

#include "cli.h"
#include "path.h"
#include "record_format.h"
#include "record_read.h"
#include "test_util.h"
#include "text.h"

namespace quennet {
namespace {

using testing::MakeTree;
using testing::TempFolder;

// A record of one rename, `a/ＡＢ` to `a/AB`, with `line` after it.
std::u16string RecordWith(const std::u16string& top, std::u16string_view line) {
  ParentFolder parent{nullptr, testing::Join(top, "a"), nullptr, {}};
  return RenameLine(parent, u"ＡＢ", u"AB") + std::u16string(line) + u"\n";
}

TEST(MessagesTest, EveryLineOnStandardErrorIsPassedOverInARecord) {
  TempFolder top;
  MakeTree(top.path(), {"a/AB/"});
  std::size_t tried = 0;
  for (int i = 0; i < static_cast<int>(Message::kCount); ++i) {
    auto message = static_cast<Message>(i);
    const Words& words = WordsOf(message);
    for (std::u16string_view said : {words.japanese, words.english}) {
      std::u16string line(said);
      // A line that the message begins goes on with a path or a reason.
      if (ErrorLineOf(message) == ErrorLine::kStarts) line += u"T/ＡＢ T/AB: 理由 reason";
      SCOPED_TRACE(testing::U8(line));
      LeafFolderList list;
      RecordProblem problem;
      RecordCounts counts;
      bool read = ReadRecord(RecordWith(top.path(), line), list, problem, counts);
      if (ErrorLineOf(message) == ErrorLine::kNone) {
        // Not a line of standard error: a record that holds it is refused.
        EXPECT_FALSE(read);
        EXPECT_EQ(problem.line, 2u);
      } else {
        EXPECT_TRUE(read) << testing::U8(problem.why);
        EXPECT_EQ(list.size(), 1u);
        ++tried;
      }
    }
  }
  EXPECT_GT(tried, 20u);
}

// The lines made from more than one piece: the usage after a wrong word,
// the count of lines lost, a line of a record that cannot be undone.
TEST(MessagesTest, LinesBuiltFromPiecesAreOwnLines) {
  std::error_code error = std::make_error_code(std::errc::broken_pipe);
  // The help's synopsis is the usage, to the letter.
  const std::u16string usage_text = UsageText();
  EXPECT_EQ(testing::U8(HelpText().substr(0, usage_text.size())), testing::U8(usage_text));
  for (std::u16string_view usage = usage_text; !usage.empty();) {
    std::size_t end = usage.find(u'\n');
    EXPECT_TRUE(IsOwnErrorLine(usage.substr(0, end))) << testing::U8(usage.substr(0, end));
    usage.remove_prefix(end == std::u16string_view::npos ? usage.size() : end + 1);
  }
  std::u16string lost = std::u16string(Say(Message::kCannotWrite)) +
                        LostLinesText(error, Action::kRun, Mode::kRename, 12, 3);
  std::u16string undo = std::u16string(Say(Message::kCannotUndo)) + RecordLineText(4) + u": x";
  for (const std::u16string& line : {lost, undo}) EXPECT_TRUE(IsOwnErrorLine(line));
  // A folder may be called "interrupted": only the whole line is ours.
  EXPECT_TRUE(IsOwnErrorLine(u"interrupted"));
  EXPECT_FALSE(IsOwnErrorLine(u"interrupted/ＡＢ interrupted/AB"));
  EXPECT_FALSE(IsOwnErrorLine(u"T/ＡＢ T/AB"));
  // The usage's last line as earlier builds wrote it.
  EXPECT_TRUE(IsOwnErrorLine(u"\tquennet --kept | --help | --version"));
}

// The hint after a kept record pastes as it stands: a path that prints as
// something else would name no file, so the newest kept run is named by its
// number instead, and the words stay in one language.
TEST(MessagesTest, KeptRecordHintNamesOnlyWhatPrintsAsItIs) {
  struct Case {
    std::u16string path;
    std::u16string program;
    std::u16string command;
  } cases[] = {
      {u"/s/a.txt", u"", u"quennet --undo '/s/a.txt'"},
      {u"/s/it's.txt", u"/b/quennet", u"'/b/quennet' --undo '/s/it'\\''s.txt'"},
      {u"/s/\x01.txt", u"/b/quennet", u"'/b/quennet' --undo-kept 1"},
      {u"/s/a.txt", u"/b/\x1b/quennet", u"quennet --undo '/s/a.txt'"},
  };
  if (kNativeStyle == PathStyle::kWindows) GTEST_SKIP() << "Windows quotes with \"";
  for (const Case& c : cases) {
    std::u16string text = RecordKeptText(c.path, c.program);
    SCOPED_TRACE(testing::U8(text));
    EXPECT_EQ(text.substr(0, Printable(c.path).size()), Printable(c.path));
    EXPECT_EQ(text.substr(text.size() - c.command.size() - 1), c.command + u")");
  }
}

}  // namespace
}  // namespace quennet
