// The lines on standard output are the only record of what was renamed:
// they must keep pace with the renames through interrupts, kills and output
// that cannot be written, and names must not be able to forge them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "rename.h"
#include "test_util.h"

namespace quennet {
namespace {

using testing::Lines;
using testing::MakeTree;
using testing::RunOptions;
using testing::RunQuennet;
using testing::Sorted;
using testing::TempFolder;
using testing::Tree;
using testing::U8;

constexpr int kLeaves = 4000;

// `kLeaves` folders to rename below `top`/t, in 40 parents.
std::string MakeManyLeaves(const TempFolder& top) {
  std::vector<std::string> entries;
  for (int i = 0; i < kLeaves; ++i) {
    entries.push_back("t/p" + std::to_string(i % 40) + "/ＬＥＡＦ" + std::to_string(i) + "/");
  }
  MakeTree(top.path(), entries);
  return U8(top / "t");
}

struct Interrupted {
  int status = 0;
  std::string out;
  std::string err;
};

// Runs quennet on `folder` with standard output on a pipe that the test
// stops reading after the first line, so that the run is blocked in its
// renames; then sends `signal` and reads the rest.
Interrupted InterruptDuringRenames(const std::string& folder, int signal) {
  int out[2];
  int err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    testing::ExecQuennet(folder);
  }
  close(out[1]);
  close(err[1]);
  Interrupted result;
  char c;
  while (read(out[0], &c, 1) == 1) {
    result.out += c;
    if (c == '\n') break;
  }
  // The pipe fills long before the last rename, so the run waits in a write.
  usleep(100 * 1000);
  kill(pid, signal);
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, n);
  while ((n = read(err[0], buffer, sizeof buffer)) > 0) result.err.append(buffer, n);
  close(out[0]);
  close(err[0]);
  waitpid(pid, &result.status, 0);
  return result;
}

// The folders renamed in the tree below `folder`, as "pN/LEAFi".
std::set<std::string> Renamed(const TempFolder& top) {
  std::set<std::string> renamed;
  for (const std::string& entry : Tree(top / "t")) {
    if (entry.find("/LEAF") != std::string::npos) renamed.insert(entry.substr(0, entry.size() - 1));
  }
  return renamed;
}

// The renamed folders the lines of `out` record, as "pN/LEAFi".
std::set<std::string> Recorded(const std::vector<std::string>& lines, const std::string& folder) {
  std::set<std::string> recorded;
  for (const std::string& line : lines) {
    std::size_t space = line.find(' ');
    EXPECT_NE(space, std::string::npos) << line;
    if (space == std::string::npos) continue;
    // The exact record names the folder's id after a tab.
    std::string to = line.substr(space + 1);
    to = to.substr(0, to.find('\t'));
    EXPECT_EQ(to.rfind(folder + "/", 0), 0u) << line;
    recorded.insert(to.substr(folder.size() + 1));
  }
  return recorded;
}

TEST(RecordTest, InterruptStopsAfterTheRenameInFlightWithEveryLineAndTheCount) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    TempFolder top;
    std::string folder = MakeManyLeaves(top);
    Interrupted result = InterruptDuringRenames(folder, signal);
    // Death by the signal itself, as a shell or make expects.
    ASSERT_TRUE(WIFSIGNALED(result.status)) << result.status;
    EXPECT_EQ(WTERMSIG(result.status), signal);
    // Through a pipe, the run keeps its record too.
    std::string kept;
    EXPECT_EQ(testing::WithoutKeptRecordLine(result.err, &kept), "中断しました\n");
    EXPECT_FALSE(kept.empty()) << result.err;
    ASSERT_FALSE(result.out.empty());
    EXPECT_EQ(result.out.back(), '\n');  // never half a line
    std::vector<std::string> lines = Lines(result.out);
    std::string closing = lines.back();
    lines.pop_back();
    EXPECT_GT(lines.size(), 0u);
    EXPECT_LT(lines.size(), static_cast<std::size_t>(kLeaves));
    EXPECT_EQ(closing, std::to_string(lines.size()) + "個のフォルダーを変更しました。");
    EXPECT_EQ(Recorded(lines, folder), Renamed(top));
  }
}

