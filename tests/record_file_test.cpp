// The exact record: kept with --record in any locale and through a kill,
// kept by itself for a run on a terminal, and never replacing a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "test_util.h"

namespace quennet {
namespace {

using testing::Lines;
using testing::MakeTree;
using testing::RunOptions;
using testing::RunQuennet;
using testing::TempFolder;
using testing::Tree;
using testing::U8;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Names whose record on standard output shows "?" in one locale or another.
const char* const kOddNames[] = {
    "\xFFＡ\xE3\x81",       // bytes that are not UTF-8
    "Ａ\x01\x1b[1m\t\x7f",  // control characters
    "Ａ?Ｂ％",              // question marks and a percent sign
    "Ａ\xE3\x80\x80Ｂ",     // U+3000
    "Ａ\xF0\x9F\x98\x80",   // two code units
};

// The lines of a record below its header.
std::vector<std::string> Uncommented(const std::vector<std::string>& lines) {
  std::vector<std::string> rest;
  for (const std::string& line : lines) {
    if (line.rfind("#", 0) != 0 && line.rfind("\xEF\xBB\xBF#", 0) != 0) rest.push_back(line);
  }
  return rest;
}

TEST(RecordFileTest, ExactRecordTakesEveryNameBackInEveryLocale) {
  for (const char* locale : {"C", "C.UTF-8", "ja_JP.EUC-JP"}) {
    SCOPED_TRACE(locale);
    std::string missing = testing::MissingLocales({locale});
    if (!missing.empty()) {
      GTEST_SKIP() << missing;
    }
    TempFolder top;
    std::vector<std::string> entries;
    for (const char* name : kOddNames) entries.push_back(std::string("t/") + name + "/");
    MakeTree(top.path(), entries);
    std::vector<std::string> before = Tree(top / "t");
    RunOptions options;
    options.environment = {std::string("LC_ALL=") + locale};
    std::u16string record = top / "rec.txt";
    auto run = RunQuennet({u"--record", record, top / "t"}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    // The same lines as standard output, after a header of its own.
    std::string saved = ReadFile(U8(record));
    ASSERT_EQ(saved.rfind("\xEF\xBB\xBF# quennet: exact names;", 0), 0u) << saved;
    EXPECT_EQ(Uncommented(Lines(saved)).size(), Lines(run.out).size());
    // Undone in a locale that shows no Japanese at all.
    RunOptions plain;
    plain.environment = {"LC_ALL=C"};
    auto undo = RunQuennet({u"--undo", record}, plain);
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(Tree(top / "t"), before);
    // A record that is there already is never replaced, and nothing is renamed.
    std::string kept = ReadFile(U8(record));
    auto again = RunQuennet({u"--record", record, top / "t"}, options);
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(Lines(again.err).size(), 1u) << again.err;
    EXPECT_EQ(ReadFile(U8(record)), kept);
    EXPECT_EQ(Tree(top / "t"), before);
  }
}

// Killed mid-run, the record holds the line of every rename made, as each
// window's lines are on the device before its renames, and takes back every
// rename made; the lines of those never made find their folders back.
TEST(RecordFileTest, KilledRunLeavesNoRenameOutOfTheRecord) {
  TempFolder top;
  std::vector<std::string> entries;
  for (int i = 0; i < 6000; ++i) {
    entries.push_back("t/p" + std::to_string(i % 30) + "/ＬＥＡＦ" + std::to_string(i) + "/");
  }
  MakeTree(top.path(), entries);
  std::string record = U8(top / "rec.txt");
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    // One processor, so that the renames take long enough to be caught.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    sched_setaffinity(0, sizeof one, &one);
    testing::ExecQuennet(U8(top / "t"), {}, {"--record", record});
  }
  for (int i = 0; i < 2000 && Lines(ReadFile(record)).size() < 1500; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  std::size_t renamed = 0;
  for (const std::string& entry : Tree(top / "t"))
    renamed += entry.find("/LEAF") != std::string::npos;
  std::vector<std::string> lines = Lines(ReadFile(record));
  ASSERT_GE(lines.size(), 1u);
  std::size_t recorded = Uncommented(lines).size();
  EXPECT_LT(renamed, entries.size()) << "the run ended before the kill";
  EXPECT_GE(recorded, renamed);
  auto undo = RunQuennet({u"--undo", top / "rec.txt"});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(Lines(undo.out).size(), renamed + 1) << undo.err;
  std::size_t left = 0;
  for (const std::string& entry : Tree(top / "t")) left += entry.find("/LEAF") != std::string::npos;
  EXPECT_EQ(left, 0u);
}

struct TerminalRun {
  int status = 0;
  std::string screen;
};

// Runs quennet with both standard streams on one pseudo-terminal, as a
// person runs it, its state folder below `state`.
TerminalRun RunOnTerminal(const std::vector<std::string>& options, const std::string& folder,
                          const std::string& state) {
  int master;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) testing::ExecQuennet(folder, {"XDG_STATE_HOME=" + state}, options);
  TerminalRun run;
  char buffer[4096];
  ssize_t n;
  // A terminal's reader gets EIO once the child is gone.
  while ((n = read(master, buffer, sizeof buffer)) > 0) run.screen.append(buffer, n);
  close(master);
  waitpid(pid, &run.status, 0);
  return run;
}

std::vector<std::string> KeptRecords(const std::string& state) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(state + "/quennet", error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RecordFileTest, RunOnATerminalKeepsItsRecordAndSaysWhere) {
  TempFolder top;
  MakeTree(top.path(), {"t/ＡＢ/", "t/ＣＤ/", "plain/ab/"});
  std::string state = U8(top / "state");
  std::vector<std::string> before = Tree(top / "t");
  // Neither a preview nor a run that renames nothing keeps one.
  RunOnTerminal({"-n"}, U8(top / "t"), state);
  RunOnTerminal({}, U8(top / "plain"), state);
  EXPECT_EQ(KeptRecords(state), std::vector<std::string>{});
  // Records older than 90 days are removed, and one line says so; a younger
  // one stays, however many there are.
  ASSERT_EQ(mkdir((state).c_str(), 0700), 0);
  ASSERT_EQ(mkdir((state + "/quennet").c_str(), 0700), 0);
  for (int i = 0; i < 3; ++i) {
    std::ofstream(state + "/quennet/2020-01-01_00-00-0" + std::to_string(i) + ".000.txt")
        << "old\n";
  }
  std::time_t young_time = std::time(nullptr) - 80 * 24 * 3600;
  char young[64];
  std::strftime(young, sizeof young, "%Y-%m-%d_%H-%M-%S.000.txt", std::localtime(&young_time));
  std::ofstream(state + "/quennet/" + young) << "young\n";
  TerminalRun run = RunOnTerminal({}, U8(top / "t"), state);
  EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.screen;
  std::vector<std::string> kept = KeptRecords(state);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept.front(), young);
  EXPECT_NE(run.screen.find("古くなった記録を手放しました: 90 日より古い 3 個 (" + state +
                            "/quennet)\r\n"),
            std::string::npos)
      << run.screen;
  std::string path = state + "/quennet/" + kept.back();
  // The last line says where the record is, and how to take the run back:
  // by the path quennet was started by, which works from any folder.
  std::vector<std::string> screen = Lines(run.screen);
  ASSERT_FALSE(screen.empty());
  std::string last = screen.back();
  if (!last.empty() && last.back() == '\r') last.pop_back();
  EXPECT_EQ(last, "記録を残しました: " + path + " (元に戻すには: '" QUENNET_EXE "' --undo '" +
                      path + "')");
  RunOptions elsewhere;
  elsewhere.working_folder = top / "plain";
  auto undo = RunQuennet({u"--undo", testing::U16(path)}, elsewhere);
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(Tree(top / "t"), before);
}

// The README's example, in `top`/s, run there by a relative path.
TEST(RecordFileTest, RecordKnowsTheFolderItsRunStartedIn) {
  TempFolder top;
  MakeTree(top.path(),
           {"s/Photos/２０１４/旅行/", "s/Photos/２０１４/ＸＭＡＳ/", "s/Photos/ＴＭＰ/"});
  std::vector<std::string> before = Tree(top / "s");
  RunOptions in_s;
  in_s.working_folder = top / "s";
  auto run = RunQuennet({u"--record", top / "rec.txt", u"Photos"}, in_s);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> header = Lines(ReadFile(U8(top / "rec.txt")));
  ASSERT_GE(header.size(), 5u);
  EXPECT_EQ(header[1], "# started in: " + U8(top / "s"));
  EXPECT_EQ(header[2], "# folder: Photos");
  EXPECT_EQ(header[3].rfind("# time: 20", 0), 0u) << header[3];
  EXPECT_EQ(header[4], "# version: " QUENNET_VERSION);
  // A copy of the tree, and an undo started inside it: the original is the
  // one restored, as the record says, and the copy is left alone.
  std::filesystem::copy(testing::Native(top / "s"), testing::Native(top / "s2"),
                        std::filesystem::copy_options::recursive);
  std::vector<std::string> copy = Tree(top / "s2");
  RunOptions in_copy;
  in_copy.working_folder = top / "s2";
  auto preview = RunQuennet({u"-n", u"--undo", top / "rec.txt"}, in_copy);
  EXPECT_EQ(preview.status, 0) << preview.err;
  std::vector<std::string> restored = Lines(preview.out);
  ASSERT_EQ(restored.size(), 3u) << preview.out;
  EXPECT_EQ(restored[0].rfind(U8(top / "s/Photos/"), 0), 0u) << preview.out;
  auto undo = RunQuennet({u"--undo", top / "rec.txt"}, in_copy);
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(Tree(top / "s"), before);
  EXPECT_EQ(Tree(top / "s2"), copy);
  // Where that folder is gone, the undo says so and renames nothing.
  std::filesystem::rename(testing::Native(top / "s"), testing::Native(top / "gone"));
  auto gone = RunQuennet({u"--undo", top / "rec.txt"}, in_copy);
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.err, "元に戻せません。何も変更していません: " + U8(top / "rec.txt") +
                          ": 記録した実行を始めたフォルダーがありません: " + U8(top / "s") +
                          ": No such file or directory\n");
  EXPECT_EQ(Tree(top / "s2"), copy);
}

