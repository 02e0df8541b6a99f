// Taking a run back from its record, where POSIX names and locales make the
// record show "?" for what it cannot print.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "record_locale.h"
#include "record_read.h"
#include "test_util.h"

namespace quennet {
namespace {

using testing::Lines;
using testing::MakeTree;
using testing::MissingLocales;
using testing::RunOptions;
using testing::RunQuennet;
using testing::Sorted;
using testing::TempFolder;
using testing::Tree;
using testing::U8;

// Each name alone in a folder of its own, so that whatever its record shows,
// only one folder fits it.
const char* const kOddNames[] = {
    "\xFFＡ\xE3\x81",              // bytes that are not UTF-8
    "Ａ\x01\x1b[1m\t\x7f",         // control characters
    "Ａ?Ｂ",                       // a question mark
    "？Ａ",                        // a full-width one, which is kept
    "Ａ\xE3\x80\x80Ｂ",            // U+3000
    "Ａ Ｂ　 ",                    // spaces, and a trailing one
    "Ａ\xE2\x80\xAE\xE2\x81\xA6",  // bidirectional controls
    "Ａ\xF0\x9F\x98\x80",          // two code units
    "ｚ",
};

TEST(UndoTest, OddNamesComeBackByteForByteInEveryLocale) {
  // Each locale that is there is tried; then the test skips for any other.
  std::string missing = MissingLocales({"C.UTF-8", "C", "ja_JP.EUC-JP"});
  for (const char* locale : {"C.UTF-8", "C", "ja_JP.EUC-JP"}) {
    SCOPED_TRACE(locale);
    if (!MissingLocales({locale}).empty()) continue;
    for (bool from_input : {false, true}) {
      SCOPED_TRACE(from_input ? "from standard input" : "from a file");
      TempFolder top;
      std::vector<std::string> entries = {"t/\x01p\xFF/ＸＹ/", "t/\x01p\xFF/ＸＹ/file"};
      for (std::size_t i = 0; i < std::size(kOddNames); ++i) {
        entries.push_back("t/" + std::to_string(i) + "/" + kOddNames[i] + "/");
      }
      MakeTree(top.path(), entries);
      std::vector<std::string> before = Tree(top.path());
      // Relative paths, from the folder the run starts in.
      RunOptions options;
      options.environment = {std::string("LC_ALL=") + locale};
      options.working_folder = top.path();
      auto run = RunQuennet({u"t"}, options);
      ASSERT_EQ(run.status, 0) << run.err;
      ASSERT_EQ(Lines(run.out).size(), std::size(kOddNames) + 2);
      testing::WriteFile(top / "record", run.out);
      if (from_input) options.input_file = U8(top / "record");
      auto undo = testing::UndoPreviewThenReal(from_input ? u"-" : u"record", top.path(), options);
      EXPECT_EQ(undo.status, 0) << undo.err;
      std::vector<std::string> restored = Tree(top.path());
      restored.erase(std::find(restored.begin(), restored.end(), "record"));
      EXPECT_EQ(restored, before);
    }
  }
  if (!missing.empty()) GTEST_SKIP() << missing;
}

TEST(UndoTest, WhatChangedSinceTheRunIsRefusedAndTheRestRestored) {
  TempFolder top;
  MakeTree(top.path(), {"t/ＡＢ/", "t/ＣＤ/", "t/ＥＦ/", "t/ＧＨ/", "t/ＩＪ/", "t/Ａ\x01/",
                        "t/Ａ\x02/", "elsewhere/ＴＧ/"});
  auto run = RunQuennet({top / "t"});
  ASSERT_EQ(Lines(run.out).size(), 8u);
  testing::WriteFile(top / "record", run.out);
  std::string t = U8(top / "t");
  ASSERT_EQ(rmdir((t + "/AB").c_str()), 0);                        // removed
  ASSERT_EQ(rename((t + "/CD").c_str(), (t + "/XX").c_str()), 0);  // renamed again
  ASSERT_EQ(rmdir((t + "/EF").c_str()), 0);                        // replaced by a link
  ASSERT_EQ(symlink(U8(top / "elsewhere").c_str(), (t + "/EF").c_str()), 0);
  ASSERT_EQ(mkdir((t + "/ＧＨ").c_str(), 0755), 0);  // the old name taken
  // Ａ\x01 and Ａ\x02 both print as "Ａ?" and now as "A?": the two lines are
  // alike, and so are the two folders they fit, each of which goes back to
  // its own old name.

  auto undo = testing::UndoPreviewThenReal(top / "record", top / "t");
  EXPECT_EQ(undo.status, 2);
  std::vector<std::string> out = Lines(undo.out);
  EXPECT_EQ(out.size(), 4u) << undo.out;
  EXPECT_EQ(out.back(), "3個のフォルダーを元に戻しました。");
  EXPECT_EQ(std::count(out.begin(), out.end(), t + "/A? " + t + "/Ａ?"), 2) << undo.out;
  std::vector<std::string> errors = Lines(undo.err);
  ASSERT_EQ(errors.size(), 5u) << undo.err;
  EXPECT_EQ(errors.back() + "\n", testing::RefusedCountLine(4, false, true));
  for (const std::string& expected :
       {t + "/AB " + t + "/ＡＢ: ", t + "/CD " + t + "/ＣＤ: ",
        t + "/EF " + t + "/ＥＦ: 変更したフォルダーの場所にリンクがあります",
        t + "/GH " + t + "/ＧＨ: "}) {
    EXPECT_NE(undo.err.find("名前を変更できません: " + expected), std::string::npos)
        << expected << "\n"
        << undo.err;
  }
  EXPECT_EQ(Tree(top.path()),
            Sorted({"elsewhere/", "elsewhere/ＴＧ/", "record", "t/", "t/EF@", "t/GH/", "t/XX/",
                    "t/Ａ\x01/", "t/Ａ\x02/", "t/ＧＨ/", "t/ＩＪ/"}));
}

// In the C locale every full-width name prints as "?"s: the whole path
// tells the folder, and alike lines take alike folders one each. An undo
// run again finds every folder back, and that is no failure.
TEST(UndoTest, QuestionMarksAreToldAlongTheWholePath) {
  TempFolder top;
  MakeTree(top.path(),
           {"Photos/２０１４/旅行/", "Photos/２０１４/ＸＭＡＳ/", "Photos/２０１５/ＸＭＡＳ/",
            "T/ＡＢ/", "T/AB/", "T/ＥＦ/ＧＨ/", "T/ＥＦ/ＩＪ/"});
  std::vector<std::string> before = Tree(top.path());
  RunOptions c;
  c.environment = {"LC_ALL=C"};
  c.working_folder = top.path();
  auto run = RunQuennet({u"Photos", u"T"}, c);
  EXPECT_EQ(run.status, 2) << run.err;  // T/ＡＢ: AB is there
  testing::WriteFile(top / "record", run.out);
  auto undo = RunQuennet({u"--undo", u"record"}, c);
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(undo.err, "");
  EXPECT_EQ(Tree(top.path()), Sorted([&] {
              std::vector<std::string> with_record = before;
              with_record.push_back("record");
              return with_record;
            }()));
  auto again = RunQuennet({u"--undo", u"record"}, c);
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.err, "folders left as they are, under their old name already: 4\n");
  EXPECT_EQ(Lines(again.out), std::vector<std::string>{"0 folder(s) restored."});
}

// The locales a record is made in and undone in: one that shows no
// Japanese, UTF-8 ones, and one of Japanese text in another encoding.
const char* const kLocales[] = {"C", "C.UTF-8", "en_US.UTF-8", "ja_JP.UTF-8", "ja_JP.EUC-JP"};

std::vector<std::string> InstalledLocales() {
  std::vector<std::string> installed;
  for (const char* locale : kLocales) {
    if (MissingLocales({locale}).empty()) installed.push_back(locale);
  }
  return installed;
}

std::string MissingOfLocales() {
  return MissingLocales({kLocales[0], kLocales[1], kLocales[2], kLocales[3], kLocales[4]});
}

// A "?" stands for what the writer's locale could not show, whatever the
// reader's shows: full-width parents that print as "?" in one locale and as
// themselves in another, three of them alike in C and told apart by the
// names they hold, each folder restored byte for byte.
TEST(UndoTest, ARecordMadeInOneLocaleIsUndoneInEveryOther) {
  std::vector<std::string> locales = InstalledLocales();
  TempFolder top;
  // The example of the README, and 3,000 leaves below parents alike in C.
  std::vector<std::string> entries = {"Photos/２０１４/旅行/", "Photos/２０１４/ＸＭＡＳ/",
                                      "Photos/ＴＭＰ/"};
  const char* const kinds[] = {"写Ｎ", "\xF0\x9F\x98\x80Ｎ", "ＮＯ", "Ｂ\xFF\x01"};
  for (int i = 0; i < 3000; ++i) {
    entries.push_back("ＡＬＢＵＭ/２０１" +
                      std::string(i < 1000   ? "３"
                                  : i < 2000 ? "４"
                                             : "５") +
                      "/" + kinds[i % 4] + std::to_string(1000 + i) + "/");
  }
  MakeTree(top.path(), entries);
  const std::vector<std::string> before = Tree(top.path());
  RunOptions options;
  options.working_folder = top.path();
  for (const std::string& writer : locales) {
    options.environment = {"LC_ALL=" + writer};
    auto run = RunQuennet({u"Photos", u"ＡＬＢＵＭ"}, options);
    ASSERT_EQ(run.status, 0) << writer << ": " << run.err;
    ASSERT_EQ(Lines(run.out).size(), 3003u) << writer;
    testing::WriteFile(top / "record", run.out);
    for (const std::string& reader : locales) {
      SCOPED_TRACE("made in " + writer + ", undone in " + reader);
      options.environment = {"LC_ALL=" + reader};
      auto undo = RunQuennet({u"--undo", u"record"}, options);
      EXPECT_EQ(undo.status, 0) << undo.err.substr(0, 1000);
      std::vector<std::string> restored = Tree(top.path());
      restored.erase(std::find(restored.begin(), restored.end(), "record"));
      ASSERT_EQ(restored, before);
      if (reader == locales.back()) break;
      // Renamed again for the next reader, with the same record.
      options.environment = {"LC_ALL=" + writer};
      ASSERT_EQ(RunQuennet({u"Photos", u"ＡＬＢＵＭ"}, options).out, run.out);
    }
  }
  std::string missing = MissingOfLocales();
  if (!missing.empty()) GTEST_SKIP() << missing;
}

// Where the "?" of a record made in C fits two folders that both hold the
// new name, no locale tells them apart: the line is refused; lines alike
// as many as the folders they fit still take one each.
TEST(UndoTest, WhatARecordMadeInCDoesNotTellIsRefusedInEveryLocale) {
  for (const std::string& reader : InstalledLocales()) {
    SCOPED_TRACE(reader);
    TempFolder top;
    MakeTree(top.path(), {"R/２０１４/ＸＭＡＳ/", "R/２０１５/sub/", "S/Ａ\x01/", "S/Ａ\x02/"});
    RunOptions options;
    options.working_folder = top.path();
    options.environment = {"LC_ALL=C"};
    auto run = RunQuennet({u"R", u"S"}, options);
    ASSERT_EQ(run.status, 0) << run.err;
    testing::WriteFile(top / "record", run.out);
    MakeTree(top.path(), {"R/２０１５/XMAS/"});
    options.environment = {"LC_ALL=" + reader};
    auto undo = testing::UndoPreviewThenReal(u"record", top.path(), options);
    EXPECT_EQ(undo.status, 2);
    EXPECT_EQ(Lines(undo.err).size(), 2u) << undo.err;
    const std::string c = "????";  // 2014 as C shows it
    EXPECT_NE(undo.err.find("R/" + c + "/XMAS R/" + c + "/" + c + ": "), std::string::npos)
        << undo.err;
    EXPECT_EQ(Tree(top.path()),
              Sorted({"R/", "R/２０１４/", "R/２０１４/XMAS/", "R/２０１５/", "R/２０１５/XMAS/",
                      "R/２０１５/sub/", "S/", "S/Ａ\x01/", "S/Ａ\x02/", "record"}));
  }
  std::string missing = MissingOfLocales();
  if (!missing.empty()) GTEST_SKIP() << missing;
}

// A record in an encoding that none of the guesses reads, code page 1252
// as a Windows run writes it, is read in the one the user names; a name no
// encoding has is refused before anything is renamed.
TEST(UndoTest, ARecordIsReadInTheEncodingTheUserNames) {
  std::string missing = MissingLocales({"en_US.UTF-8"});
  if (!missing.empty()) GTEST_SKIP() << missing;
  TempFolder top;
  MakeTree(top.path(), {"t/ｃａｆ\u00E9/", "t/ＡＢ/"});
  RunOptions options;
  options.working_folder = top.path();
  const std::vector<std::string> before = Tree(top / "t");
  ASSERT_EQ(RunQuennet({u"t"}, options).status, 0);
  const std::vector<std::string> renamed = Tree(top / "t");
  testing::WriteFile(top / "record",
                     "t/???\xE9 t/caf\xE9\r\nt/?? t/AB\r\n2 folder(s) changed.\r\n");
  struct Case {
    std::string named;  // QUENNET_RECORD_ENCODING's value
    int status;
    std::string said;  // on standard error
  } cases[] = {
      {"no-such-encoding", 1,
       "cannot undo; nothing was renamed: record: QUENNET_RECORD_ENCODING names no encoding this "
       "system has: no-such-encoding\n"},
      {"1252", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    options.environment = {"LC_ALL=en_US.UTF-8", "QUENNET_RECORD_ENCODING=" + c.named};
    auto undo = c.status == 0 ? testing::UndoPreviewThenReal(u"record", top / "t", options)
                              : RunQuennet({u"--undo", u"record"}, options);
    EXPECT_EQ(undo.status, c.status) << undo.err;
    EXPECT_EQ(testing::WithoutKeptRecordLine(undo.err), c.said);
    EXPECT_EQ(Tree(top / "t"), c.status == 0 ? before : renamed);
  }
}

// A line of the tool's own that stands alone on standard error is passed
// over only as a whole: a folder may bear its words.
TEST(UndoTest, FoldersNamedLikeTheToolsOwnLinesAreRestored) {
  TempFolder top;
  MakeTree(top.path(), {"interrupted/ＡＢ/", "中断しました/ＣＤ/"});
  RunOptions in_top;
  in_top.working_folder = top.path();
  auto run = RunQuennet({u"interrupted", u"中断しました"}, in_top);
  ASSERT_EQ(run.status, 0) << run.err;
  testing::WriteFile(top / "record", run.out);
  auto undo = RunQuennet({u"--undo", top / "record"}, in_top);
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(Lines(undo.out).back(), "2個のフォルダーを元に戻しました。");
  EXPECT_EQ(Tree(top.path()), Sorted({"interrupted/", "interrupted/ＡＢ/", "record",
                                      "中断しました/", "中断しました/ＣＤ/"}));
}

// A path the system would cut short at a U+0000 names another folder: here
// x/AB, which no line names. Each record that holds one in its second line,
// as an escape of the exact record, as a byte of a printed one after a
// sound line, or in the folder the run started in, is refused at that line,
// and nothing is renamed.
TEST(UndoTest, APathCutShortByAZeroIsABadLineAndRenamesNothing) {
  using namespace std::string_literals;
  const std::string header =
      "\xEF\xBB\xBF# quennet: exact names; %uXXXX stands for a unit that is not shown, %25 for %\n";
  TempFolder top;
  MakeTree(top.path(), {"x/AB/", "x/y/CD/"});
  const std::vector<std::string> before = Tree(top.path());
  struct Case {
    const char* what;
    std::string record;
  } cases[] = {
      {"an escape", header + "x%u0000/y/ＡＢ x%u0000/y/AB\n"},
      {"a byte", "x/y/ＣＤ x/y/CD\nx\0/y/ＡＢ x\0/y/AB\n"s},
      {"the folder the run started in",
       header + "# started in: " + U8(top / "x") + "%u0000/y\nq/ＡＢ q/AB\n"},
  };
  RunOptions in_top;
  in_top.working_folder = top.path();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::WriteFile(top / "record", c.record);
    auto undo = RunQuennet({u"--undo", top / "record"}, in_top);
    EXPECT_EQ(undo.status, 1);
    const std::string refused =
        "元に戻せません。何も変更していません: 記録の2行目: quennet が書く行ではありません: ";
    EXPECT_EQ(undo.err.rfind(refused, 0), 0u) << undo.err;
    std::vector<std::string> after = Tree(top.path());
    after.erase(std::find(after.begin(), after.end(), "record"));
    EXPECT_EQ(after, before);
  }
}

// A folder of the record's path swapped for a link by someone else who may
// write there would steer the undo out of the tree; one of the user's own,
// or of root's, is followed as the run followed it.
TEST(UndoTest, LinksOfOtherUsersInThePathAreNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to nobody";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  for (bool foreign : {true, false}) {
    SCOPED_TRACE(foreign ? "nobody's link" : "root's link");
    TempFolder top;
    MakeTree(top.path(), {"t/sub/ＡＢ/", "victim/AB/"});
    auto run = RunQuennet({top / "t"});
    ASSERT_EQ(run.status, 0) << run.err;
    testing::WriteFile(top / "record", run.out);
    std::string t = U8(top / "t");
    ASSERT_EQ(rename((t + "/sub").c_str(), (t + "/moved").c_str()), 0);
    ASSERT_EQ(symlink(U8(top / "victim").c_str(), (t + "/sub").c_str()), 0);
    if (foreign) {
      ASSERT_EQ(lchown((t + "/sub").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    auto undo = testing::UndoPreviewThenReal(top / "record", top / "t");
    if (foreign) {
      EXPECT_EQ(undo.status, 2);
      EXPECT_EQ(undo.err, "名前を変更できません: " + t + "/sub/AB " + t +
                              "/sub/ＡＢ: パスの途中に別の利用者のリンクがあります\n" +
                              testing::RefusedCountLine(1, false, true));
      EXPECT_EQ(Tree(top / "victim"), std::vector<std::string>{"AB/"});
    } else {
      EXPECT_EQ(undo.status, 0) << undo.err;
      EXPECT_EQ(Tree(top / "victim"), std::vector<std::string>{"ＡＢ/"});
    }
    EXPECT_EQ(Tree(top / "t/moved"), std::vector<std::string>{"AB/"});
  }
}

// Names that differ only in letter case stood side by side before the run,
// and go back so under Windows' rules, whether the run kept one from
// becoming a twin again (its own --windows-names) or made both: the rule is
// for a run's new names, and the same record taken as a run's is refused,
// on disk or within the batch.
TEST(UndoTest, CaseTwinsComeBackUnderWindowsRules) {
  const std::string twin = "大文字と小文字だけが違う名前があり、Windows では区別できません";
  for (bool run_windows_names : {true, false}) {
    SCOPED_TRACE(run_windows_names ? "run with --windows-names" : "plain run");
    TempFolder top;
    MakeTree(top.path(), {"t/ＡＸ/", "t/ａｘ/", "t/ＢＹ/"});
    std::vector<std::string> before = Tree(top / "t");
    auto run =
        run_windows_names ? RunQuennet({u"--windows-names", top / "t"}) : RunQuennet({top / "t"});
    ASSERT_EQ(Lines(run.out).size(), run_windows_names ? 3u : 4u) << run.out << run.err;
    LeafFolderList list;
    RecordProblem problem;
    RecordCounts counts;
    ASSERT_TRUE(ReadRecord(DecodeRecord(run.out), list, problem, counts)) << U8(problem.why);
    RenameOptions options;
    options.windows_names = true;
    options.action = Action::kRun;
    auto as_run = testing::CaptureRenames(list, Mode::kPreview, nullptr, {}, options);
    EXPECT_EQ(as_run.tally.changed, static_cast<long long>(list.size()) - 1);
    EXPECT_NE(as_run.err.find(twin), std::string::npos) << as_run.err;
    options.action = Action::kUndo;
    for (Mode mode : {Mode::kPreview, Mode::kRename}) {
      auto undo = testing::CaptureRenames(list, mode, nullptr, {}, options);
      EXPECT_EQ(undo.tally.changed, static_cast<long long>(list.size()));
      EXPECT_EQ(undo.err, "");
    }
    EXPECT_EQ(Tree(top / "t"), before);
  }
}

}  // namespace
}  // namespace quennet