// A record nobody reads: quennet waits in its write, with the pipe full.
// `signals` are sent `gap` apart once it does; returns how it ended, what
// the pipe held and how long it took after the first signal to end.
struct Unread {
  int status = 0;
  std::string out;
  std::string err;
  std::chrono::milliseconds took{0};
};

Unread InterruptWithNobodyReading(const std::string& folder, const std::vector<int>& signals,
                                  std::chrono::milliseconds gap) {
  int out[2];
  EXPECT_EQ(pipe(out), 0);
  std::FILE* err = std::tmpfile();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(fileno(err), 2);
    close(out[0]);
    close(out[1]);
    testing::ExecQuennet(folder);
  }
  close(out[1]);
  // Full once what the pipe holds stops growing.
  int held = -1;
  for (int still = 0; still < 10;) {
    usleep(20 * 1000);
    int now = 0;
    ioctl(out[0], FIONREAD, &now);
    still = now == held && now > 0 ? still + 1 : 0;
    held = now;
  }
  auto start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < signals.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(gap);
    kill(pid, signals[i]);
  }
  Unread result;
  // Waits no longer than a few seconds: quennet stuck in its write would
  // otherwise hang the test.
  for (int i = 0; i < 500 && waitpid(pid, &result.status, WNOHANG) == 0; ++i) usleep(10 * 1000);
  result.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  if (waitpid(pid, nullptr, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &result.status, 0);
    ADD_FAILURE() << "still waiting in its write";
  }
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, n);
  close(out[0]);
  std::rewind(err);
  while ((n = static_cast<ssize_t>(std::fread(buffer, 1, sizeof buffer, err))) > 0) {
    result.err.append(buffer, static_cast<std::size_t>(n));
  }
  std::fclose(err);
  return result;
}

TEST(RecordTest, InterruptEndsAWriteNobodyReadsAndTellsTheLinesLost) {
  TempFolder top;
  std::string folder = MakeManyLeaves(top);
  Unread result = InterruptWithNobodyReading(folder, {SIGINT}, {});
  ASSERT_TRUE(WIFSIGNALED(result.status)) << result.status;
  EXPECT_EQ(WTERMSIG(result.status), SIGINT);
  // Half a second of grace, and the rest is slack for a loaded machine or a
  // sanitizer: what is checked is that the wait ends, not how fast.
  EXPECT_LT(result.took.count(), 3000);
  ASSERT_FALSE(result.out.empty());
  EXPECT_EQ(result.out.back(), '\n');  // never half a line
  std::vector<std::string> lines = Lines(result.out);
  std::set<std::string> renamed = Renamed(top);
  EXPECT_EQ(Recorded(lines, folder).size(), lines.size());
  std::set<std::string> recorded = Recorded(lines, folder);
  EXPECT_TRUE(std::includes(renamed.begin(), renamed.end(), recorded.begin(), recorded.end()));
  // The record kept for a pipe has every line the reader may have missed.
  std::string kept;
  std::string err = testing::WithoutKeptRecordLine(result.err, &kept);
  EXPECT_EQ(err, "標準出力に書き込めません: Interrupted system call。" +
                     std::to_string(renamed.size()) + "個のフォルダーを変更しました。そのうち" +
                     std::to_string(renamed.size() - lines.size()) +
                     "個の行がありません。パイプの読み手が先に終わったなら、その前に書いた行も読ま"
                     "れていません。すべての行は記録にあります: " +
                     kept + "\n中断しました\n");
}