// Every refusal is in the record, with their count, and the undo passes
// over them; a file that is none of quennet's says so.
TEST(RecordFileTest, RecordHoldsTheRefusalsAndTheirCount) {
  TempFolder top;
  MakeTree(top.path(), {"t/AB/", "t/ＡＢ/", "t/ＣＤ/"});
  auto run = RunQuennet({u"--record", top / "rec.txt", top / "t"});
  EXPECT_EQ(run.status, 2);
  std::string refusal =
      "名前を変更できません: " + U8(top / "t/ＡＢ") + " " + U8(top / "t/AB") + ": File exists\n";
  EXPECT_EQ(run.err, refusal + testing::RefusedCountLine(1, true));
  std::string saved = ReadFile(U8(top / "rec.txt"));
  EXPECT_NE(saved.find("\n" + refusal), std::string::npos) << saved;
  EXPECT_NE(saved.find("\n1個のフォルダーを変更しました。\n" + testing::RefusedCountLine(1, true)),
            std::string::npos)
      << saved;
  auto undo = RunQuennet({u"--undo", top / "rec.txt"});
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(Tree(top / "t"), (std::vector<std::string>{"AB/", "ＡＢ/", "ＣＤ/"}));

  testing::WriteFile(top / "passwd", "root:x:0:0:root:/root:/bin/bash\n");
  auto foreign = RunQuennet({u"--undo", top / "passwd"});
  EXPECT_EQ(foreign.status, 1);
  EXPECT_EQ(foreign.err, "元に戻せません。何も変更していません: " + U8(top / "passwd") +
                             ": quennet の記録ではありません\n");
}

