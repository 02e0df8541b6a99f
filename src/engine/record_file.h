// The exact record kept in a file besides standard output: made new for the
// run, each window's lines written and put on the device before the window's
// renames start, on a thread of its own while the window before renames.
#ifndef QUENNET_ENGINE_RECORD_FILE_H_
#define QUENNET_ENGINE_RECORD_FILE_H_

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>

#include "record_format.h"
#include "thread.h"

namespace quennet {

class NewFile;

// Removes the record file at `path`, which holds no rename, and says on
// standard error where it stays: a job asked again would find it in its way.
void RemoveRecordFile(const std::u16string& path);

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

  // Adds `line` to the lines of the next renames, which StartAhead writes.
  void AddAhead(std::u16string_view line);
  // Writes the lines AddAhead added, in one piece, and puts everything
  // written on the device, on a thread of its own (on this one where the
  // system starts none), and returns; Write may go on meanwhile.
  void StartAhead();
  // The same on this thread, for lines whose renames can start no sooner:
  // returns once they are on the device, or with the error.
  [[nodiscard]] std::error_code PutAhead();
  // Waits for what StartAhead started, and gives its error: none of those
  // lines' renames may start unless it is none. None where nothing was
  // started since.
  [[nodiscard]] std::error_code WaitAhead();
  // Waits for what was started, writes the lines added since the last time,
  // and returns once everything written is on the device.
  [[nodiscard]] std::error_code Sync();

 private:
  RecordFile(std::u16string path, std::unique_ptr<NewFile> file);
  // Appends `bytes` to the file, one writer at a time.
  std::error_code Append(std::string_view bytes);
  // Hands the lines AddAhead added to the work ahead; false where the file
  // failed before, which is then that work's error.
  bool TakeAhead();
  // Writes the lines ahead and syncs: StartAhead's work, on any thread.
  void WriteAhead();

  std::u16string path_;
  std::unique_ptr<NewFile> file_;
  std::mutex append_;        // held for each write: the thread ahead writes too
  std::string pending_;      // added and not yet written
  std::string ahead_;        // the next renames' lines, not yet handed to the thread
  std::error_code failure_;  // of a write or a sync: the lines after it are lost with it
  bool started_ = false;
  ThreadRef ahead_thread_;       // joined by WaitAhead
  std::string ahead_writing_;    // the lines the thread writes; its own until joined
  std::error_code ahead_error_;  // its result, read once it is joined
};

}  // namespace quennet

#endif  // QUENNET_ENGINE_RECORD_FILE_H_
