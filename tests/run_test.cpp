// The whole tool, run as a separate process on real trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "test_util.h"

namespace quennet {
namespace {

using testing::Join;
using testing::Lines;
using testing::MakeTree;
using testing::RunQuennet;
using testing::Shown;
using testing::Sorted;
using testing::TempFolder;
using testing::Tree;
using testing::U16;

std::string Closing(int count) {
  return testing::ShownText(U16(std::to_string(count) + "個のフォルダーを変更しました。"),
                            U16(std::to_string(count) + " folder(s) changed."));
}

// The rename lines of `out` in sorted order, with the closing line checked to
// come last; listing order differs between file systems.
std::vector<std::string> SortedRenames(const std::string& out, int count) {
  std::vector<std::string> lines = Lines(out);
  EXPECT_FALSE(lines.empty());
  if (lines.empty()) return lines;
  EXPECT_EQ(lines.back(), Closing(count));
  lines.pop_back();
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string Line(const std::u16string& from, const std::u16string& to) {
  return Shown(from + u" " + to);
}

TEST(RunTest, WrongArgumentCountPrintsUsageAndTouchesNothing) {
  TempFolder top;
  MakeTree(top.path(), {"ＡＢ/"});
  for (const auto& arguments :
       {std::vector<std::u16string>{}, std::vector<std::u16string>{top.path(), top.path()}}) {
    auto result = RunQuennet(arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, testing::ShownText(u"使用方法\n\tquennet [フォルダー名]\n",
                                             u"Usage:\n\tquennet [folder]\n"));
    EXPECT_EQ(result.err, "");
  }
  EXPECT_EQ(Tree(top.path()), std::vector<std::string>{"ＡＢ/"});
}

TEST(RunTest, RenamesTheLeavesOfTheExampleTree) {
  TempFolder top;
  std::u16string photos = top / "Photos";
  MakeTree(photos, {"２０１４/旅行/", "２０１４/ＸＭＡＳ/", "ＴＭＰ/", "ＦＩＬＥ.txt"});
  auto result = RunQuennet({photos});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(SortedRenames(result.out, 2),
            Sorted({Line(Join(photos, "/ＴＭＰ"), Join(photos, "/TMP")),
                    Line(Join(photos, "/２０１４/ＸＭＡＳ"), Join(photos, "/２０１４/XMAS"))}));
  EXPECT_EQ(Tree(photos),
            Sorted({"TMP/", "ＦＩＬＥ.txt", "２０１４/", "２０１４/XMAS/", "２０１４/旅行/"}));
}

TEST(RunTest, NothingToRenameGivesOnlyTheClosingLine) {
  TempFolder top;
  MakeTree(top.path(), {"empty/", "full/旅行/", "full/（株）/", "full/ＦＩＬＥ", "full/～￥/"});
  for (const char* folder : {"empty", "full"}) {
    auto result = RunQuennet({top / folder});
    EXPECT_EQ(result.status, 0) << folder;
    EXPECT_EQ(result.out, Closing(0) + Shown(u"\n")) << folder;
  }
}

TEST(RunTest, ParentWithSubfoldersKeepsItsFullWidthName) {
  TempFolder top;
  MakeTree(top.path(), {"Ｄ/ＡＢＣ/", ".ＤＯＴ/"});
  auto result = RunQuennet({top.path()});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(SortedRenames(result.out, 2),
            Sorted({Line(top / ".ＤＯＴ", top / ".DOT"), Line(top / "Ｄ/ＡＢＣ", top / "Ｄ/ABC")}));
  EXPECT_EQ(Tree(top.path()), Sorted({".DOT/", "Ｄ/", "Ｄ/ABC/"}));
}

TEST(RunTest, PrintedPathsBeginWithTheArgumentAsGiven) {
  TempFolder top;
  MakeTree(top.path(), {"Ｄ/ＡＢ/"});
  testing::RunOptions in_top;
  in_top.working_folder = top.path();

  auto relative = RunQuennet({u"Ｄ"}, in_top);
  EXPECT_EQ(relative.status, 0);
  EXPECT_EQ(Lines(relative.out),
            (std::vector<std::string>{Line(Join(u"Ｄ", "/ＡＢ"), Join(u"Ｄ", "/AB")), Closing(1)}));

  MakeTree(top.path(), {"Ｄ/ＣＤ/"});
  std::u16string trailing = top / "Ｄ/";
  auto doubled = RunQuennet({trailing});
  EXPECT_EQ(doubled.status, 0);
  EXPECT_EQ(
      Lines(doubled.out),
      (std::vector<std::string>{Line(Join(trailing, "/ＣＤ"), Join(trailing, "/CD")), Closing(1)}));
}

TEST(RunTest, EmptyArgumentNamesNoFolder) {
  TempFolder top;
  MakeTree(top.path(), {"ＡＢ/"});
  testing::RunOptions in_top;
  in_top.working_folder = top.path();
  auto result = RunQuennet({u""}, in_top);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, Closing(0) + Shown(u"\n"));
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Tree(top.path()), std::vector<std::string>{"ＡＢ/"});
}

TEST(RunTest, MissingFolderOrFileGivesCountZeroAndNoMessage) {
  TempFolder top;
  MakeTree(top.path(), {"ＦＩＬＥ"});
  for (const char* name : {"missing", "ＦＩＬＥ"}) {
    auto result = RunQuennet({top / name});
    EXPECT_EQ(result.status, 0) << name;
    EXPECT_EQ(result.out, Closing(0) + Shown(u"\n")) << name;
    EXPECT_EQ(result.err, "") << name;
  }
}

TEST(RunTest, RefusedRenamesAreReportedNotCountedAndLoseNothing) {
  TempFolder top;
  // "ＡＢ" and "AＢ" both fold to "AB", which exists already; "ＸＹ" and "ＸY"
  // both fold to "XY", which the first of them takes; "．" and "．．" would
  // name the folder itself and its parent.
  MakeTree(top.path(), {"t/AB/", "t/ＡＢ/", "t/AＢ/", "t/．/", "t/．．/", "t/ＣＤ/", "t/ｅ/ＸＹ/",
                        "t/ｅ/ＸY/"});
  // The preview runs first and must predict every one of them.
  auto result = testing::RunPreviewThenReal(top / "t");
  EXPECT_EQ(result.status, 2);
  std::vector<std::string> renames = SortedRenames(result.out, 2);
  ASSERT_EQ(renames.size(), 2u);
  EXPECT_EQ(renames[0], Line(top / "t/ＣＤ", top / "t/CD"));
  std::string xy_winner = renames[1].rfind(Shown(top / "t/ｅ/ＸＹ") + " ", 0) == 0 ? "ＸＹ" : "ＸY";
  std::string xy_loser = xy_winner == "ＸＹ" ? "ＸY" : "ＸＹ";
  EXPECT_EQ(renames[1], Line(top / ("t/ｅ/" + xy_winner), top / "t/ｅ/XY"));
  // One line for each refusal, naming both paths; then the system's reason.
  std::vector<std::string> errors = Lines(result.err);
  EXPECT_EQ(errors.size(), 5u) << result.err;
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"AＢ", "AB"},
                                 {"ＡＢ", "AB"},
                                 {"．", "."},
                                 {"．．", ".."},
                                 {"ｅ/" + xy_loser, "ｅ/XY"}}) {
    std::string expected = testing::ShownText(u"名前を変更できません: ", u"cannot rename: ") +
                           Line(top / ("t/" + from), top / ("t/" + to)) + ": ";
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [&](const std::string& line) { return line.rfind(expected, 0) == 0; }),
              1)
        << expected << "\n"
        << result.err;
  }
  EXPECT_EQ(Tree(top / "t"), Sorted({"AB/", "AＢ/", "CD/", "ＡＢ/", "．/", "．．/", "ｅ/", "ｅ/XY/",
                                     "ｅ/" + xy_loser + "/"}));
}