// Runs whose output goes to a device keep their records; --kept lists them,
// the newest first, and --undo-kept takes one back by its number.
TEST(RecordFileTest, KeptRecordsAreListedAndUndoneByTheirNumber) {
  TempFolder top;
  MakeTree(top.path(), {"a/ＡＢ/", "b/ＣＤ/", "b/ＥＦ/"});
  RunOptions kept;
  kept.environment = {"LC_ALL=C.UTF-8", "XDG_STATE_HOME=" + U8(top / "state")};
  RunOptions to_null = kept;
  to_null.output_file = "/dev/null";
  ASSERT_EQ(RunQuennet({top / "a"}, to_null).status, 0);
  ASSERT_EQ(RunQuennet({top / "b"}, to_null).status, 0);
  auto list = RunQuennet({u"--kept"}, kept);
  EXPECT_EQ(list.status, 0) << list.err;
  std::vector<std::string> lines = Lines(list.out);
  ASSERT_EQ(lines.size(), 4u) << list.out;
  EXPECT_EQ(lines[0].rfind("1  20", 0), 0u) << list.out;
  EXPECT_NE(lines[0].find("  変更した数 2  " + U8(top / "b")), std::string::npos) << list.out;
  EXPECT_NE(lines[2].find("  変更した数 1  " + U8(top / "a")), std::string::npos) << list.out;
  EXPECT_EQ(lines[1].rfind("   " + U8(top / "state/quennet/"), 0), 0u) << list.out;

  auto preview = RunQuennet({u"-n", u"--undo-kept", u"1"}, kept);
  EXPECT_EQ(Lines(preview.out).back(), "2個のフォルダーを元に戻します。") << preview.err;
  auto undo = RunQuennet({u"--undo-kept", u"1"}, kept);
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(Tree(top / "b"), (std::vector<std::string>{"ＣＤ/", "ＥＦ/"}));
  EXPECT_EQ(Tree(top / "a"), (std::vector<std::string>{"AB/"}));
  // The undo of a kept run keeps its own record, which marks the run
  // undone; only runs are numbered, so the numbers stay.
  lines = Lines(RunQuennet({u"--kept"}, kept).out);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find(U8(top / "b") + "  元に戻し済み"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[2].rfind("2  ", 0), 0u) << lines[2];
  // An undo that restores only part of a run says so.
  MakeTree(top.path(), {"c/ＰＱ/", "c/ＲＳ/"});
  ASSERT_EQ(RunQuennet({top / "c"}, to_null).status, 0);
  std::filesystem::rename(testing::Native(top / "c/PQ"), testing::Native(top / "c/gone"));
  EXPECT_EQ(RunQuennet({u"--undo-kept", u"1"}, kept).status, 2);
  lines = Lines(RunQuennet({u"--kept"}, kept).out);
  ASSERT_EQ(lines.size(), 6u) << list.out;
  EXPECT_NE(lines[0].find(U8(top / "c") + "  一部を元に戻し済み (1 / 2)"), std::string::npos)
      << lines[0];

  auto none = RunQuennet({u"--undo-kept", u"9"}, kept);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "その番号の記録は残っていません (quennet --kept で一覧を表示します): 9\n");
}

