// A tree that someone else changes behind quennet's back: between the walk
// and the renames, just before a rename, and while the walk lists it.
// Whatever takes a folder's place, nothing is renamed through it, nothing
// outside the tree is touched and nothing is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "fold.h"
#include "fs.h"
#include "leaf.h"
#include "refusal.h"
#include "test_util.h"
#include "walk.h"

namespace quennet {
namespace {

using testing::Captured;
using testing::CaptureRenames;
using testing::Lines;
using testing::MakeTree;
using testing::PutInPlace;
using testing::Shown;
using testing::ShownText;
using testing::Sorted;
using testing::StandIn;
using testing::TempFolder;
using testing::Tree;

std::string RenameLine(const std::u16string& from, const std::u16string& to) {
  return Shown(from + u" " + to);
}

// The error line for a refused rename, up to the reason.
std::string RefusedLine(const std::u16string& from, const std::u16string& to) {
  return ShownText(u"名前を変更できません: ", u"cannot rename: ") + RenameLine(from, to) + ": ";
}

std::string ReplacedLine(const std::u16string& from, const std::u16string& to) {
  return RefusedLine(from, to) + ShownText(u"フォルダーが走査の後で置き換えられました",
                                           u"the folder was replaced since the walk");
}

const char* NameOf(StandIn stand_in) {
  switch (stand_in) {
    case StandIn::kFile:
      return "file";
    case StandIn::kLink:
      return "link";
    case StandIn::kFolder:
      return "folder";
  }
  return "";
}

TEST(RaceTest, TreeChangedBetweenWalkAndRenamesLosesNothing) {
  TempFolder top;
  MakeTree(top.path(), {"t/ＡＢ/", "t/ＣＤ/", "t/ＥＦ/"});
  LeafFolderList list = testing::WalkedLeaves(top / "t");
  ASSERT_EQ(list.size(), 3u);

  // After the walk: ＡＢ goes away, and a folder CD with something in it appears.
  ASSERT_TRUE(std::filesystem::remove(testing::Native(top / "t/ＡＢ")));
  MakeTree(top.path(), {"t/CD/keep"});

  Captured run = CaptureRenames(list);
  EXPECT_EQ(run.tally.changed, 1);
  EXPECT_TRUE(run.tally.refused);
  EXPECT_EQ(Lines(run.out), std::vector<std::string>{RenameLine(top / "t/ＥＦ", top / "t/EF")});
  std::vector<std::string> errors = Sorted(Lines(run.err));
  ASSERT_EQ(errors.size(), 2u) << run.err;
  EXPECT_EQ(errors[0].rfind(RefusedLine(top / "t/ＡＢ", top / "t/AB"), 0), 0u) << run.err;
  EXPECT_EQ(errors[1].rfind(RefusedLine(top / "t/ＣＤ", top / "t/CD"), 0), 0u) << run.err;
  EXPECT_EQ(Tree(top / "t"), Sorted({"CD/", "CD/keep", "EF/", "ＣＤ/"}));
}

// A parent folder swapped between the walk and the renames, for another
// folder that holds a leaf of the same name or for a link to a folder
// outside: the rename is refused and followed nowhere.
TEST(RaceTest, ParentSwappedAfterTheWalkIsRefusedAndNothingOutsideIsTouched) {
  for (StandIn stand_in : {StandIn::kFolder, StandIn::kLink}) {
    SCOPED_TRACE(NameOf(stand_in));
    TempFolder top;
    MakeTree(top.path(), {"t/p/ＸＹ/", "t/q/ＺＷ/", "elsewhere/ＸＹ/", "moved/"});
    LeafFolderList list = testing::WalkedLeaves(top / "t");
    ASSERT_EQ(list.size(), 2u);

    std::string why;
    if (!PutInPlace(top / "t/p", stand_in, why, top / "elsewhere", top / "moved/p")) {
      GTEST_SKIP() << why;
    }
    if (stand_in == StandIn::kFolder) MakeTree(top.path(), {"t/p/ＸＹ/"});
    Captured run = CaptureRenames(list);
    EXPECT_EQ(run.tally.changed, 1);
    EXPECT_TRUE(run.tally.refused);
    EXPECT_EQ(Lines(run.out),
              std::vector<std::string>{RenameLine(top / "t/q/ＺＷ", top / "t/q/ZW")});
    EXPECT_EQ(Lines(run.err),
              std::vector<std::string>{ReplacedLine(top / "t/p/ＸＹ", top / "t/p/XY")});
    // Neither the folder moved away, nor what stands in its place, nor what
    // the link leads to has changed.
    EXPECT_EQ(Tree(top / "moved"), Sorted({"p/", "p/ＸＹ/"}));
    EXPECT_EQ(Tree(top / "t/p"), std::vector<std::string>{"ＸＹ/"});
    EXPECT_EQ(Tree(top / "elsewhere"), std::vector<std::string>{"ＸＹ/"});
    EXPECT_EQ(Tree(top / "t/q"), std::vector<std::string>{"ZW/"});
  }
}

// The leaf itself, swapped just before its rename once its parent is
// verified: for a file, for a link to a folder outside, or for another
// folder. Each is refused, in a preview and in a real run, and nothing else
// changes: AＢ still takes the name that ＡＢ would have taken.
TEST(RaceTest, LeafSwappedJustBeforeItsRenameIsRefused) {
  const std::map<std::u16string, StandIn> swaps = {
      {u"ＡＢ", StandIn::kFile}, {u"ＣＤ", StandIn::kLink}, {u"ＧＨ", StandIn::kFolder}};
  for (Mode mode : {Mode::kPreview, Mode::kRename}) {
    SCOPED_TRACE(mode == Mode::kPreview ? "preview" : "rename");
    TempFolder top;
    MakeTree(top.path(), {"t/ＡＢ/", "t/AＢ/", "t/ＣＤ/", "t/ＥＦ/", "t/ＧＨ/", "elsewhere/ＣＤ/"});
    LeafFolderList list = testing::WalkedLeaves(top / "t");
    ASSERT_EQ(list.size(), 5u);

    std::string why;
    auto swap = [&](const LeafFolder& leaf) {
      auto it = swaps.find(std::u16string(leaf.name()));
      if (it != swaps.end()) PutInPlace(PathOf(leaf), it->second, why, top / "elsewhere/ＣＤ");
    };
    Captured run = CaptureRenames(list, mode, nullptr, swap);
    if (!why.empty()) GTEST_SKIP() << why;
    EXPECT_EQ(run.tally.changed, 2);
    EXPECT_TRUE(run.tally.refused);
    EXPECT_EQ(Sorted(Lines(run.out)), Sorted({RenameLine(top / "t/AＢ", top / "t/AB"),
                                              RenameLine(top / "t/ＥＦ", top / "t/EF")}));
    EXPECT_EQ(Sorted(Lines(run.err)), Sorted({ReplacedLine(top / "t/ＡＢ", top / "t/AB"),
                                              ReplacedLine(top / "t/ＣＤ", top / "t/CD"),
                                              ReplacedLine(top / "t/ＧＨ", top / "t/GH")}));
    std::vector<std::string> tree = Tree(top / "t");
    if (testing::kSep == u'\\') {  // the library there tells no link from a folder
      std::replace(tree.begin(), tree.end(), std::string("ＣＤ/"), std::string("ＣＤ@"));
    }
    bool renamed = mode == Mode::kRename;
    EXPECT_EQ(tree, Sorted({"ＡＢ", "ＣＤ@", "ＧＨ/", renamed ? "AB/" : "AＢ/",
                            renamed ? "EF/" : "ＥＦ/"}));
    EXPECT_EQ(Tree(top / "elsewhere"), std::vector<std::string>{"ＣＤ/"});
  }
}

// A subfolder that its parent's listing showed, and that a file or a link
// has taken the place of by the time it is listed itself, is reported,
// never entered or renamed.
TEST(RaceTest, SubfolderReplacedDuringTheWalkIsReported) {
  for (StandIn stand_in : {StandIn::kFile, StandIn::kLink}) {
    SCOPED_TRACE(NameOf(stand_in));
    TempFolder top;
    MakeTree(top.path(), {"t/d/ＡＢ/", "t/d/ＣＤ/", "elsewhere/ＸＹ/"});
    bool swapped = false;
    std::string why;
    // On one worker the first tick comes after d alone is listed.
    auto tick = [&](std::size_t, std::size_t) {
      if (swapped) return;
      swapped = true;
      PutInPlace(top / "t/d/ＡＢ", stand_in, why, top / "elsewhere");
    };
    LeafFolderList list;
    std::vector<WalkProblem> problems;
    WalkOptions options;
    options.tick = tick;
    CollectLeafFolders(list, top / "t", problems, options);
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(swapped);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(PathOf(list[0]), top / "t/d/ＣＤ");
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].path, top / "t/d/ＡＢ");
    EXPECT_EQ(problems[0].error, MakeError(Refusal::kReplaced));
  }
}

