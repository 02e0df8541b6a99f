// The exact record's windows: each line written as its rename's standard
// output line is, each window's lines put on the device while the next
// window runs, and a write or a sync that fails stopping the renames with an
// exact count of the lines lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "fs.h"
#include "record_file.h"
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
  int appends = 0;
  int syncs_done = 0;
  std::size_t lines_at_sync = 0;  // the lines written when the last sync finished
  bool rename_seen = false;       // a rename of the window after the first
  bool overlapped = false;        // seen while the first sync was going
};

std::size_t LineCount(const std::string& bytes) {
  return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

// A file whose `fail_append`-th write or `fail_sync`-th sync fails (from 1;
// the header is the first write), and whose first sync waits until the
// renames of the second window have begun, or a long while.
class FakeFile : public NewFile {
 public:
  FakeFile(std::shared_ptr<FileLog> log, int fail_append, int fail_sync)
      : log_(std::move(log)), fail_append_(fail_append), fail_sync_(fail_sync) {}
  std::error_code Append(std::string_view bytes) override {
    std::lock_guard<std::mutex> lock(log_->mutex);
    if (++log_->appends == fail_append_) return std::make_error_code(std::errc::no_space_on_device);
    log_->bytes.append(bytes);
    return {};
  }
  std::error_code Sync() override {
    std::unique_lock<std::mutex> lock(log_->mutex);
    if (log_->syncs_done == 0) {
      log_->changed.wait_for(lock, std::chrono::seconds(10), [&] { return log_->rename_seen; });
      log_->overlapped = log_->rename_seen;
    }
    ++log_->syncs_done;
    log_->lines_at_sync = LineCount(log_->bytes);
    log_->changed.notify_all();
    if (log_->syncs_done == fail_sync_) return std::make_error_code(std::errc::io_error);
    return {};
  }

 private:
  std::shared_ptr<FileLog> log_;
  int fail_append_;
  int fail_sync_;
};

TEST(RecordSyncTest, EachWindowIsSyncedWhileTheNextOneRunsAndAFailureCountsWhatIsLost) {
  constexpr std::size_t kLeaves = 2 * kRecordWindow + kRecordWindow / 2;
  struct Case {
    const char* what;
    int fail_append;
    int fail_sync;
    long long changed;             // renames made
    long long unrecorded_in_file;  // of them, with no line the record keeps
    std::size_t lines_written;     // rename lines written to the file
  } cases[] = {
      {"nothing fails", 0, 0, kLeaves, 0, kLeaves},
      // Found once the second window is over: the third never starts, and
      // the second's lines, written, are not known to be on the device.
      {"the first window's sync", 0, 1, 2 * kRecordWindow, 2 * kRecordWindow, 2 * kRecordWindow},
      {"the last window's sync", 0, 3, kLeaves, kRecordWindow / 2, kLeaves},
      // On one thread each rename's line is a write of its own, after the
      // header's: the first of the second window fails, and no rename follows.
      {"the second window's first write", kRecordWindow + 2, 0, kRecordWindow + 1, 1,
       kRecordWindow},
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
        top / "rec.txt", std::make_unique<FakeFile>(log, c.fail_append, c.fail_sync), {}, error);
    ASSERT_TRUE(record) << error.message();
    std::size_t header = LineCount(log->bytes);

    std::size_t renamed = 0;
    bool ordered = true;  // each window began with the lines of all before it written,
                          // and those of all but the one before it on the device
    BeforeRename before = [&](const LeafFolder&) {
      std::size_t window = renamed++ / kRecordWindow;
      if (renamed % kRecordWindow != 1) return;
      std::lock_guard<std::mutex> lock(log->mutex);
      ordered = ordered && LineCount(log->bytes) >= header + window * kRecordWindow;
      if (window >= 2) {
        ordered = ordered && log->lines_at_sync >= header + (window - 1) * kRecordWindow;
      }
      if (window == 1) log->rename_seen = true;
      log->changed.notify_all();
    };
    RenameOptions options;
    options.record = record.get();
    testing::Captured run = testing::CaptureRenames(testing::WalkedLeaves(top / "t"), Mode::kRename,
                                                    nullptr, before, options);
    record.reset();
    EXPECT_EQ(run.tally.changed, c.changed);
    EXPECT_EQ(run.tally.unrecorded_in_file, c.unrecorded_in_file);
    EXPECT_EQ(static_cast<bool>(run.tally.record_error), c.fail_append || c.fail_sync);
    EXPECT_EQ(LineCount(log->bytes) - header, c.lines_written);
    EXPECT_TRUE(ordered);
    std::lock_guard<std::mutex> lock(log->mutex);
    EXPECT_TRUE(log->overlapped) << "the second window waited for the first one's sync";
    if (!c.fail_append && !c.fail_sync) {
      EXPECT_EQ(log->lines_at_sync, LineCount(log->bytes)) << "the last window's lines unsynced";
    }
  }
}

}  // namespace
}  // namespace quennet