// A state folder that cannot be listed is said wherever quennet looks in
// it: a run, which cannot keep its record there, renames nothing; an undo,
// whose record is only for the list of kept runs, goes on.
TEST(RecordFileTest, AStateFolderThatCannotBeListedIsSaid) {
  TempFolder top;
  MakeTree(top.path(), {"t/ＡＢ/", "u/AB/", "state/"});
  testing::WriteFile(top / "state/quennet", "");
  RunOptions options;
  options.environment = {"LC_ALL=C.UTF-8", "XDG_STATE_HOME=" + U8(top / "state")};
  const std::string why = U8(top / "state/quennet") + ": Not a directory";

  options.output_file = "/dev/null";
  auto run = RunQuennet({top / "t"}, options);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "記録を残せないため、何も変更していません: " + why +
                         " (--record ファイル で別の場所に残せます)\n");
  EXPECT_EQ(Tree(top / "t"), (std::vector<std::string>{"ＡＢ/"}));

  testing::WriteFile(top / "rec.txt", U8(top / "u/ＡＢ") + " " + U8(top / "u/AB") + "\n");
  testing::WriteFile(top / "undo.txt", "");
  options.output_file = U8(top / "undo.txt");
  auto undo = RunQuennet({u"--undo", top / "rec.txt"}, options);
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_NE(undo.err.find(why), std::string::npos) << undo.err;
  EXPECT_EQ(Tree(top / "u"), (std::vector<std::string>{"ＡＢ/"}));
}

