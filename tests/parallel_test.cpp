// Renames on several workers: whatever the number, the same lines.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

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
