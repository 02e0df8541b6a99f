// Walking real trees: the leaves found, their order, and what counts as empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "fold.h"
#include "fs.h"
#include "leaf.h"
#include "path.h"
#include "pool.h"
#include "test_util.h"
#include "walk.h"

namespace quennet {
namespace {

using testing::Join;
using testing::MakeTree;
using testing::TempFolder;

std::vector<std::u16string> Sorted16(std::vector<std::u16string> paths) {
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::vector<std::u16string> Paths(const LeafFolderList& list) {
  std::vector<std::u16string> paths;
  for (const LeafFolder& leaf : list) paths.push_back(PathOf(leaf));
  return paths;
}

TEST(CollectTest, FolderWithoutSubfoldersYieldsNothing) {
  TempFolder top;
  MakeTree(top.path(), {"file", "ＦＩＬＥ"});
  LeafFolderList list;
  std::vector<WalkProblem> problems;
  EXPECT_EQ(CollectLeafFolders(list, top.path(), problems), 0u);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(problems.empty());
}

TEST(CollectTest, CollectsLeavesThatFoldDepthFirstInListingOrder) {
  TempFolder top;
  MakeTree(top.path(), {"A/ｘ/", "A/ｙ/ｚ/", "A/ｙ/ｆｉｌｅ", "A/．ｄｏｔ/", "A/plain/"});
  LeafFolderList list;
  std::vector<WalkProblem> problems;
  std::u16string a = top / "A";
  EXPECT_EQ(CollectLeafFolders(list, a, problems), 5u);
  EXPECT_TRUE(problems.empty());

  // The expected order is the system's own order of A's entries; "plain"
  // keeps its name and is no candidate.
  std::vector<std::u16string> expected;
  for (const auto& entry : std::filesystem::directory_iterator(testing::Native(a))) {
    std::u16string name = testing::FromNative(entry.path().filename());
    if (!entry.is_directory() || name == u"plain") continue;
    expected.push_back(name == u"ｙ" ? Join(a, "/ｙ/ｚ") : a + testing::kSep + name);
  }
  EXPECT_EQ(Paths(list), expected);
  const std::map<std::u16string, std::u16string> new_names = {
      {u"ｘ", u"x"}, {u"ｚ", u"z"}, {u"．ｄｏｔ", u".dot"}};
  for (const LeafFolder& leaf : list) {
    std::u16string path = PathOf(leaf);
    EXPECT_EQ(leaf.name(), path.substr(path.rfind(testing::kSep) + 1)) << testing::U8(path);
    auto it = new_names.find(std::u16string(leaf.name()));
    ASSERT_NE(it, new_names.end()) << testing::U8(path);
    EXPECT_EQ(leaf.new_name(), it->second);
  }
}

TEST(CollectTest, TrailingSeparatorGetsNoSecondOne) {
  TempFolder top;
  MakeTree(top.path(), {"ＸＹ/", "a/b/ＣＤ/"});
  // "/" separates on Windows too. Deep folders are opened from the given
  // one by the rest of their path, which must not lose a character.
  for (char16_t separator : {testing::kSep, u'/'}) {
    std::u16string given = top.path() + separator;
    LeafFolderList list;
    std::vector<WalkProblem> problems;
    WorkerPool pool(3);
    CollectLeafFolders(list, given, problems, testing::OnPool(pool));
    EXPECT_TRUE(problems.empty());
    ASSERT_EQ(list.size(), 2u);
    std::vector<std::u16string> paths = Paths(list);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::u16string>{Join(given, "a/b/ＣＤ"), given + u"ＸＹ"}));
    for (const LeafFolder& leaf : list)
      EXPECT_TRUE(leaf.name() == u"ＸＹ" || leaf.name() == u"ＣＤ");
  }
}

TEST(CollectTest, GivenFolderMissingOrAFileIsAProblem) {
  TempFolder top;
  MakeTree(top.path(), {"file"});
  for (const char* name : {"missing", "file"}) {
    LeafFolderList list;
    std::vector<WalkProblem> problems;
    EXPECT_EQ(CollectLeafFolders(list, top / name, problems), 0u) << name;
    EXPECT_TRUE(list.empty()) << name;
    ASSERT_EQ(problems.size(), 1u) << name;
    EXPECT_EQ(problems[0].path, top / name);
    EXPECT_TRUE(problems[0].error) << name;
  }
}

// Nested and repeated folders: each leaf once, where it was first met, and
// one parent record for each folder, whichever walk reached it.
TEST(CollectTest, SeveralFoldersGiveEachCandidateOnceInTheOrderGiven) {
  TempFolder top;
  MakeTree(top.path(), {"t/ＡＢ/", "t/s/ＣＤ/", "t/s/ＥＦ/", "u/ＧＨ/", "t/s/keep/"});
  std::u16string t = top / "t";
  std::u16string s = top / "t/s";
  std::u16string u = top / "u";
  LeafFolderList list;
  std::vector<WalkProblem> problems;
  CollectLeafFolders(list, {s, t, u, t + testing::kSep, s, top / "missing"}, problems);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].path, top / "missing");
  std::vector<std::u16string> paths = Paths(list);
  ASSERT_EQ(paths.size(), 4u);
  EXPECT_EQ(Sorted16({paths[0], paths[1]}), Sorted16({Join(s, "/ＣＤ"), Join(s, "/ＥＦ")}));
  EXPECT_EQ(paths[2], Join(t, "/ＡＢ"));
  EXPECT_EQ(paths[3], Join(u, "/ＧＨ"));
  EXPECT_EQ(list[0].parent, list[1].parent);
}