// Every run that renames keeps its record where --undo-kept finds it,
// standard output a file or not: in the state folder, or noted there where
// --record keeps it, a note that goes for its age while the file stays.
TEST(RecordFileTest, EveryRunKeepsItsRecordWhereTheKeptListFindsIt) {
  TempFolder top;
  MakeTree(top.path(), {"a/ＡＢ/", "b/ＣＤ/"});
  std::string state = U8(top / "state");
  RunOptions kept;
  kept.environment = {"LC_ALL=C.UTF-8", "XDG_STATE_HOME=" + state};
  // Into a file, which holds every line: nothing more is said.
  auto run = RunQuennet({top / "a"}, kept);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  auto with_file = RunQuennet({u"--record", top / "rec.txt", top / "b"}, kept);
  EXPECT_EQ(with_file.status, 0) << with_file.err;
  EXPECT_EQ(with_file.err, "");
  std::vector<std::string> names = KeptRecords(state);
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].substr(names[0].size() - 4), ".txt");
  EXPECT_EQ(names[1].substr(names[1].size() - 6), ".where");
  std::vector<std::string> lines = Lines(RunQuennet({u"--kept"}, kept).out);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("変更した数 1  " + U8(top / "b")), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "   " + U8(top / "rec.txt"));
  // 1 is the newest run, whose record is the file --record named.
  EXPECT_EQ(RunQuennet({u"--undo-kept", u"1"}, kept).status, 0);
  EXPECT_EQ(Tree(top / "b"), std::vector<std::string>{"ＣＤ/"});
  EXPECT_EQ(Tree(top / "a"), std::vector<std::string>{"AB/"});
  lines = Lines(RunQuennet({u"--kept"}, kept).out);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find("  元に戻し済み"), std::string::npos) << lines[0];
  EXPECT_EQ(RunQuennet({u"--undo-kept", u"2"}, kept).status, 0);
  EXPECT_EQ(Tree(top / "a"), std::vector<std::string>{"ＡＢ/"});

  // An old note goes, and the file it names stays: it is the user's.
  std::filesystem::rename(state + "/quennet/" + names[1],
                          state + "/quennet/2020-01-01_00-00-00.000.where");
  MakeTree(top.path(), {"c/ＥＦ/"});
  run = RunQuennet({top / "c"}, kept);
  EXPECT_EQ(run.err, "古くなった記録を手放しました: 90 日より古い 1 個 (" + state + "/quennet)\n");
  EXPECT_FALSE(std::filesystem::exists(state + "/quennet/2020-01-01_00-00-00.000.where"));
  EXPECT_TRUE(std::filesystem::exists(U8(top / "rec.txt")));
}

// The time a kept run's name gives, "2027-01-04_09-00-00.123Z..." in UTC,
// in seconds since 1970; -1 for a name in any other form.
long long UtcNameTime(const std::string& name) {
  std::tm fields = {};
  if (name.size() < 24 || name[23] != 'Z' ||
      !strptime(name.substr(0, 19).c_str(), "%Y-%m-%d_%H-%M-%S", &fields)) {
    return -1;
  }
  return timegm(&fields);
}

