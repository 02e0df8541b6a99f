// The exact record ahead of the renames: each window's lines written and on
// the device before the window's first rename, the next window's put there
// while this one renames, and a write or a sync that fails keeping its
// window from starting, with an exact count.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "fs.h"
#include "record_file.h"
#include "record_read.h"
#include "rename.h"
#include "test_util.h"

namespace quennet {
namespace {

using testing::MakeTree;
using testing::TempFolder;

// What the fake file was given, shared with the test past the file's end.
struct FileLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::string bytes;
  std::size_t durable = 0;  // bytes a sync that has ended began after
  int syncs_done = 0;
  bool rename_seen = false;  // a rename of the first window
  bool overlapped = false;   // the second window's lines were synced while the first renamed
};

// The rename lines in `bytes`: each names its leaf "ＬＥＡＦ" before it.
std::size_t RenameLines(std::string_view bytes) {
  std::size_t count = 0;
  for (std::size_t at = bytes.find("ＬＥＡＦ"); at != std::string_view::npos;
       at = bytes.find("ＬＥＡＦ", at + 1)) {
    ++count;
  }
  return count;
}

// A file whose `fail_batch`-th write of rename lines fails, or whose
// `fail_sync`-th sync fails (each from 1), and whose second sync waits until
// a rename of the first window has begun, or a long while.
class FakeFile : public NewFile {
 public:
  FakeFile(std::shared_ptr<FileLog> log, int fail_batch, int fail_sync)
      : log_(std::move(log)), fail_batch_(fail_batch), fail_sync_(fail_sync) {}
  std::error_code Append(std::string_view bytes) override {
    std::lock_guard<std::mutex> lock(log_->mutex);
    if (RenameLines(bytes) > 0 && ++batches_ == fail_batch_) {
      return std::make_error_code(std::errc::no_space_on_device);
    }
    log_->bytes.append(bytes);
    return {};
  }
  std::error_code Sync() override {
    std::unique_lock<std::mutex> lock(log_->mutex);
    std::size_t covered = log_->bytes.size();
    if (log_->syncs_done == 1) {
      log_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return log_->rename_seen; });
      log_->overlapped = log_->rename_seen;
    }
    if (++log_->syncs_done == fail_sync_) return std::make_error_code(std::errc::io_error);
    log_->durable = std::max(log_->durable, covered);
    return {};
  }

 private:
  std::shared_ptr<FileLog> log_;
  int fail_batch_;
  int fail_sync_;
  int batches_ = 0;
};

TEST(RecordSyncTest, EachWindowsLinesAreOnTheDeviceBeforeItsFirstRename) {
  constexpr std::size_t kWindow = kRecordWindow;
  constexpr std::size_t kLeaves = 2 * kWindow + kWindow / 2;
  struct Case {
    const char* what;
    int fail_batch;
    int fail_sync;
    long long changed;  // renames made
  } cases[] = {
      {"nothing fails", 0, 0, kLeaves},
      {"the first window's sync", 0, 1, 0},
      {"the second window's sync", 0, 2, kWindow},
      {"the last window's sync", 0, 3, 2 * kWindow},
      {"the first window's write", 1, 0, 0},
      {"the second window's write", 2, 0, kWindow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder top;
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < kLeaves; ++i) {
      entries.push_back("t/p" + std::to_string(i % 50) + "/ＬＥＡＦ" + std::to_string(i) + "/");
    }
    MakeTree(top.path(), entries);
    auto log = std::make_shared<FileLog>();
    std::error_code error;
    std::unique_ptr<RecordFile> record = RecordFile::Over(
        top / "rec.txt", std::make_unique<FakeFile>(log, c.fail_batch, c.fail_sync), {}, error);
    ASSERT_TRUE(record) << error.message();

    std::size_t renamed = 0;
    bool ordered = true;  // each rename began with its window's lines on the device
    BeforeRename before = [&](const LeafFolder&) {
      std::size_t window = renamed++ / kWindow;
      std::lock_guard<std::mutex> lock(log->mutex);
      std::size_t needed = std::min((window + 1) * kWindow, kLeaves);
      ordered =
          ordered && RenameLines(std::string_view(log->bytes).substr(0, log->durable)) >= needed;
      if (window == 0 && !log->rename_seen) {
        log->rename_seen = true;
        log->changed.notify_all();
      }
    };
    RenameOptions options;
    options.record = record.get();
    testing::Captured run = testing::CaptureRenames(testing::WalkedLeaves(top / "t"), Mode::kRename,
                                                    nullptr, before, options);
    record.reset();
    EXPECT_EQ(run.tally.changed, c.changed);
    EXPECT_EQ(static_cast<long long>(testing::Lines(run.out).size()), c.changed);
    EXPECT_EQ(static_cast<bool>(run.tally.record_error), c.fail_batch || c.fail_sync);
    EXPECT_TRUE(ordered);
    std::lock_guard<std::mutex> lock(log->mutex);
    // The second window's lines reach the sync unless their write failed.
    if (c.changed > static_cast<long long>(kWindow) || c.fail_sync == 2) {
      EXPECT_TRUE(log->overlapped) << "the first window waited for the second one's sync";
    }
    if (!c.fail_batch && !c.fail_sync) {
      // The record, read back, holds each rename as made.
      RecordRenames renames;
      RecordProblem problem;
      ASSERT_TRUE(ReadRenameLines(testing::U16(log->bytes.substr(3)), renames, problem))
          << testing::U8(problem.why);
      EXPECT_EQ(renames.lines.size(), kLeaves);
      EXPECT_TRUE(std::none_of(renames.lines.begin(), renames.lines.end(),
                               [](const LeafFolder& line) { return line.unsettled(); }));
    }
  }
}

}  // namespace
}  // namespace quennet
