// Renames on several workers: whatever the number, the same lines.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fold.h"
#include "leaf.h"
#include "pool.h"
#include "test_util.h"
#include "walk.h"

namespace quennet {
namespace {

using testing::Captured;
using testing::CaptureRenames;
using testing::MakeTree;
using testing::TempFolder;

// Leaves that only fill a folder's windows, in each of two folders.
constexpr std::size_t kFillers = 1000;

// The walk puts `t`'s leaves ＸＹ and ＸY, which fold alike, in that order
// with another folder's leaf between them; the first wins in a preview and
// in a real run, on any number of workers.
LeafFolderList SplitList(const TempFolder& top) {
  LeafFolderList walked = testing::WalkedLeaves(top / "t");
  LeafFolderList list;
  for (const char16_t* name : {u"ＸＹ", u"ＺＷ", u"ＸY"}) {
    for (const LeafFolder& leaf : walked) {
      if (leaf.name() == name) list.push_back(leaf);
    }
  }
  return list;
}

TEST(ParallelTest, FirstOfTheNamesThatFoldAlikeWinsWhereverTheyLie) {
  TempFolder top;
  MakeTree(top.path(), {"t/ＸＹ/", "t/ＸY/", "t/s/ＺＷ/"});
  for (std::size_t workers : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    WorkerPool pool(workers);
    LeafFolderList preview_list = SplitList(top);
    ASSERT_EQ(preview_list.size(), 3u);
    Captured preview = CaptureRenames(preview_list, Mode::kPreview, &pool);
    LeafFolderList list = SplitList(top);
    Captured real = CaptureRenames(list, Mode::kRename, &pool);
    EXPECT_EQ(preview.out, real.out);
    EXPECT_EQ(preview.err, real.err);
    EXPECT_EQ(real.tally.changed, 2);
    EXPECT_TRUE(real.tally.refused);
    EXPECT_EQ(testing::Lines(real.out).size(), 2u);
    EXPECT_EQ(testing::Lines(real.err).size(), 1u) << real.err;
    // ＸＹ became XY; ＸY, the later one, kept its name.
    EXPECT_TRUE(std::filesystem::exists(testing::Native(top / "t/ＸY")));
    EXPECT_FALSE(std::filesystem::exists(testing::Native(top / "t/ＸＹ")));
    MakeTree(top.path(), {"t/ＸＹ/", "t/s/ＺＷ/"});  // for the next round
    std::filesystem::remove(testing::Native(top / "t/XY"));
    std::filesystem::remove(testing::Native(top / "t/s/ZW"));
  }
}

// Two folders of three windows' candidates each, the leaves that matter at
// the start of each window and the rest filling them: the names a window's
// renames gave a folder (in a preview, as if given) are there for the next
// windows'. Leaves are keyed by folder and name. No two names differ in
// letter case alone, so the tree is the same on every system.
LeafFolderList ThreeWindows(const TempFolder& top) {
  LeafFolderList walked = testing::WalkedLeaves(top / "t");
  std::map<std::pair<std::u16string, std::u16string>, LeafFolder> leaves;
  for (const LeafFolder& leaf : walked) {
    leaves[{leaf.parent->name, std::u16string(leaf.name())}] = leaf;
  }
  const std::vector<std::vector<const char16_t*>> windows = {
      {u"ｃd", u"ｚz"}, {u"ＣＤ", u"ＡＢ"}, {u"ＺＺ", u"ＥＦ"}};
  LeafFolderList list;
  std::size_t filler = 0;
  for (const std::vector<const char16_t*>& window : windows) {
    for (const char16_t* folder : {u"a", u"b"}) {
      for (const char16_t* name : window) list.push_back(leaves.at({folder, name}));
    }
    for (; list.size() % kRecordWindow != 0 && filler < 2 * kFillers; ++filler) {
      std::u16string name = u"Ｆ" + testing::U16(std::to_string(filler / 2));
      list.push_back(leaves.at({filler % 2 ? u"b" : u"a", name}));
    }
  }
  return list;
}

TEST(ParallelTest, AFoldersNamesCarryOverFromWindowToWindow) {
  std::vector<std::string> tree;
  for (const char* folder : {"t/a/", "t/b/"}) {
    for (const char* entry : {"ｃd/", "ｚz/", "ＣＤ/", "ＡＢ/", "ＺＺ/", "ＥＦ/", "ef"}) {
      tree.push_back(std::string(folder) + entry);
    }
    for (std::size_t i = 0; i < kFillers; ++i) {
      tree.push_back(std::string(folder) + "Ｆ" + std::to_string(i) + "/");
    }
  }
  RenameOptions options;
  options.windows_names = true;
  std::string twin = testing::ShownText(
      u"大文字と小文字だけが違う名前があり、Windows では区別できません",
      u"a name that differs only in letter case is there, which Windows cannot tell apart");
  for (std::size_t workers : {1u, 4u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    TempFolder top;
    MakeTree(top.path(), tree);
    WorkerPool pool(workers);
    LeafFolderList preview_list = ThreeWindows(top);
    ASSERT_EQ(preview_list.size(), 2 * (6 + kFillers));
    Captured preview = CaptureRenames(preview_list, Mode::kPreview, &pool, {}, options);
    LeafFolderList list = ThreeWindows(top);
    Captured real = CaptureRenames(list, Mode::kRename, &pool, {}, options);
    EXPECT_TRUE(preview.out == real.out);  // thousands of lines, not shown
    EXPECT_EQ(preview.err, real.err);
    // In each folder the cd and zz of the first window are twins of the CD
    // of the second and the ZZ of the third, and the file ef of EF, whether
    // quennet or the system tells.
    EXPECT_EQ(real.tally.refused, 6) << real.err;
    EXPECT_EQ(real.tally.changed, static_cast<long long>(list.size()) - 6);
    std::size_t twins = 0;
    for (std::size_t at = 0; (at = real.err.find(twin, at)) != std::string::npos;
         at += twin.size()) {
      ++twins;
    }
    EXPECT_EQ(twins, 6u) << real.err;
    for (const char* folder : {"a", "b"}) {
      std::vector<std::string> kept;
      for (const std::string& entry : testing::Tree(top / (std::string("t/") + folder))) {
        if (entry.rfind("F", 0) != 0) kept.push_back(entry);
      }
      EXPECT_EQ(kept, testing::Sorted({"AB/", "cd/", "ef", "zz/", "ＣＤ/", "ＥＦ/", "ＺＺ/"}));
    }
  }
}

// Workers started during a round join it, and every round after it.
TEST(ParallelTest, PoolGrownDuringAJobRunsItOnTheNewWorkersToo) {
  WorkerPool pool(2, 6);
  EXPECT_EQ(pool.most(), 6u);
  std::vector<std::atomic<int>> runs(6);
  pool.RunOnEach([&](std::size_t worker) {
    if (worker == 1) pool.GrowTo(5);
    ++runs[worker];
  });
  EXPECT_EQ(pool.size(), 5u);
  pool.GrowTo(9);  // never beyond most()
  EXPECT_EQ(pool.size(), 6u);
  pool.RunOnEach([&](std::size_t worker) { ++runs[worker]; });
  std::vector<int> counts(runs.begin(), runs.end());
  EXPECT_EQ(counts, (std::vector<int>{2, 2, 2, 2, 2, 1}));
}

}  // namespace
}  // namespace quennet

namespace quennet {
namespace {

// The lines and the errors are the same at every count of workers that
// QUENNET_THREADS may fix, and with the count the walk settles itself.
TEST(ParallelTest, EveryCountOfWorkersPrintsTheSameLines) {
  TempFolder top;
  std::vector<std::string> entries;
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 6; ++b) {
      std::string base = "t/d" + std::to_string(a) + "/ｅ" + std::to_string(b) + "/";
      entries.push_back(base + "ＸＹ/");
      entries.push_back(base + "ＸY/");  // folds as ＸＹ does: the later one is refused
      entries.push_back(base + "plain/");
      entries.push_back(base + "ｆ/ｇ" + std::to_string(a * b) + "/");
    }
  }
  MakeTree(top.path(), entries);
  std::vector<std::u16string> arguments = {u"-n", top / "t"};
  testing::RunResult settled = testing::RunQuennet(arguments);
  EXPECT_GE(testing::Lines(settled.out).size(), 6u * 6u * 2u);
  for (const char* count : {"1", "2", "5", "64", "128"}) {
    SCOPED_TRACE(count);
    testing::RunOptions options;
    options.environment.push_back(std::string("QUENNET_THREADS=") + count);
    testing::RunResult fixed = testing::RunQuennet(arguments, options);
    EXPECT_EQ(fixed.status, settled.status);
    EXPECT_EQ(fixed.out, settled.out);
    EXPECT_EQ(fixed.err, settled.err);
  }
}

}  // namespace
}  // namespace quennet