// Kept runs are numbered in the order they ran, whatever time zone each ran
// in, across the hour that the end of daylight saving repeats, and among
// the records older versions named by local time, which still list, undo
// and go for their age.
TEST(RecordFileTest, KeptRunsAreNumberedInTheOrderTheyRan) {
  TempFolder top;
  MakeTree(top.path(), {"a/ＡＢ/", "b/ＣＤ/", "c/ＥＦ/", "d/ＧＨ/", "e/ＩＪ/"});
  std::string state = U8(top / "state");
  auto in_zone = [&](const std::string& zone) {
    RunOptions options;
    options.environment = {"LC_ALL=C.UTF-8", "XDG_STATE_HOME=" + state, "TZ=" + zone};
    return options;
  };
  // Tokyo is 9 hours ahead of UTC: its run came first all the same.
  ASSERT_EQ(RunQuennet({top / "a"}, in_zone("Asia/Tokyo")).status, 0);
  ASSERT_EQ(RunQuennet({top / "b"}, in_zone("UTC")).status, 0);
  std::vector<std::string> lines = Lines(RunQuennet({u"--kept"}, in_zone("UTC")).out);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[0].find(U8(top / "b")), std::string::npos) << lines[0];
  // The list shows local time.
  std::vector<std::string> tokyo = Lines(RunQuennet({u"--kept"}, in_zone("Asia/Tokyo")).out);
  ASSERT_EQ(tokyo.size(), 4u);
  std::tm utc_shown = {}, tokyo_shown = {};
  ASSERT_TRUE(strptime(lines[0].substr(3, 19).c_str(), "%Y-%m-%d %H:%M:%S", &utc_shown));
  ASSERT_TRUE(strptime(tokyo[0].substr(3, 19).c_str(), "%Y-%m-%d %H:%M:%S", &tokyo_shown));
  EXPECT_EQ(timegm(&tokyo_shown) - timegm(&utc_shown), 9 * 3600) << lines[0] << "\n" << tokyo[0];
  EXPECT_EQ(RunQuennet({u"--undo-kept", u"1"}, in_zone("Asia/Tokyo")).status, 0);
  EXPECT_EQ(Tree(top / "b"), std::vector<std::string>{"ＣＤ/"});
  EXPECT_EQ(Tree(top / "a"), std::vector<std::string>{"AB/"});

  // A zone whose daylight saving (one hour) ends 3 seconds from now: the
  // second run's local time is an hour before the first one's.
  std::time_t now = std::time(nullptr);
  std::tm utc = *std::gmtime(&now);
  if (utc.tm_yday >= 364) GTEST_SKIP() << "the zone's rule would end in another year";
  long long end = utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec + 3600 + 3;
  char zone[64];
  std::snprintf(zone, sizeof zone, "XST0XDT-1,0/0,%d/%lld:%02lld:%02lld", utc.tm_yday, end / 3600,
                end / 60 % 60, end % 60);
  ASSERT_EQ(RunQuennet({top / "c"}, in_zone(zone)).status, 0);
  while (std::time(nullptr) <= now + 4) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(RunQuennet({top / "d"}, in_zone(zone)).status, 0);
  EXPECT_EQ(RunQuennet({u"--undo-kept", u"1"}, in_zone(zone)).status, 0);
  EXPECT_EQ(Tree(top / "d"), std::vector<std::string>{"ＧＨ/"});
  EXPECT_EQ(Tree(top / "c"), std::vector<std::string>{"EF/"});

  // The record of c, named as an older version would have named it, by its
  // local time in Tokyo two hours earlier, is numbered after the newer
  // ones and is undone by that number; one named 2020 in UTC goes for its
  // age.
  std::string c_name;
  for (const std::string& name : KeptRecords(state)) {
    if (ReadFile(state + "/quennet/" + name).find("# folder: " + U8(top / "c") + "\n") !=
        std::string::npos) {
      c_name = name;
    }
  }
  ASSERT_GE(UtcNameTime(c_name), 0) << c_name;
  std::time_t older = static_cast<std::time_t>(UtcNameTime(c_name) + 9 * 3600 - 2 * 3600);
  char legacy[64];
  std::strftime(legacy, sizeof legacy, "%Y-%m-%d_%H-%M-%S.000.txt", std::gmtime(&older));
  std::filesystem::rename(state + "/quennet/" + c_name, state + "/quennet/" + legacy);
  std::ofstream(state + "/quennet/2020-01-01_00-00-00.000Z.txt") << "old\n";
  auto run = RunQuennet({top / "e"}, in_zone("Asia/Tokyo"));
  EXPECT_EQ(run.err, "古くなった記録を手放しました: 90 日より古い 1 個 (" + state + "/quennet)\n");
  lines = Lines(RunQuennet({u"--kept"}, in_zone("Asia/Tokyo")).out);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_NE(lines[0].find(U8(top / "e")), std::string::npos) << lines[0];
  std::string shown = legacy;
  shown = shown.substr(0, 10) + " " + shown.substr(11, 2) + ":" + shown.substr(14, 2) + ":" +
          shown.substr(17, 2);
  EXPECT_EQ(lines[8].substr(0, 22), "5  " + shown) << lines[8];
  EXPECT_EQ(lines[9], "   " + state + "/quennet/" + legacy);
  EXPECT_EQ(RunQuennet({u"--undo-kept", u"5"}, in_zone("Asia/Tokyo")).status, 0);
  EXPECT_EQ(Tree(top / "c"), std::vector<std::string>{"ＥＦ/"});
}

