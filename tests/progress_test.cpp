// The progress line, on a pseudo-terminal: shown on a long run, erased at
// the end, and never mixed into the record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "test_util.h"

namespace quennet {
namespace {

using testing::Lines;
using testing::MakeTree;
using testing::RunQuennet;
using testing::TempFolder;
using testing::U8;

struct TerminalRun {
  int status = 0;
  std::string screen;  // what reached the terminal
};

// Runs quennet on `folder` with standard error on a pseudo-terminal, and
// standard output on the terminal too or in `output_file`. The run is
// stopped early on for longer than the progress line waits, so that it is
// long enough to show one however fast the machine.
TerminalRun RunOnTerminal(const std::string& folder, const std::string& output_file) {
  int master;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (!output_file.empty()) {
      int fd = open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(fd, 1);
      close(fd);
    }
    std::string locale = "LC_ALL=C.UTF-8";
    char* argv[] = {const_cast<char*>(QUENNET_EXE), const_cast<char*>(folder.c_str()), nullptr};
    char* envp[] = {locale.data(), nullptr};
    execve(argv[0], argv, envp);
    _exit(127);
  }
  TerminalRun run;
  usleep(20 * 1000);
  kill(pid, SIGSTOP);
  usleep(700 * 1000);
  kill(pid, SIGCONT);
  char buffer[4096];
  ssize_t n;
  // Reading ends with EIO once the child is gone.
  while ((n = read(master, buffer, sizeof buffer)) > 0) run.screen.append(buffer, n);
  close(master);
  waitpid(pid, &run.status, 0);
  return run;
}

TEST(ProgressTest, ShownOnATerminalAndErasedBeforeTheRecordAndAtTheEnd) {
  TempFolder top;
  std::vector<std::string> entries;
  for (int i = 0; i < 8000; ++i) {
    entries.push_back("t/p" + std::to_string(i % 20) + "/ＬＥＡＦ" + std::to_string(i) + "/");
  }
  MakeTree(top.path(), entries);
  std::string folder = U8(top / "t");
  const std::string erase = "\r\x1b[K";

  // Standard output elsewhere: the walk's line, then the renames' one.
  std::string output = U8(top / "out.txt");
  TerminalRun run = RunOnTerminal(folder, output);
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  bool walking = run.screen.find("\r走査中: フォルダー ") != std::string::npos;
  bool renaming = run.screen.find("\r変更中: ") != std::string::npos;
  EXPECT_TRUE(walking || renaming) << run.screen;
  ASSERT_GE(run.screen.size(), erase.size());
  EXPECT_EQ(run.screen.substr(run.screen.size() - erase.size()), erase);
  std::ifstream file(output);
  std::stringstream record;
  record << file.rdbuf();
  std::vector<std::string> lines = Lines(record.str());
  ASSERT_EQ(lines.size(), 8001u);
  EXPECT_EQ(lines.back(), "8000個のフォルダーを変更しました。");

  // Standard output on the same terminal: the lines themselves show the
  // progress, and each starts on a clean line.
  TempFolder again;
  MakeTree(again.path(), entries);
  run = RunOnTerminal(U8(again / "t"), "");
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  EXPECT_EQ(run.screen.find("\r変更中: "), std::string::npos);
  std::size_t first_line = run.screen.find(U8(again / "t/"));
  ASSERT_NE(first_line, std::string::npos);
  std::size_t last_progress = run.screen.rfind("\r走査中: ");
  if (last_progress != std::string::npos) {
    EXPECT_LT(last_progress, first_line);
    EXPECT_EQ(run.screen.substr(first_line - erase.size(), erase.size()), erase);
  }
  EXPECT_NE(run.screen.find("8000個のフォルダーを変更しました。\r\n"), std::string::npos);
}

TEST(ProgressTest, NothingOfItReachesAFileOrAPipe) {
  TempFolder top;
  MakeTree(top.path(), {"t/ＡＢ/"});
  auto result = RunQuennet({top / "t"});
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace quennet