// Signals a moment apart are one request, as timeout sends its signal to
// the process and then to its group: the run stops as for one. A later one
// ends the run at once, saying so; every rename made has its line in the
// record already.
TEST(RecordTest, SecondInterruptEndsTheRunAtOnceUnlessItIsTheSameRequest) {
  for (int gap : {0, 50, 300}) {
    SCOPED_TRACE(gap);
    TempFolder top;
    std::string folder = MakeManyLeaves(top);
    // The second comes while the first still gives the reader its grace.
    Unread result =
        InterruptWithNobodyReading(folder, {SIGINT, SIGTERM}, std::chrono::milliseconds(gap));
    ASSERT_TRUE(WIFSIGNALED(result.status)) << result.status;
    std::string kept;
    std::string err = testing::WithoutKeptRecordLine(result.err, &kept);
    if (gap < 200) {
      // Sent together, either may be the one the run ends by.
      EXPECT_TRUE(WTERMSIG(result.status) == SIGINT || WTERMSIG(result.status) == SIGTERM);
      EXPECT_NE(err.find("\n中断しました\n"), std::string::npos) << result.err;
      EXPECT_FALSE(kept.empty()) << result.err;
    } else {
      EXPECT_EQ(WTERMSIG(result.status), SIGTERM);
      EXPECT_EQ(result.err, "中断しました\n");
    }
  }
}

// What an interrupted run kept of its record takes it back whole.
TEST(RecordTest, InterruptedRunIsUndoneFromWhatItPrinted) {
  TempFolder top;
  std::string folder = MakeManyLeaves(top);
  std::vector<std::string> before = Tree(top / "t");
  Interrupted run = InterruptDuringRenames(folder, SIGINT);
  ASSERT_TRUE(WIFSIGNALED(run.status));
  ASSERT_FALSE(Renamed(top).empty());
  testing::WriteFile(top / "record", run.err + run.out);
  auto undo = testing::UndoPreviewThenReal(top / "record", top / "t");
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(Lines(undo.out).size(), Lines(run.out).size());
  EXPECT_EQ(Tree(top / "t"), before);
}

// Renames of different folders run on several threads, at most the record
// window ahead of the lines; on one thread that is the rename in flight.
TEST(RecordTest, KillLeavesAtMostTheRecordWindowUnrecorded) {
  TempFolder top;
  std::string folder = MakeManyLeaves(top);
  Interrupted result = InterruptDuringRenames(folder, SIGKILL);
  ASSERT_TRUE(WIFSIGNALED(result.status));
  ASSERT_FALSE(result.out.empty());
  EXPECT_EQ(result.out.back(), '\n');
  std::set<std::string> recorded = Recorded(Lines(result.out), folder);
  std::set<std::string> renamed = Renamed(top);
  EXPECT_TRUE(std::includes(renamed.begin(), renamed.end(), recorded.begin(), recorded.end()));
  EXPECT_LE(renamed.size(), recorded.size() + kRecordWindow);
}

// The rename lines of the exact record `bytes`, without the ids after them
// and the line a kill cut short.
std::vector<std::string> RecordRenameLines(const std::string& bytes, const std::string& folder) {
  std::vector<std::string> lines;
  for (std::string line : Lines(bytes.substr(0, bytes.rfind('\n') + 1))) {
    if (line.rfind(folder + "/", 0) != 0) continue;
    line = line.substr(0, line.find('\t'));
    lines.push_back(line);
  }
  return lines;
}