// New names that would change what a later command does with the folder,
// on every system, and the device names that Windows reserves, in a preview
// and in the real run alike.
TEST(RunTest, NewNamesThatActAsOptionsHideOrNameDevicesAreRefused) {
  bool windows = testing::kSep == u'\\';
  const std::u16string dash = u"新しい名前は「-」で始まり、コマンドにオプションとして読まれます";
  const std::u16string dot = u"新しい名前は「.」で始まり、フォルダーが隠れます";
  const std::u16string device = u"名前がデバイス名になります";
  struct Case {
    std::u16string name;
    std::u16string new_name;
    std::u16string reason;  // empty: renamed
    std::u16string reason_in_english;
  } cases[] = {
      {u"－ｒｆ", u"-rf", dash,
       u"the new name would begin with \"-\", which commands read as an option"},
      {u"．ｃｏｎｆｉｇ", u".config", dot,
       u"the new name would begin with \".\", which hides the folder"},
      // A name that began so already does nothing new.
      {u"-ｘ", u"-x", {}, {}},
      {u".ｙ", u".y", {}, {}},
      {u"Ａ－．Ｂ", u"A-.B", {}, {}},
      {u"ＣＯＮＩＮ＄", u"CONIN$", device, u"the name is a device name"},
      {u"ｃｏｎｏｕｔ＄．ｔｘｔ", u"conout$.txt", device, u"the name is a device name"},
      {u"ＣＯＭ\u00B9", u"COM\u00B9", device, u"the name is a device name"},
      {u"ｌｐｔ\u00B3．ｌｏｇ", u"lpt\u00B3.log", device, u"the name is a device name"},
      {u"ＣＯＭ１０", u"COM10", {}, {}},
  };
  TempFolder top;
  std::u16string folder = top / "t";
  for (const Case& c : cases) {
    std::filesystem::create_directories(testing::Native(folder + testing::kSep + c.name));
  }
  std::vector<std::string> renamed;
  std::vector<std::string> refused;
  std::vector<std::string> tree;
  for (const Case& c : cases) {
    std::u16string from = folder + testing::kSep + c.name;
    std::u16string to = folder + testing::kSep + c.new_name;
    bool refuse = !c.reason.empty() && (windows || c.reason != device);
    if (refuse) {
      refused.push_back(testing::ShownText(u"名前を変更できません: ", u"cannot rename: ") +
                        Line(from, to) + ": " + testing::ShownText(c.reason, c.reason_in_english));
    } else {
      renamed.push_back(Line(from, to));
    }
    tree.push_back(testing::U8(refuse ? c.name : c.new_name) + "/");
  }
  auto result = testing::RunPreviewThenReal(folder);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(SortedRenames(result.out, static_cast<int>(renamed.size())), Sorted(renamed));
  EXPECT_EQ(Sorted(Lines(result.err)), Sorted(refused));
  EXPECT_EQ(Tree(folder), Sorted(tree));
}

