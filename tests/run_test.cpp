// The whole tool, run as a separate process on real trees.
#include <gtest/gtest.h>

#include <algorithm>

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
  // "ＡＢ" and "AＢ" both fold to "AB", which exists already; "．" and "．．"
  // would name the folder itself and its parent.
  MakeTree(top.path(), {"t/AB/", "t/ＡＢ/", "t/AＢ/", "t/．/", "t/．．/", "t/ＣＤ/"});
  auto result = RunQuennet({top / "t"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(SortedRenames(result.out, 1),
            std::vector<std::string>{Line(top / "t/ＣＤ", top / "t/CD")});
  // One line for each refusal, naming both paths; then the system's reason.
  std::vector<std::string> errors = Lines(result.err);
  EXPECT_EQ(errors.size(), 4u) << result.err;
  for (const auto& [from, to] : {std::pair{"AＢ", "AB"}, std::pair{"ＡＢ", "AB"},
                                 std::pair{"．", "."}, std::pair{"．．", ".."}}) {
    std::string expected = testing::ShownText(u"名前を変更できません: ", u"cannot rename: ") +
                           Line(top / ("t/" + std::string(from)), top / ("t/" + std::string(to))) +
                           ": ";
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [&](const std::string& line) { return line.rfind(expected, 0) == 0; }),
              1)
        << expected << "\n"
        << result.err;
  }
  EXPECT_EQ(Tree(top / "t"), Sorted({"AB/", "AＢ/", "CD/", "ＡＢ/", "．/", "．．/"}));
}

}  // namespace
}  // namespace quennet