// Each window's lines are in the record before its first rename: killed at
// any moment, on one thread or on all, the run leaves no rename the record
// does not name, nor a line on standard output it lacks, and the undo from
// it takes every rename back, the lines of renames never made passed over.
TEST(RecordTest, KillLeavesNoRenameTheRecordDoesNotNameAndTheUndoTakesAllBack) {
  for (const char* threads : {"QUENNET_THREADS=1", "QUENNET_THREADS=64"}) {
    for (std::size_t after : {1u, 700u}) {
      SCOPED_TRACE(std::string(threads) + ", killed after " + std::to_string(after) + " lines");
      TempFolder top;
      std::string folder = MakeManyLeaves(top);
      std::string record = U8(top / "rec.txt");
      int out[2];
      ASSERT_EQ(pipe(out), 0);
      pid_t pid = fork();
      if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        testing::ExecQuennet(folder, {threads}, {"--record", record});
      }
      close(out[1]);
      std::string printed;
      char c;
      for (std::size_t lines = 0; lines < after && read(out[0], &c, 1) == 1;) {
        printed += c;
        if (c == '\n') ++lines;
      }
      kill(pid, SIGKILL);
      char buffer[4096];
      ssize_t n;
      while ((n = read(out[0], buffer, sizeof buffer)) > 0) printed.append(buffer, n);
      close(out[0]);
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFSIGNALED(status));
      std::vector<std::string> record_lines =
          RecordRenameLines(testing::ReadBytes(top / "rec.txt"), folder);
      std::set<std::string> in_record(record_lines.begin(), record_lines.end());
      std::vector<std::string> shown = Lines(printed);
      ASSERT_GE(shown.size(), after);
      for (const std::string& line : shown) {
        EXPECT_EQ(in_record.count(line), 1u) << line << " is not in the record";
      }
      std::set<std::string> recorded = Recorded(record_lines, folder);
      std::set<std::string> renamed = Renamed(top);
      for (const std::string& leaf : renamed) {
        EXPECT_EQ(recorded.count(leaf), 1u) << leaf << " was renamed with no line in the record";
      }
      testing::RunResult undo = RunQuennet({u"--undo", top / "rec.txt"});
      EXPECT_EQ(undo.status, 0) << undo.err;
      EXPECT_TRUE(Renamed(top).empty()) << undo.err;
    }
  }
}

// A record or a standard output on a disk that fills keeps whole lines
// alone. The record's lines go ahead of their renames, so none is without
// one; standard output's count of renames without a line is exact. An undo
// takes back every rename that has its line.
TEST(RecordTest, AFullDiskLeavesWholeLinesAndAnExactCount) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  enum class Where { kRecord, kOutput, kKept };
  for (Where where : {Where::kRecord, Where::kOutput, Where::kKept}) {
    SCOPED_TRACE(static_cast<int>(where));
    TempFolder top;
    std::string folder = MakeManyLeaves(top);
    std::vector<std::string> before = Tree(top / "t");
    std::string small = U8(top / "small");
    ASSERT_EQ(mkdir(small.c_str(), 0700), 0);
    // Room for the first window's lines and not for all of them.
    ASSERT_EQ(mount("tmpfs", small.c_str(), "tmpfs", 0, "size=300k"), 0) << strerror(errno);
    std::u16string file = top / "small/rec.txt";
    RunOptions options;
    std::vector<std::u16string> arguments = {top / "t"};
    if (where == Where::kRecord) arguments = {u"--record", file, top / "t"};
    if (where == Where::kOutput) {
      testing::WriteFile(file, "");
      options.output_file = U8(file);
    }
    if (where == Where::kKept) {
      options.output_file = "/dev/null";
      options.environment.push_back("XDG_STATE_HOME=" + small);
    }
    auto run = RunQuennet(arguments, options);
    if (where == Where::kKept) {
      std::error_code ignored;
      for (const auto& entry :
           std::filesystem::directory_iterator(testing::Native(top / "small/quennet"), ignored)) {
        file = testing::FromNative(entry.path());
      }
    }
    std::string bytes = testing::ReadBytes(file);
    std::set<std::string> renamed = Renamed(top);
    std::vector<std::string> lines;
    for (const std::string& line : Lines(bytes)) {
      if (line.find(folder + "/") != std::string::npos) lines.push_back(line);
    }
    std::size_t recorded = Recorded(lines, folder).size();
    umount2(small.c_str(), MNT_DETACH);
    EXPECT_EQ(run.status, 2);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), '\n') << "a line cut short";
    ASSERT_GT(renamed.size(), 0u);
    ASSERT_LT(renamed.size(), static_cast<std::size_t>(kLeaves)) << "the disk never filled";
    if (where == Where::kOutput) {
      // The lines that are ready together go in one write, whole or not at
      // all: under load the first may already be too many to fit.
      ASSERT_LT(recorded, renamed.size());
      std::string missing =
          "そのうち" + std::to_string(renamed.size() - recorded) + "個の行がありません";
      EXPECT_NE(run.err.find(missing), std::string::npos) << run.err;
    } else {
      std::set<std::string> named = Recorded(lines, folder);
      for (const std::string& leaf : renamed) EXPECT_EQ(named.count(leaf), 1u) << leaf;
      std::string count =
          std::to_string(renamed.size()) + "個のフォルダーを変更しました。どれも記録に行があります";
      EXPECT_NE(run.err.find(count), std::string::npos) << run.err;
    }
    // The file is read back from where the test put it.
    testing::WriteFile(top / "copy.txt", bytes);
    auto undo = RunQuennet({u"--undo", top / "copy.txt"});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(Renamed(top).size(), where == Where::kOutput ? renamed.size() - recorded : 0u);
  }
}