// A preview takes the walk's listing for whether a new name is free where
// the folder tells letter case apart, with no look of its own: a folder made
// at the new name after the walk shows in the run, refused, and in the
// preview only where the folder ignores letter case and the preview asks it.
TEST(RaceTest, APreviewJudgesANewNameByTheWalksListing) {
  TempFolder top;
  MakeTree(top.path(), {"t/ＡＢ/"});
  LeafFolderList list = testing::WalkedLeaves(top / "t");
  ASSERT_EQ(list.size(), 1u);
  Found found;
  std::error_code error;
  FolderRef folder = OpenParent(*list[0].parent, found, error);
  ASSERT_TRUE(folder) << error.message();
  bool asks = Volumes().IgnoresCase(folder);
  auto made_meanwhile = [&](const LeafFolder&) { MakeTree(top.path(), {"t/AB/"}); };
  Captured preview = CaptureRenames(list, Mode::kPreview, nullptr, made_meanwhile);
  Captured run = CaptureRenames(list, Mode::kRename, nullptr, made_meanwhile);
  EXPECT_EQ(preview.tally.changed, asks ? 0 : 1) << preview.err;
  EXPECT_EQ(run.tally.changed, 0);
  EXPECT_EQ(run.tally.refused, 1);
  EXPECT_EQ(Tree(top / "t"), Sorted({"AB/", "ＡＢ/"}));
}

}  // namespace
}  // namespace quennet