// The command line: the one-word forms of the first version, and the options
// added since.
TEST(RunTest, CommandLines) {
  TempFolder top;
  MakeTree(top.path(), {"-n/ＡＢ/", "t/ＣＤ/"});
  testing::RunOptions in_top;
  in_top.working_folder = top.path();
  std::string usage = testing::ShownText(u"使用方法", u"Usage:");
  std::string would =
      testing::ShownText(u"1個のフォルダーを変更します。", u"1 folder(s) would be changed.");
  std::string preview_line = Line(u"t" + std::u16string(1, testing::kSep) + u"ＣＤ",
                                  u"t" + std::u16string(1, testing::kSep) + u"CD");
  struct Case {
    std::vector<std::u16string> arguments;
    int status;
    std::string first_line;
    std::string second_line;
  } cases[] = {
      {{}, 1, usage, testing::ShownText(u"\tquennet [フォルダー名]", u"\tquennet [folder]")},
      {{u"t", u"t"}, 1, usage, ""},
      {{u"-x", u"t"}, 1, usage, ""},
      {{u"--help", u"t"}, 1, usage, ""},
      {{u"-n", u"--"}, 1, usage, ""},
      {{u"--help"},
       0,
       usage,
       testing::ShownText(u"\tquennet [-n | --dry-run] [--] フォルダー名",
                          u"\tquennet [-n | --dry-run] [--] folder")},
      {{u"--version"}, 0, "quennet " QUENNET_VERSION, ""},
      {{u"-n", u"t"}, 0, preview_line, would},
      {{u"--dry-run", u"t"}, 0, preview_line, would},
      {{u"--dry-run", u"--", u"t"}, 0, preview_line, would},
      // One word alone is the folder, and "--" lets a folder begin with "-".
      {{u"-n"},
       0,
       Line(u"-n" + std::u16string(1, testing::kSep) + u"ＡＢ",
            u"-n" + std::u16string(1, testing::kSep) + u"AB"),
       Closing(1)},
      {{u"--", u"t"},
       0,
       Line(u"t" + std::u16string(1, testing::kSep) + u"ＣＤ",
            u"t" + std::u16string(1, testing::kSep) + u"CD"),
       Closing(1)},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const auto& a : c.arguments) words += "[" + Shown(a) + "]";
    SCOPED_TRACE(words);
    auto result = RunQuennet(c.arguments, in_top);
    EXPECT_EQ(result.status, c.status);
    std::vector<std::string> lines = Lines(result.out);
    lines.resize(std::max<std::size_t>(lines.size(), 2));
    EXPECT_EQ(lines[0], c.first_line);
    if (!c.second_line.empty()) {
      EXPECT_EQ(lines[1], c.second_line);
    }
  }
  EXPECT_EQ(Tree(top.path()), Sorted({"-n/", "-n/AB/", "t/", "t/CD/"}));
}

}  // namespace
}  // namespace quennet
