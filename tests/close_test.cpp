// What the seam reads of errno where a descriptor it held is closed on the
// way out. A close that succeeds may still change errno, as POSIX allows;
// this program's close does so on request, for every caller in it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "fs.h"
#include "utf8.h"

namespace {

// Whether a close that succeeds leaves errno changed.
bool close_changes_errno = false;

}  // namespace

// Stands in for the C library's close in this program alone.
extern "C" int close(int fd) {
  int result = static_cast<int>(syscall(SYS_close, fd));
  if (result == 0 && close_changes_errno) errno = EIO;
  return result;
}

namespace quennet {
namespace {

// A folder too deep for one open: the seam opens it in steps of whole
// components, the last step closed as the open returns, and the open's own
// error is what is told.
TEST(CloseTest, AnOpenInStepsTellsItsOwnErrorWhateverTheCloseAfterItLeaves) {
  char top[] = "/tmp/quennet-close-XXXXXX";
  ASSERT_NE(mkdtemp(top), nullptr);
  std::string path = top;
  const std::string name(200, 'd');
  int fd = open(top, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd >= 0 && path.size() < PATH_MAX + 1000) {
    ASSERT_EQ(mkdirat(fd, name.c_str(), 0700), 0);
    int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(fd);
    fd = next;
    path += "/" + name;
  }
  ASSERT_GE(fd, 0);
  int file = openat(fd, "file", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  close(file);
  close(fd);

  struct Case {
    const char* below;
    ListResult result;
    int code;
  } cases[] = {{"", ListResult::kListed, 0},
               {"/gone", ListResult::kMissing, ENOENT},
               {"/file", ListResult::kNotAFolder, ENOTDIR}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.below);
    FolderListing listing;
    std::error_code error;
    close_changes_errno = true;
    ListResult result =
        ListFolder(nullptr, DecodeName(path + c.below), Keep::kClose, Identify{}, listing, error);
    close_changes_errno = false;
    EXPECT_EQ(result, c.result);
    if (c.code != 0) {
      EXPECT_EQ(error, std::error_code(c.code, std::system_category()));
    }
  }
  // Kept where the test failed.
  if (!::testing::Test::HasFailure()) {
    EXPECT_EQ(std::system(("rm -rf " + std::string(top)).c_str()), 0);
  }
}

}  // namespace
}  // namespace quennet