// What is named like a kept record but is none takes no number: it is
// listed apart, each with why, and the numbers of the runs stay theirs.
TEST(RecordFileTest, KeptListPassesNumbersOverWhatIsNoRecord) {
  TempFolder top;
  MakeTree(top.path(), {"t/ＡＢ/"});
  // Read as nobody, so that a file of mode 000 cannot be read.
  ASSERT_EQ(chmod(U8(top.path()).c_str(), 0755), 0);
  std::string state = U8(top / "state");
  RunOptions kept;
  kept.environment = {"LC_ALL=C.UTF-8", "XDG_STATE_HOME=" + state};
  ASSERT_EQ(RunQuennet({top / "t"}, kept).status, 0);
  std::vector<std::string> names = KeptRecords(state);
  ASSERT_EQ(names.size(), 1u);
  std::string folder = state + "/quennet/";
  std::string record = folder + names[0];
  ASSERT_EQ(chmod(record.c_str(), 0644), 0);
  ASSERT_EQ(chmod(state.c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  struct Case {
    const char* what;
    const char* end;  // of the name
    std::function<void(const std::string&)> make;
    std::string why;  // the path, where it is not the entry's own, then why
  };
  std::string gone = U8(top / "gone.txt");
  const Case cases[] = {
      {"a text file", ".txt", [](const std::string& path) { std::ofstream(path) << "hello\n"; },
       ": quennet の記録ではありません"},
      {"an empty file", ".txt", [](const std::string& path) { std::ofstream{path}; }, ": 空です"},
      {"a folder", ".txt", [](const std::string& path) { mkdir(path.c_str(), 0755); },
       ": フォルダーです"},
      {"an unreadable record", ".txt",
       [&](const std::string& path) {
         std::filesystem::copy_file(record, path);
         chmod(path.c_str(), 0);
       },
       ": 読めません: Permission denied"},
      {"a note of a record that is gone", ".where",
       [&](const std::string& path) { std::ofstream(path) << gone << "\n"; },
       gone + ": 読めません: No such file or directory"},
      // Which no writer ever opens: a read that waited for one would not end.
      {"a pipe", ".txt", [](const std::string& path) { mkfifo(path.c_str(), 0644); },
       ": ファイルではなく、パイプやデバイスなどです"},
      {"a pipe named like a note", ".where",
       [](const std::string& path) { mkfifo(path.c_str(), 0644); },
       ": ファイルではなく、パイプやデバイスなどです"},
      // A run's note whose record is lost: a read of it would never end.
      {"a note of a device", ".where",
       [](const std::string& path) { std::ofstream(path) << "/dev/zero\n"; },
       "/dev/zero: 読めません: ファイルではなく、パイプやデバイスなどです"},
  };
  // Younger than the record, so that they would come first, and old
  // enough to stay.
  std::time_t when = std::time(nullptr) - 24 * 3600;
  std::string expected = "記録でないもの (番号はありません):\n";
  for (const Case& c : cases) {
    char name[64];
    std::strftime(name, sizeof name, "%Y-%m-%d_%H-%M-%S.000Z", std::gmtime(&when));
    ++when;
    std::string path = folder + name + c.end;
    c.make(path);
    expected += "   " + (c.why[0] == ':' ? path : "") + c.why + "\n";
  }
  RunOptions as_nobody = kept;
  as_nobody.as_nobody = true;
  auto list = RunQuennet({u"--kept"}, as_nobody);
  EXPECT_EQ(list.status, 0) << list.err;
  std::vector<std::string> lines = Lines(list.out);
  ASSERT_GE(lines.size(), 2u) << list.out;
  EXPECT_EQ(lines[0].rfind("1  20", 0), 0u) << list.out;
  EXPECT_NE(lines[0].find("変更した数 1  " + U8(top / "t")), std::string::npos) << list.out;
  EXPECT_EQ(lines[1], "   " + record);
  EXPECT_EQ(list.out.substr(list.out.find('\n', list.out.find('\n') + 1) + 1), expected);
  auto none = RunQuennet({u"--undo-kept", u"2"}, as_nobody);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "その番号の記録は残っていません (quennet --kept で一覧を表示します): 2\n");
  // One that cannot be read and is newer than the run a number names may be
  // a newer run's: that number is refused, not taken to an older run. A pipe
  // is no run's: quennet keeps none so.
  when = std::time(nullptr) + 3600;
  char newer[64];
  std::strftime(newer, sizeof newer, "%Y-%m-%d_%H-%M-%S.000Z.txt", std::gmtime(&when));
  ASSERT_EQ(mkfifo((folder + newer).c_str(), 0644), 0);
  auto past_pipe = RunQuennet({u"-n", u"--undo-kept", u"1"}, kept);
  EXPECT_EQ(past_pipe.status, 0) << past_pipe.err;
  std::filesystem::remove(folder + newer);
  std::filesystem::copy_file(record, folder + newer);
  ASSERT_EQ(chmod((folder + newer).c_str(), 0), 0);
  auto refused = RunQuennet({u"--undo-kept", u"1"}, as_nobody);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "それより新しい残した記録を読めず、その番号がどの実行か確かではないため、何も変更して"
            "いません (quennet --kept で一覧を表示します): " +
                folder + newer + ": Permission denied\n");
  std::filesystem::remove(folder + newer);
  EXPECT_EQ(RunQuennet({u"--undo-kept", u"1"}, kept).status, 0);
  EXPECT_EQ(Tree(top / "t"), std::vector<std::string>{"ＡＢ/"});
}

