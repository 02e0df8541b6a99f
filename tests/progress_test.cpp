// The progress line, on a pseudo-terminal: shown on a long run, erased at
// the end, and never mixed into the record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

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
  std::string record;  // standard output, where it was not the terminal
};

enum class Output { kSameTerminal, kOtherTerminal, kPipe, kSocket };

// Runs quennet on `folder` with standard error on a pseudo-terminal, and
// standard output on `output`. Whichever standard output is, it is not read
// for longer than the progress line waits, so the run waits in its renames,
// however fast the machine.
TerminalRun RunOnTerminal(const std::string& folder, Output output) {
  int out[2] = {-1, -1};  // read end, write end
  if (output == Output::kPipe) {
    EXPECT_EQ(pipe(out), 0);
  } else if (output == Output::kSocket) {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, out), 0);
  }
  if (output == Output::kOtherTerminal) {
    EXPECT_EQ(openpty(&out[0], &out[1], nullptr, nullptr, nullptr), 0);
    termios raw;
    tcgetattr(out[1], &raw);
    cfmakeraw(&raw);
    tcsetattr(out[1], TCSANOW, &raw);
  }
  int master;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (out[1] >= 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
    }
    testing::ExecQuennet(folder);
  }
  TerminalRun run;
  char buffer[4096];
  ssize_t n;
  if (out[1] >= 0) {
    close(out[1]);
    usleep(700 * 1000);
    // A terminal's reader gets EIO once the child is gone.
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) run.record.append(buffer, n);
    close(out[0]);
  }
  while ((n = read(master, buffer, sizeof buffer)) > 0) run.screen.append(buffer, n);
  close(master);
  waitpid(pid, &run.status, 0);
  return run;
}

std::vector<std::string> ManyLeaves() {
  std::vector<std::string> entries;
  for (int i = 0; i < 8000; ++i) {
    entries.push_back("t/p" + std::to_string(i % 20) + "/ＬＥＡＦ" + std::to_string(i) + "/");
  }
  return entries;
}

TEST(ProgressTest, ShownOnATerminalAndErasedBeforeTheRecordAndAtTheEnd) {
  TempFolder top;
  std::vector<std::string> entries = ManyLeaves();
  MakeTree(top.path(), entries);
  const std::string erase = "\r\x1b[K";

  // Standard output on another terminal: the renames show renamed / to
  // rename.
  TerminalRun run = RunOnTerminal(U8(top / "t"), Output::kOtherTerminal);
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
  EXPECT_NE(run.screen.find("\r変更中: "), std::string::npos) << run.screen;
  EXPECT_NE(run.screen.find(" / 8000"), std::string::npos) << run.screen;
  // Erased before the line that says where the record is kept.
  std::size_t kept = run.screen.rfind("記録を残しました: ");
  ASSERT_NE(kept, std::string::npos) << run.screen;
  std::string before_kept = run.screen.substr(0, kept);
  ASSERT_GE(before_kept.size(), erase.size());
  EXPECT_EQ(before_kept.substr(before_kept.size() - erase.size()), erase);
  std::vector<std::string> lines = Lines(run.record);
  ASSERT_EQ(lines.size(), 8001u);
  EXPECT_EQ(lines.back(), "8000個のフォルダーを変更しました。");

  // Standard output on the same terminal: the lines themselves show the
  // progress, and each starts on a clean line.
  TempFolder again;
  MakeTree(again.path(), entries);
  run = RunOnTerminal(U8(again / "t"), Output::kSameTerminal);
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

// The reader of a pipe or a socket may write to the same screen (tee does),
// and the two would garble each other: no progress line at all.
TEST(ProgressTest, NoneWhileStandardOutputIsAPipeOrASocket) {
  for (Output output : {Output::kPipe, Output::kSocket}) {
    SCOPED_TRACE(output == Output::kPipe ? "pipe" : "socket");
    TempFolder top;
    MakeTree(top.path(), ManyLeaves());
    TerminalRun run = RunOnTerminal(U8(top / "t"), output);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << run.status;
    // The line that says where the record is kept, and nothing else.
    std::string kept;
    EXPECT_EQ(testing::WithoutKeptRecordLine(run.screen, &kept), "");
    EXPECT_FALSE(kept.empty()) << run.screen;
    EXPECT_EQ(Lines(run.record).back(), "8000個のフォルダーを変更しました。");
  }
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
