// The exact record kept in a file besides standard output: made new for the
// run, its lines gathered and written with each window's end, and on the
// device before the next window starts.
#ifndef QUENNET_ENGINE_RECORD_FILE_H_
#define QUENNET_ENGINE_RECORD_FILE_H_

#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "record_format.h"

namespace quennet {

class NewFile;

class RecordFile {
 public:
  // Makes the file at `path`, never one that is there already, and writes
  // its mark, its first line and the comment lines of `header`; null with
  // the reason where it cannot.
  static std::unique_ptr<RecordFile> Create(std::u16string path, const RecordHeader& header,
                                            std::error_code& error);
  ~RecordFile();

  const std::u16string& path() const { return path_; }
  // Adds `line`, which ends in its line end, as UTF-8, to what the next
  // Sync writes.
  void Add(std::u16string_view line);
  // Writes the lines added since the last time, and returns once they are
  // on the device.
  std::error_code Sync();

 private:
  RecordFile(std::u16string path, std::unique_ptr<NewFile> file);
  std::u16string path_;
  std::unique_ptr<NewFile> file_;
  std::string pending_;  // added and not yet written
};

}  // namespace quennet

#endif  // QUENNET_ENGINE_RECORD_FILE_H_