// On several workers the walk lists folders in whatever order they come;
// the list must not show it.
// Each candidate the walk finds carries whether its parent's listing showed
// its new name, to the code unit: the preview takes that for the folder's
// answer where the folder tells letter case apart.
TEST(CollectTest, EachCandidateSaysWhetherItsNewNameWasListed) {
  TempFolder top;
  MakeTree(top.path(), {"t/ＡＢ/", "t/AB",                        // a file
                        "t/ＣＤ/", "t/CD/x/", "t/ＥＦ/", "t/ef",  // another letter case
                        "t/ＧＨ/", "t/ＸＹ/", "t/ＸY/",           // neither there; both fold to XY
                        "t/s/ＩＪ/", "t/s/IJ", "t/s/ＫＬ/x", "t/s/KL/"});
  std::map<std::u16string, LeafFolder::Listed> listed;
  for (const LeafFolder& leaf : testing::WalkedLeaves(top / "t")) {
    listed[std::u16string(leaf.name())] = leaf.new_name_listed();
  }
  using Listed = LeafFolder::Listed;
  std::map<std::u16string, Listed> expected = {
      {u"ＡＢ", Listed::kTaken}, {u"ＣＤ", Listed::kTaken}, {u"ＥＦ", Listed::kFree},
      {u"ＧＨ", Listed::kFree},  {u"ＸＹ", Listed::kFree},  {u"ＸY", Listed::kFree},
      {u"ＩＪ", Listed::kTaken}, {u"ＫＬ", Listed::kTaken}};
  EXPECT_EQ(listed, expected);
  // A record's candidates come from no listing.
  LeafFolder undone(std::make_shared<const ParentFolder>(nullptr, top / "t", nullptr, FolderId()),
                    u"AB", u"ＡＢ", FolderId());
  EXPECT_EQ(undone.new_name_listed(), Listed::kNotListed);
}

TEST(CollectTest, EveryPoolWalksToTheSameListInTheSameOrder) {
  // Uneven on purpose: wide folders, deep chains, leaves beside subtrees.
  TempFolder top;
  std::vector<std::string> entries;
  for (int i = 0; i < 40; ++i) {
    std::string wide = "t/w" + std::to_string(i) + "/";
    for (int j = 0; j < i % 7; ++j) entries.push_back(wide + "ｌ" + std::to_string(j) + "/");
    std::string deep = "t/d" + std::to_string(i);
    for (int j = 0; j < i % 5; ++j) deep += "/" + std::to_string(j);
    deep += i % 3 ? "/ｄ" : "/d";  // some keep their names
    entries.push_back(deep + "/");
    entries.push_back("t/d" + std::to_string(i) + "/ｆｉｌｅ");
  }
  MakeTree(top.path(), entries);

  LeafFolderList alone;
  std::vector<WalkProblem> problems;
  EXPECT_GT(CollectLeafFolders(alone, top / "t", problems), 200u);
  ASSERT_TRUE(problems.empty());
  // Each round races differently: parts the workers finish before the
  // reader comes are gathered, the rest read as listed.
  for (std::size_t workers : {2u, 3u, 16u}) {
    WorkerPool pool(workers);
    for (int round = 0; round < 10; ++round) {
      LeafFolderList list;
      CollectLeafFolders(list, top / "t", problems, testing::OnPool(pool));
      EXPECT_EQ(Paths(list), Paths(alone)) << workers << " workers";
      EXPECT_TRUE(problems.empty());
    }
  }
}

}  // namespace
}  // namespace quennet

