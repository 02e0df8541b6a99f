// The exact record kept in a file besides standard output: made new for the
// run, its lines written as standard output's are, and each window's put on
// the device while the next window's renames are made.
#ifndef QUENNET_ENGINE_RECORD_FILE_H_
#define QUENNET_ENGINE_RECORD_FILE_H_

#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "record_format.h"
#include "thread.h"

namespace quennet {

class NewFile;

// Removes the record file at `path`, which holds no rename, and says on
// standard error where it stays: a job asked again would find it in its way.
void LetGoOfRecord(const std::u16string& path);

class RecordFile {
 public:
  // Makes the file at `path`, never one that is there already, and writes
  // its mark, its first line and the comment lines of `header`; null with
  // the reason where it cannot.
  static std::unique_ptr<RecordFile> Create(std::u16string path, const RecordHeader& header,
                                            std::error_code& error);
  // The same over a file made already: where a test stands in for the system.
  static std::unique_ptr<RecordFile> Over(std::u16string path, std::unique_ptr<NewFile> file,
                                          const RecordHeader& header, std::error_code& error);
  ~RecordFile();

  const std::u16string& path() const { return path_; }
  // Adds `line`, which ends in its line end, as UTF-8, to what the next
  // Write writes.
  void Add(std::u16string_view line);
  // Writes the lines added since the last time, in one piece, and returns
  // without waiting for the device. After an error of a write or a sync
  // nothing more is written, and each write gives that error.
  [[nodiscard]] std::error_code Write();
  // Starts putting what was written on the device, on a thread of its own
  // (on this one where the system starts none), and returns.
  void StartSync();
  // Waits for the sync StartSync started last, and gives its error; none
  // where no sync was started since.
  [[nodiscard]] std::error_code WaitSync();
  // Waits for a sync started, writes the lines added since the last time,
  // and returns once they are on the device.
  [[nodiscard]] std::error_code Sync();

 private:
  RecordFile(std::u16string path, std::unique_ptr<NewFile> file);
  std::u16string path_;
  std::unique_ptr<NewFile> file_;
  std::string pending_;      // added and not yet written
  std::error_code failure_;  // of a write or a sync: the lines after it are lost with it
  bool syncing_ = false;
  ThreadRef sync_thread_;       // the sync started, joined by WaitSync
  std::error_code sync_error_;  // its result, read once it is joined
};

}  // namespace quennet

#endif  // QUENNET_ENGINE_RECORD_FILE_H_