// Where no record can be kept, a run renames nothing, and says why and that
// --record keeps one elsewhere; with --record it renames, and says that the
// kept list will not show it.
TEST(RecordFileTest, NoRecordKeptMeansNoRename) {
  struct Case {
    const char* name;
    std::vector<std::string> environment;
    std::string why;  // after the top folder is put in for "%"
  };
  const Case cases[] = {
      {"no state folder",
       {"XDG_STATE_HOME=", "HOME="},
       "利用者の状態フォルダーを示す環境変数がありません"},
      {"a file in its way", {"XDG_STATE_HOME=%/file"}, "%/file/quennet: Not a directory"},
  };
  for (const Case& c : cases) {
    for (bool named : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (named ? ", --record" : ""));
      TempFolder top;
      MakeTree(top.path(), {"t/ＡＢ/", "file"});
      auto put = [&](std::string text) {
        std::size_t at = text.find('%');
        return at == std::string::npos ? text : text.replace(at, 1, U8(top.path()));
      };
      RunOptions options;
      for (const std::string& variable : c.environment)
        options.environment.push_back(put(variable));
      std::vector<std::u16string> arguments = {top / "t"};
      if (named) arguments = {u"--record", top / "rec.txt", top / "t"};
      auto run = RunQuennet(arguments, options);
      if (named) {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "記録の場所を状態フォルダーに書けません。--kept の一覧に載りません: " +
                               put(c.why) + "\n");
        EXPECT_EQ(Tree(top / "t"), std::vector<std::string>{"AB/"});
        EXPECT_EQ(RunQuennet({u"--undo", top / "rec.txt"}).status, 0);
      } else {
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "記録を残せないため、何も変更していません: " + put(c.why) +
                               " (--record ファイル で別の場所に残せます)\n");
        EXPECT_EQ(run.out, "");
      }
      EXPECT_EQ(Tree(top / "t"), std::vector<std::string>{"ＡＢ/"});
    }
  }
}

}  // namespace
}  // namespace quennet