// A record that cannot take even its first line is not left behind, so
// that the same run asked again is not refused for it, while one whose
// renames were all refused stays, with their lines; a record of an earlier
// version cut short by a kill or a full disk gives back every whole line
// before its last.
TEST(RecordTest, ARecordThatTakesNoLineIsNotLeftAndACutOneIsUndoneToItsLastLine) {
  TempFolder top;
  MakeTree(top.path(), {"taken/ＡＢ/", "taken/AB/"});
  auto all_refused = RunQuennet({u"--record", top / "refused.txt", top / "taken"});
  EXPECT_EQ(all_refused.status, 2);
  EXPECT_NE(testing::ReadBytes(top / "refused.txt").find("名前を変更できません: "),
            std::string::npos);
  MakeTree(top.path(), {"t/ＡＢ/", "t/ＣＤ/", "t/ＥＦ/"});
  if (geteuid() == 0) {
    std::string full = U8(top / "full");
    ASSERT_EQ(mkdir(full.c_str(), 0700), 0);
    ASSERT_EQ(mount("tmpfs", full.c_str(), "tmpfs", 0, "size=4k"), 0) << strerror(errno);
    testing::WriteFile(top / "full/filler", std::string(4096, 'x'));
    auto refused = RunQuennet({u"--record", top / "full/rec.txt", top / "t"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_FALSE(std::filesystem::exists(testing::Native(top / "full/rec.txt")));
    umount2(full.c_str(), MNT_DETACH);
  }
  auto run = RunQuennet({u"--record", top / "rec.txt", top / "t"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::string bytes = testing::ReadBytes(top / "rec.txt");
  // As an earlier version wrote it, each line after its rename: a line cut
  // short may name a rename made. (A record whose lines go ahead of their
  // renames loses no rename with a line cut short.)
  const std::string ahead = "# each line before its rename\n";
  ASSERT_NE(bytes.find(ahead), std::string::npos) << bytes;
  bytes.erase(bytes.find(ahead), ahead.size());
  // Cut inside the last rename line's old name, in its last character.
  std::string t = U8(top / "t/");
  std::size_t at = bytes.rfind("\n" + t) + 1;
  ASSERT_NE(at, 0u) << bytes;
  std::size_t space = bytes.find(' ', at);
  std::string cut_name = bytes.substr(at + t.size(), space - at - t.size());
  testing::WriteFile(top / "rec.txt", bytes.substr(0, space - 2));
  std::size_t line =
      static_cast<std::size_t>(std::count(bytes.begin(), bytes.begin() + at, '\n')) + 1;
  auto undo = RunQuennet({u"--undo", top / "rec.txt"});
  EXPECT_EQ(undo.status, 2);
  EXPECT_NE(undo.err.find("記録の最後の行が途中で切れています。その行の変更はそのままです: 記録の" +
                          std::to_string(line) + "行目\n"),
            std::string::npos)
      << undo.err;
  std::vector<std::string> left = {"ＡＢ/", "ＣＤ/", "ＥＦ/"};
  for (std::string& name : left) {
    if (name == cut_name + "/")
      name = cut_name == "ＡＢ" ? "AB/" : cut_name == "ＣＤ" ? "CD/" : "EF/";
  }
  EXPECT_EQ(Tree(top / "t"), Sorted(left));
}

TEST(RecordTest, OutputThatCannotBeWrittenStopsTheRenames) {
  struct Case {
    const char* name;
    RunOptions options;
    const char* reason;
  };
  RunOptions full;
  full.output_file = "/dev/full";
  RunOptions closed;
  closed.output_to_closed_pipe = true;
  for (const Case& c : {Case{"full disk", full, "No space left on device"},
                        Case{"closed pipe", closed, "Broken pipe"}}) {
    SCOPED_TRACE(c.name);
    TempFolder top;
    MakeTree(top.path(), {"t/ＡＢ/", "t/ＣＤ/", "t/ＥＦ/"});
    auto result = RunQuennet({top / "t"}, c.options);
    EXPECT_EQ(result.status, 2);
    // The rename whose line failed, and those that other threads made
    // meanwhile, within the record window: each is counted as lost.
    std::vector<std::string> tree = Tree(top / "t");
    auto renamed =
        std::count_if(tree.begin(), tree.end(), [](const std::string& e) { return e.size() == 3; });
    EXPECT_GE(renamed, 1) << ::testing::PrintToString(tree);
    std::string count = std::to_string(renamed);
    // Neither a device nor a pipe keeps the lines: the run keeps them, and
    // they take it all back.
    std::string kept;
    std::string err = testing::WithoutKeptRecordLine(result.err, &kept);
    std::string pipe =
        c.options.output_to_closed_pipe
            ? "。パイプの読み手が先に終わったなら、その前に書いた行も読まれていません"
            : "";
    EXPECT_EQ(err, std::string("標準出力に書き込めません: ") + c.reason + "。" + count +
                       "個のフォルダーを変更しました。そのうち" + count + "個の行がありません" +
                       pipe + "。すべての行は記録にあります: " + kept + "\n");
    auto undo = RunQuennet({u"--undo", testing::U16(kept)});
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(Tree(top / "t"), (std::vector<std::string>{"ＡＢ/", "ＣＤ/", "ＥＦ/"}));
  }
}

// A standard stream that was closed keeps its number: no file of quennet's
// takes it. With standard output closed nothing could be recorded, so
// nothing is renamed and no record is left; with either other one closed,
// the run and each record hold every rename once. Each run keeps its
// record in the state folder, or notes there the one it was given.
TEST(RecordTest, ClosedStandardStreamsTakeNoFileOfOurs) {
  enum class Record { kNone, kNamed, kKept };
  for (int stream : {0, 1, 2}) {
    for (Record record : {Record::kNone, Record::kNamed, Record::kKept}) {
      SCOPED_TRACE("stream " + std::to_string(stream) + " closed, record " +
                   std::to_string(static_cast<int>(record)));
      TempFolder top;
      MakeTree(top.path(), {"t/ＡＢ/", "t/ＣＤ/"});
      RunOptions options;
      options.closed_stream = stream;
      options.environment.push_back("XDG_STATE_HOME=" + U8(top / "state"));
      // Where standard output keeps nothing, the run keeps its record.
      if (record == Record::kKept && stream != 1) options.output_file = "/dev/null";
      std::vector<std::u16string> arguments = {top / "t"};
      if (record == Record::kNamed) arguments = {u"--record", top / "rec.txt", top / "t"};
      auto result = RunQuennet(arguments, options);
      std::vector<std::string> kept;
      std::error_code ignored;
      for (const auto& entry :
           std::filesystem::directory_iterator(testing::Native(top / "state/quennet"), ignored)) {
        kept.push_back(entry.path().string());
      }
      if (stream == 1) {
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err,
                  "標準出力に書き込めません: Bad file descriptor。0個のフォルダーを変更しました。"
                  "そのうち0個の行がありません\n");
        EXPECT_EQ(Tree(top / "t"), Sorted({"ＡＢ/", "ＣＤ/"}));
        EXPECT_FALSE(std::filesystem::exists(testing::Native(top / "rec.txt")));
        EXPECT_TRUE(kept.empty());
        continue;
      }
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(Tree(top / "t"), Sorted({"AB/", "CD/"}));
      std::string lines = U8(top / "t/ＡＢ") + " " + U8(top / "t/AB") + "\n" + U8(top / "t/ＣＤ") +
                          " " + U8(top / "t/CD") + "\n";
      if (record != Record::kKept) {
        EXPECT_EQ(Sorted(Lines(result.out)),
                  Sorted(Lines(lines + "2個のフォルダーを変更しました。\n")));
      }
      std::u16string file;
      ASSERT_EQ(kept.size(), 1u);
      if (record == Record::kNamed) {
        EXPECT_EQ(kept[0].substr(kept[0].size() - 6), ".where");
        file = top / "rec.txt";
      } else {
        file = testing::FromNative(kept[0]);
      }
      std::string text = testing::ReadBytes(file);
      std::vector<std::string> in_record;
      for (const std::string& line : Lines(text))
        in_record.push_back(line.substr(0, line.find('\t')));
      for (const std::string& line : Lines(lines)) {
        EXPECT_EQ(std::count(in_record.begin(), in_record.end(), line), 1) << text;
      }
      EXPECT_EQ(RunQuennet({u"--undo", file}).status, 0);
      EXPECT_EQ(Tree(top / "t"), Sorted({"ＡＢ/", "ＣＤ/"}));
    }
  }
}

// Texts that cannot be written fail as the record does, and standard error
// says so where it can.
TEST(RecordTest, HelpVersionAndUsageThatCannotBeWrittenGiveStatus2) {
  TempFolder top;
  RunOptions full;
  full.output_file = "/dev/full";
  RunOptions fine;
  for (RunOptions* options : {&full, &fine}) {
    options->environment.push_back("XDG_STATE_HOME=" + U8(top / "state"));
  }
  for (const char16_t* word : {u"--help", u"--version", u"--kept"}) {
    SCOPED_TRACE(U8(word));
    auto failed = RunQuennet({word}, full);
    EXPECT_EQ(failed.status, 2);
    EXPECT_EQ(failed.err, "標準出力に書き込めません: No space left on device\n");
    auto written = RunQuennet({word}, fine);
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(written.err, "");
  }
  RunOptions full_error;
  full_error.error_file = "/dev/full";
  EXPECT_EQ(RunQuennet({u"-x", u"t"}, full_error).status, 2);
  EXPECT_EQ(RunQuennet({u"-x", u"t"}).status, 1);
}

TEST(RecordTest, NamesCannotForgeLinesOrDriveTheTerminal) {
  TempFolder top;
  // Each name folds; the second one's line would otherwise look like a
  // closing line of its own. Refusals print their paths the same way.
  MakeTree(top.path(),
           {"t/ＣＤ\nＦＡＫＥ 1個のフォルダーを変更しました。/", "t/\x1b[31mＥ\tＦ\r\x7f/",
            "t/\xc2\x9bＧ\xe2\x80\xaeＨ\xe2\x81\xa6\xe2\x80\xa8\xe2\x80\xa9/", "t/\x01ＡＢ/",
            "t/\x01"
            "AB/"});
  auto result = RunQuennet({top / "t"});
  std::string t = U8(top / "t");
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(Sorted(Lines(result.out)),
            Sorted({t + "/ＣＤ?ＦＡＫＥ 1個のフォルダーを変更しました。 " + t +
                        "/CD?FAKE 1個のフォルダーを変更しました。",
                    t + "/?[31mＥ?Ｆ?? " + t + "/?[31mE?F??", t + "/?Ｇ?Ｈ??? " + t + "/?G?H???",
                    "3個のフォルダーを変更しました。"}));
  EXPECT_EQ(result.err.rfind("名前を変更できません: " + t + "/?ＡＢ " + t + "/?AB: ", 0), 0u)
      << result.err;
  EXPECT_EQ(Tree(top / "t"),
            Sorted({"CD\nFAKE 1個のフォルダーを変更しました。/", "\x1b[31mE\tF\r\x7f/",
                    "\xc2\x9bG\xe2\x80\xaeH\xe2\x81\xa6\xe2\x80\xa8\xe2\x80\xa9/", "\x01ＡＢ/",
                    "\x01"
                    "AB/"}));
}

}  // namespace
}  // namespace quennet