namespace quennet {
namespace {

// A candidate keeps its names, id and what the walk's look at it told
// whatever their lengths, whether the new name is the fold or given, and on
// a device other than its folder's; copies and moves keep them too.
TEST(LeafFolderTest, KeepsNamesAndIdThroughCopiesAndMoves) {
  SharedParent folder =
      std::make_shared<const ParentFolder>(nullptr, u"top", nullptr, FolderId{7, 1, true});
  std::u16string wide11(11, u'Ａ'), wide12(12, u'Ａ'), wide255(255, u'ｚ');
  struct Case {
    std::u16string name;
    std::u16string new_name;  // empty: the fold
    FolderId id;
    LeafLook look;  // the walk's, for the fold
  } cases[] = {
      {u"Ａ", u"", FolderId{7, 42, true}, LeafLook{true, false, false, false}},
      {wide11, u"", FolderId{7, 42, true}, LeafLook{true, true, false, true}},
      {wide12, u"", FolderId{7, 42, true}, LeafLook{true, false, true, false}},
      {wide255, u"", FolderId{7, 42, true}, LeafLook()},
      {u"ａｂ", u"", FolderId{9, 42, true}, LeafLook{true, true, true, true}},  // on another device
      {u"ａｂ", u"", FolderId{0, 0, false}, LeafLook()},
      {u"ab", u"ａｂ", FolderId{7, 42, true}, LeafLook()},  // an undo: names that fit together
      {u"abcdef", u"ａｂｃｄｅｆ", FolderId{7, 42, true}, LeafLook()},
      // An undo's new name made full-width again where marked: up to the
      // longest name that leaves room for the marks, then past it, on
      // another device, and with a unit the fold never joins.
      {u"a b1", u"ａ　b１", FolderId{7, 42, true}, LeafLook()},
      {u"abcdefghij", u"ａbｃdｅfｇhｉj", FolderId{7, 42, true}, LeafLook()},
      {u"abcdefghijk", u"ａbｃdｅfｇhｉjｋ", FolderId{7, 42, true}, LeafLook()},
      {u"ab", u"ａｂ", FolderId{9, 42, true}, LeafLook()},
      {u"a~", u"ａ～", FolderId{7, 42, true}, LeafLook()},
      {std::u16string(200, u'a'), std::u16string(200, u'ａ'), FolderId{7, 42, true}, LeafLook()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::U8(c.name));
    std::u16string expected = c.new_name;
    if (expected.empty()) {
      expected = c.name;
      FoldToHalfWidth(expected.data());
    }
    LeafFolder made = c.new_name.empty() ? LeafFolder::Folding(folder, c.name, c.id,
                                                               LeafFolder::Listed::kTaken, c.look)
                                         : LeafFolder(folder, c.name, c.new_name, c.id);
    LeafFolder copy = made;
    LeafFolderList list;
    list.push_back(std::move(made));
    list.push_back(copy);
    copy = list.front();
    list.push_back(std::move(copy));
    for (const LeafFolder& leaf : list) {
      EXPECT_EQ(leaf.name(), c.name);
      EXPECT_EQ(leaf.new_name(), expected);
      EXPECT_EQ(leaf.id().known, c.id.known);
      EXPECT_TRUE(!c.id.known || leaf.id() == c.id);
      EXPECT_EQ(leaf.parent, folder);
      LeafLook look = leaf.look();
      EXPECT_EQ(look.known, c.look.known);
      EXPECT_EQ(look.foreign, c.look.foreign);
      EXPECT_EQ(look.fixed, c.look.fixed);
      EXPECT_EQ(look.mount_root, c.look.mount_root);
      EXPECT_EQ(leaf.new_name_listed(),
                c.new_name.empty() ? LeafFolder::Listed::kTaken : LeafFolder::Listed::kNotListed);
    }
  }
}

// A record's line is read into a candidate before its folder is found: its
// names and the run's id stay as they are, inline or not, and a device it
// was given is kept, as no folder's can stand for it yet.
TEST(LeafFolderTest, KeepsNamesAndIdWithNoFolderYet) {
  struct Case {
    std::u16string name, new_name;
    FolderId id;
  } cases[] = {
      {u"ab", u"ａｂ", FolderId{0, 42, true}},
      {u"ab", u"ａｂ", FolderId{0, 0, false}},
      {u"ab", u"ａｂ", FolderId{9, 42, true}},
      {u"abcdefghijk", u"ａｂｃｄｅｆｇｈｉｊｋ", FolderId{0, 42, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::U8(c.name) + " " + std::to_string(c.id.device));
    LeafFolder line(nullptr, c.name, c.new_name, c.id);
    LeafFolder copy = line;
    for (const LeafFolder* leaf : {&line, &copy}) {
      EXPECT_EQ(leaf->name(), c.name);
      EXPECT_EQ(leaf->new_name(), c.new_name);
      EXPECT_EQ(leaf->id().known, c.id.known);
      EXPECT_EQ(leaf->id().inode, c.id.inode);
      EXPECT_EQ(leaf->id().device, c.id.device);
    }
  }
}

// A folder keeps its name and the folder it lies in; its paths are joined
// from the chain, with one separator after a top that does not end in one.
TEST(ParentFolderTest, PathsAreJoinedFromTheChain) {
  const std::u16string sep(1, kPathSeparator);
  struct Case {
    std::u16string top;
    std::vector<std::u16string> names;
    std::u16string path, below;
  } cases[] = {
      {u"top", {}, u"top", u""},
      {u"top" + sep, {}, u"top" + sep, u""},
      {u"top", {u"ａ"}, u"top" + sep + u"ａ", u"ａ"},
      {u"top", {u"ａ", u"b"}, u"top" + sep + u"ａ" + sep + u"b", u"ａ" + sep + u"b"},
      {u"top" + sep, {u"ａ", u"b"}, u"top" + sep + u"ａ" + sep + u"b", u"ａ" + sep + u"b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::U8(c.path));
    SharedParent folder = std::make_shared<const ParentFolder>(nullptr, c.top, nullptr, FolderId());
    for (const std::u16string& name : c.names) {
      folder = std::make_shared<const ParentFolder>(folder, name, nullptr, FolderId());
    }
    EXPECT_EQ(PathOf(*folder), c.path);
    EXPECT_EQ(PathOf(*folder, u"ｚ"),
              c.path + (c.path.back() == kPathSeparator ? u"" : sep) + u"ｚ");
    EXPECT_EQ(BelowTop(*folder), c.below);
  }
}

// A chain deeper than any stack is freed folder by folder, and its path is
// whole; a folder below is freed while the folders above it are still held.
TEST(ParentFolderTest, AChainOfAMillionFoldersIsFreed) {
  SharedParent top = std::make_shared<const ParentFolder>(nullptr, u"t", nullptr, FolderId());
  SharedParent folder = top;
  for (int i = 0; i < 1000000; ++i) {
    folder = std::make_shared<const ParentFolder>(folder, u"d", nullptr, FolderId());
  }
  EXPECT_EQ(PathOf(*folder).size(), 2000001u);
  folder.reset();
  EXPECT_EQ(top.use_count(), 1);
  EXPECT_EQ(PathOf(*top), u"t");
}

// Each walk, and each job's renames, stop by their own token alone: one
// stopped leaves the other whole.
TEST(CollectTest, EachWalkStopsByItsOwnToken) {
  TempFolder top;
  std::vector<std::string> entries;
  for (int i = 0; i < 40; ++i) entries.push_back("t/ｄ" + std::to_string(i) + "/ｌｅａｆ/");
  MakeTree(top.path(), entries);
  WorkerPool pool(4);
  StopToken stopped;
  stopped.Stop();
  StopToken going;
  for (const StopToken* stop : {&stopped, &going}) {
    LeafFolderList list;
    std::vector<WalkProblem> problems;
    WalkOptions options = testing::OnPool(pool);
    options.stop = stop;
    CollectLeafFolders(list, {top / "t", top / "t"}, problems, options);
    EXPECT_EQ(list.size(), stop == &going ? 40u : 0u);
    EXPECT_TRUE(problems.empty());

    RenameOptions renames;
    renames.stop = stop;
    ::testing::internal::CaptureStdout();
    RenameTally tally =
        RenameLeaves(testing::WalkedLeaves(top / "t"), Mode::kRename, nullptr, &pool, {}, renames);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(tally.changed, stop == &going ? 40 : 0);
  }
  EXPECT_FALSE(going.stopped());
}

}  // namespace
}  // namespace quennet
