// The exact record kept in a file besides standard output: made new for the
// run, written line by line, and on the device at each window's end.
#ifndef QUENNET_RECORD_FILE_H_
#define QUENNET_RECORD_FILE_H_

#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace quennet {

class NewFile;

class RecordFile {
 public:
  // Makes the file at `path`, never one that is there already, and writes
  // its mark and first line; null with the reason where it cannot.
  static std::unique_ptr<RecordFile> Create(std::u16string path, std::error_code& error);
  ~RecordFile();

  const std::u16string& path() const { return path_; }
  // Writes `line`, which ends in its line end, as UTF-8.
  std::error_code Add(std::u16string_view line);
  // Returns once every line added is on the device.
  std::error_code Sync();

 private:
  RecordFile(std::u16string path, std::unique_ptr<NewFile> file);
  std::u16string path_;
  std::unique_ptr<NewFile> file_;
};

}  // namespace quennet

#endif  // QUENNET_RECORD_FILE_H_
