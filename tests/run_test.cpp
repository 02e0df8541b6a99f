// The whole tool, run as a separate process on real trees.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "test_util.h"

namespace quennet {
namespace {

using testing::Join;
using testing::Lines;
using testing::MakeTree;
using testing::RunQuennet;
using testing::Shown;
using testing::Sorted;
using testing::TempFolder;
using testing::Tree;
using testing::U16;

std::string Closing(int count) {
  return testing::ShownText(U16(std::to_string(count) + "個のフォルダーを変更しました。"),
                            U16(std::to_string(count) + " folder(s) changed."));
}

// The rename lines of `out` in sorted order, with the closing line checked to
// come last; listing order differs between file systems.
std::vector<std::string> SortedRenames(const std::string& out, int count) {
  std::vector<std::string> lines = Lines(out);
  EXPECT_FALSE(lines.empty());
  if (lines.empty()) return lines;
  if (count >= 0) {
    EXPECT_EQ(lines.back(), Closing(count));
  }
  lines.pop_back();
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string Line(const std::u16string& from, const std::u16string& to) {
  return Shown(from + u" " + to);
}

TEST(RunTest, RenamesTheLeavesOfTheExampleTree) {
  TempFolder top;
  std::u16string photos = top / "Photos";
  MakeTree(photos, {"２０１４/旅行/", "２０１４/ＸＭＡＳ/", "ＴＭＰ/", "ＦＩＬＥ.txt"});
  auto result = RunQuennet({photos});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(SortedRenames(result.out, 2),
            Sorted({Line(Join(photos, "/ＴＭＰ"), Join(photos, "/TMP")),
                    Line(Join(photos, "/２０１４/ＸＭＡＳ"), Join(photos, "/２０１４/XMAS"))}));
  EXPECT_EQ(Tree(photos),
            Sorted({"TMP/", "ＦＩＬＥ.txt", "２０１４/", "２０１４/XMAS/", "２０１４/旅行/"}));
}

TEST(RunTest, NothingToRenameGivesOnlyTheClosingLine) {
  TempFolder top;
  MakeTree(top.path(), {"empty/", "full/旅行/", "full/（株）/", "full/ＦＩＬＥ", "full/～￥/"});
  for (const char* folder : {"empty", "full"}) {
    auto result = RunQuennet({top / folder});
    EXPECT_EQ(result.status, 0) << folder;
    EXPECT_EQ(result.out, Closing(0) + Shown(u"\n")) << folder;
  }
}

TEST(RunTest, ParentWithSubfoldersKeepsItsFullWidthName) {
  TempFolder top;
  MakeTree(top.path(), {"Ｄ/ＡＢＣ/", ".ＤＯＴ/"});
  auto result = RunQuennet({top.path()});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(SortedRenames(result.out, 2),
            Sorted({Line(top / ".ＤＯＴ", top / ".DOT"), Line(top / "Ｄ/ＡＢＣ", top / "Ｄ/ABC")}));
  EXPECT_EQ(Tree(top.path()), Sorted({".DOT/", "Ｄ/", "Ｄ/ABC/"}));
}

TEST(RunTest, PrintedPathsBeginWithTheArgumentAsGiven) {
  TempFolder top;
  MakeTree(top.path(), {"Ｄ/ＡＢ/"});
  testing::RunOptions in_top;
  in_top.working_folder = top.path();

  auto relative = RunQuennet({u"Ｄ"}, in_top);
  EXPECT_EQ(relative.status, 0);
  EXPECT_EQ(Lines(relative.out),
            (std::vector<std::string>{Line(Join(u"Ｄ", "/ＡＢ"), Join(u"Ｄ", "/AB")), Closing(1)}));

  // A separator at the end, as completion writes it, gets no second one;
  // "/" is one on Windows too, and the form given is kept.
  for (std::u16string end : {std::u16string(1, testing::kSep), std::u16string(u"/")}) {
    MakeTree(top.path(), {"Ｄ/ｅ/ＣＤ/"});
    std::u16string trailing = top / "Ｄ" + end;
    auto result = RunQuennet({trailing});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(Lines(result.out),
              (std::vector<std::string>{Line(Join(trailing, "ｅ/ＣＤ"), Join(trailing, "ｅ/CD")),
                                        Closing(1)}));
    std::filesystem::remove(testing::Native(top / "Ｄ/ｅ/CD"));
  }
}

// Several folders, one inside another and one given twice: one candidate
// each, renamed in the order given, with one record and one count; and the
// preview says exactly that.
TEST(RunTest, SeveralFoldersNestedAndRepeated) {
  TempFolder top;
  MakeTree(top.path(), {"t/ＡＢ/", "t/s/ＣＤ/", "t/s/keep/", "u/ＥＦ/"});
  testing::RunOptions in_top;
  in_top.working_folder = top.path();
  std::u16string sep(1, testing::kSep);
  std::vector<std::u16string> folders = {u"t" + sep + u"s", u"t", u"u", u"t" + sep,
                                         u"t" + sep + u"s"};
  std::vector<std::string> before = Tree(top.path());
  std::vector<std::u16string> preview_arguments = folders;
  preview_arguments.insert(preview_arguments.begin(), u"-n");
  auto preview = RunQuennet(preview_arguments, in_top);
  EXPECT_EQ(Tree(top.path()), before);
  auto real = RunQuennet(folders, in_top);
  std::vector<std::string> expected = {
      Line(Join(u"t", "/s/ＣＤ"), Join(u"t", "/s/CD")),
      Line(Join(u"t", "/ＡＢ"), Join(u"t", "/AB")),
      Line(Join(u"u", "/ＥＦ"), Join(u"u", "/EF")),
      Closing(3),
  };
  EXPECT_EQ(Lines(real.out), expected);
  EXPECT_EQ(real.err, "");
  EXPECT_EQ(real.status, 0);
  expected.back() =
      testing::ShownText(u"3個のフォルダーを変更します。", u"3 folder(s) would be changed.");
  EXPECT_EQ(Lines(preview.out), expected);
  EXPECT_EQ(preview.err, real.err);
  EXPECT_EQ(preview.status, real.status);
  EXPECT_EQ(Tree(top.path()),
            Sorted({"t/", "t/AB/", "t/s/", "t/s/CD/", "t/s/keep/", "u/", "u/EF/"}));
}

TEST(RunTest, RefusedRenamesAreReportedNotCountedAndLoseNothing) {
  TempFolder top;
  // "ＡＢ" and "AＢ" both fold to "AB", which exists already; "ＸＹ" and "ＸY"
  // both fold to "XY", which the first of them takes; "．" and "．．" would
  // name the folder itself and its parent.
  MakeTree(top.path(), {"t/AB/", "t/ＡＢ/", "t/AＢ/", "t/．/", "t/．．/", "t/ＣＤ/", "t/ｅ/ＸＹ/",
                        "t/ｅ/ＸY/"});
  // The preview runs first and must predict every one of them.
  auto result = testing::RunPreviewThenReal(top / "t");
  EXPECT_EQ(result.status, 2);
  std::vector<std::string> renames = SortedRenames(result.out, 2);
  ASSERT_EQ(renames.size(), 2u);
  EXPECT_EQ(renames[0], Line(top / "t/ＣＤ", top / "t/CD"));
  std::string xy_winner = renames[1].rfind(Shown(top / "t/ｅ/ＸＹ") + " ", 0) == 0 ? "ＸＹ" : "ＸY";
  std::string xy_loser = xy_winner == "ＸＹ" ? "ＸY" : "ＸＹ";
  EXPECT_EQ(renames[1], Line(top / ("t/ｅ/" + xy_winner), top / "t/ｅ/XY"));
  // One line for each refusal, naming both paths; then the system's reason.
  // After the closing line, their count, for a terminal that scrolled them away.
  std::vector<std::string> errors = Lines(result.err);
  ASSERT_EQ(errors.size(), 6u) << result.err;
  EXPECT_EQ(errors.back() + Shown(u"\n"), testing::RefusedCountLine(5));
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"AＢ", "AB"},
                                 {"ＡＢ", "AB"},
                                 {"．", "."},
                                 {"．．", ".."},
                                 {"ｅ/" + xy_loser, "ｅ/XY"}}) {
    std::string expected = testing::ShownText(u"名前を変更できません: ", u"cannot rename: ") +
                           Line(top / ("t/" + from), top / ("t/" + to)) + ": ";
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [&](const std::string& line) { return line.rfind(expected, 0) == 0; }),
              1)
        << expected << "\n"
        << result.err;
  }
  EXPECT_EQ(Tree(top / "t"), Sorted({"AB/", "AＢ/", "CD/", "ＡＢ/", "．/", "．．/", "ｅ/", "ｅ/XY/",
                                     "ｅ/" + xy_loser + "/"}));
}

// New names that would change what a later command does with the folder,
// on every system, and the device names that Windows reserves, in a preview
// and in the real run alike.
TEST(RunTest, NewNamesThatActAsOptionsHideOrNameDevicesAreRefused) {
  bool windows = testing::kSep == u'\\';
  const std::u16string dash = u"新しい名前は「-」で始まり、コマンドにオプションとして読まれます";
  const std::u16string dot = u"新しい名前は「.」で始まり、フォルダーが隠れます";
  const std::u16string device = u"名前が Windows のデバイス名になります";
  struct Case {
    std::u16string name;
    std::u16string new_name;
    std::u16string reason;  // empty: renamed
    std::u16string reason_in_english;
  } cases[] = {
      {u"－ｒｆ", u"-rf", dash,
       u"the new name would begin with \"-\", which commands read as an option"},
      {u"．ｃｏｎｆｉｇ", u".config", dot,
       u"the new name would begin with \".\", which hides the folder"},
      // A name that began so already does nothing new.
      {u"-ｘ", u"-x", {}, {}},
      {u".ｙ", u".y", {}, {}},
      {u"Ａ－．Ｂ", u"A-.B", {}, {}},
      {u"ＣＯＮＩＮ＄", u"CONIN$", device, u"the name is a device name on Windows"},
      {u"ｃｏｎｏｕｔ＄．ｔｘｔ", u"conout$.txt", device, u"the name is a device name on Windows"},
      {u"ＣＯＭ\u00B9", u"COM\u00B9", device, u"the name is a device name on Windows"},
      {u"ｌｐｔ\u00B3．ｌｏｇ", u"lpt\u00B3.log", device, u"the name is a device name on Windows"},
      {u"ＣＯＭ１０", u"COM10", {}, {}},
  };
  TempFolder top;
  std::u16string folder = top / "t";
  for (const Case& c : cases) {
    std::filesystem::create_directories(testing::Native(folder + testing::kSep + c.name));
  }
  std::vector<std::string> renamed;
  std::vector<std::string> refused;
  std::vector<std::string> tree;
  for (const Case& c : cases) {
    std::u16string from = folder + testing::kSep + c.name;
    std::u16string to = folder + testing::kSep + c.new_name;
    bool refuse = !c.reason.empty() && (windows || c.reason != device);
    if (refuse) {
      refused.push_back(testing::ShownText(u"名前を変更できません: ", u"cannot rename: ") +
                        Line(from, to) + ": " + testing::ShownText(c.reason, c.reason_in_english));
    } else {
      renamed.push_back(Line(from, to));
    }
    tree.push_back(testing::U8(refuse ? c.name : c.new_name) + "/");
  }
  auto result = testing::RunPreviewThenReal(folder);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(SortedRenames(result.out, static_cast<int>(renamed.size())), Sorted(renamed));
  refused.push_back(
      Lines(testing::RefusedCountLine(static_cast<long long>(refused.size()))).front());
  EXPECT_EQ(Sorted(Lines(result.err)), Sorted(refused));
  EXPECT_EQ(Tree(folder), Sorted(tree));
}

// The example run taken back, from the folder it started in, with CR LF
// line ends as a Windows editor may leave them, and with the doubled
// separators that older versions wrote after a folder given with one.
TEST(RunTest, UndoRestoresTheExampleTree) {
  for (bool doubled : {false, true}) {
    SCOPED_TRACE(doubled ? "doubled separators" : "CR LF");
    TempFolder top;
    MakeTree(top.path(), {"Photos/２０１４/旅行/", "Photos/２０１４/ＸＭＡＳ/", "Photos/ＴＭＰ/"});
    std::vector<std::string> before = Tree(top / "Photos");
    testing::RunOptions in_top;
    in_top.working_folder = top.path();
    auto run = RunQuennet({u"Photos"}, in_top);
    ASSERT_EQ(run.status, 0);
    std::vector<std::string> lines = Lines(run.out);
    std::string one = Shown(Join(u"Photos", "/"));
    std::string record;
    for (std::string& line : lines) {
      for (std::size_t at = 0; doubled && (at = line.find(one, at)) != std::string::npos;) {
        line.insert(at + one.size(), one.substr(one.size() - 1));
        at += one.size() + 1;
      }
      record += line + (doubled ? "\n" : "\r\n");
    }
    testing::WriteFile(top / "rec.txt", record);

    auto undo = testing::UndoPreviewThenReal(u"rec.txt", top / "Photos", in_top);
    EXPECT_EQ(undo.status, 0) << undo.err;
    std::vector<std::string> restored = Lines(undo.out);
    ASSERT_EQ(restored.size(), 3u);
    EXPECT_EQ(restored[2],
              testing::ShownText(u"2個のフォルダーを元に戻しました。", u"2 folder(s) restored."));
    // Each line the other way round, the last first.
    for (std::size_t i = 0; i < 2; ++i) {
      std::string line = lines[1 - i];
      std::size_t space = line.find(" Photos");
      EXPECT_EQ(restored[i], line.substr(space + 1) + " " + line.substr(0, space));
    }
    EXPECT_EQ(Tree(top / "Photos"), before);
  }
}

// A record that is not one quennet's run wrote, or cannot be read, renames
// nothing and says which line or what failed.
TEST(RunTest, BadRecordsRenameNothing) {
  struct Case {
    const char* name;
    std::vector<std::u16string> record;  // the arguments whose output is the record
    std::string extra;                   // a line put after the record's first
    std::u16string japanese;
    std::u16string english;
  } cases[] = {
      {"foreign line", {u"t"}, "mv a b", u"記録の2行目", u"line 2"},
      {"preview's record", {u"-n", u"u"}, "", u"記録の2行目", u"line 2"},
      {"undo's record", {u"--undo", u"run"}, "", u"やり直す", u"redo the renames"},
      {"missing file", {}, "", u"missing", u"missing"},
      {"folder", {}, "", u"t", u"t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder top;
    MakeTree(top.path(), {"t/ＡＢ/", "t/ＣＤ/", "u/ＥＦ/"});
    testing::RunOptions in_top;
    in_top.working_folder = top.path();
    testing::WriteFile(top / "run", RunQuennet({u"t"}, in_top).out);
    std::u16string record =
        c.record.empty() ? U16(c.name == std::string("folder") ? "t" : "missing") : u"record";
    if (!c.record.empty()) {
      std::vector<std::string> lines = Lines(RunQuennet(c.record, in_top).out);
      if (!c.extra.empty()) lines.insert(lines.begin() + 1, c.extra);
      std::string text;
      for (const std::string& line : lines) text += line + "\n";
      testing::WriteFile(top / "record", text);
    }
    std::vector<std::string> before = Tree(top.path());
    auto undo = RunQuennet({u"--undo", record}, in_top);
    EXPECT_EQ(undo.status, 1);
    EXPECT_EQ(undo.out, "");
    EXPECT_EQ(Lines(undo.err).size(), 1u) << undo.err;
    EXPECT_NE(undo.err.find(testing::ShownText(c.japanese, c.english)), std::string::npos)
        << undo.err;
    EXPECT_EQ(Tree(top.path()), before);
  }
}

// A NAS's own folders sit in every album: passed over, an album with no
// other subfolder is a leaf. Without the option the rule is as it was.
TEST(RunTest, IgnoredFoldersAreNeitherWalkedNorRenamedNorKeepALeafFromBeingOne) {
  TempFolder top;
  MakeTree(top.path(),
           {"t/ＡＬＢＵＭ/@eaDir/ＴＨＵＭＢ/", "t/ＴＷＯ/.AppleDouble/", "t/ＴＷＯ/#recycle/",
            "t/ＢＯＴＨ/@eaDir/", "t/ＢＯＴＨ/ＳＵＢ/", "t/@eaDir/"});
  std::u16string t = top / "t";
  auto plain = RunQuennet({u"-n", t});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(SortedRenames(plain.out, -1).size(), 2u) << plain.out;  // ＴＨＵＭＢ and ＳＵＢ

  auto run = RunQuennet(
      {u"--ignore", u"@eaDir", u"--ignore", u".AppleDouble", u"--ignore", u"#recycle", t});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(SortedRenames(run.out, 3),
            Sorted({Line(Join(t, "/ＡＬＢＵＭ"), Join(t, "/ALBUM")),
                    Line(Join(t, "/ＢＯＴＨ/ＳＵＢ"), Join(t, "/ＢＯＴＨ/SUB")),
                    Line(Join(t, "/ＴＷＯ"), Join(t, "/TWO"))}));
  EXPECT_EQ(Tree(t), Sorted({"@eaDir/", "ALBUM/", "ALBUM/@eaDir/", "ALBUM/@eaDir/ＴＨＵＭＢ/",
                             "TWO/", "TWO/#recycle/", "TWO/.AppleDouble/", "ＢＯＴＨ/",
                             "ＢＯＴＨ/@eaDir/", "ＢＯＴＨ/SUB/"}));
}

// What the command line's parser alone does not show: the usage after what
// is wrong, on standard error; the help and the version; one word alone
// taken as a folder; a given folder that cannot be walked; and a preview
// that renames nothing.
TEST(RunTest, CommandLines) {
  TempFolder top;
  MakeTree(top.path(), {"-h/ＥＦ/", "-n/ＡＢ/", "t/ＣＤ/"});
  testing::RunOptions in_top;
  in_top.working_folder = top.path();
  std::u16string sep(1, testing::kSep);
  std::string nl = Shown(u"\n");
  std::string usage = testing::ShownText(testing::kUsageJapanese, testing::kUsageEnglish);
  // The help begins with the very usage that follows a wrong word.
  const std::string& help = usage;
  auto cannot_walk = [&](std::u16string_view path) {
    return testing::ShownText(u"フォルダーを辿れません: ", u"cannot walk folder: ") + Shown(path) +
           ": ";
  };
  std::string t_preview =
      Line(u"t" + sep + u"ＣＤ", u"t" + sep + u"CD") + nl +
      testing::ShownText(u"1個のフォルダーを変更します。", u"1 folder(s) would be changed.") + nl;
  struct Case {
    std::vector<std::u16string> arguments;
    int status;
    std::string out;
    std::string err;
    bool prefixes = false;  // `out` and `err` begin what is written; the system's words follow
    // For a one-word walk error: the option the line goes on to name, pointing at --help.
    std::u16string option = u"";
  } cases[] = {
      {{u"-x", u"t"},
       1,
       "",
       testing::ShownText(u"不明なオプションです: -x", u"unknown option: -x") + nl + usage},
      {{u"--help"}, 0, help, "", true},
      // "-h" alone asks for help even beside a folder of that name.
      {{u"-h"}, 0, help, "", true},
      {{u"--version"}, 0, Shown(u"quennet " QUENNET_VERSION u"\n"), ""},
      // One word alone is a folder, "--undo" too; where there is none, the
      // error says that the word is an option.
      {{u"--undo"}, 2, Closing(0) + nl, cannot_walk(u"--undo"), true, u"--undo"},
      {{u"--"}, 2, Closing(0) + nl, cannot_walk(u"--"), true, u"--"},
      {{u"--", u"--undo"}, 2, Closing(0) + nl, cannot_walk(u"--undo"), true},
      {{u"--undo-kept"}, 2, Closing(0) + nl, cannot_walk(u"--undo-kept"), true, u"--undo-kept"},
      // The kept record's number, 1 the newest: no other word.
      {{u"--undo-kept", u"first"},
       1,
       "",
       testing::ShownText(
           u"--undo-kept の後に残した記録の番号がありません (quennet --kept で一覧を表示します)",
           u"--undo-kept needs the number of a kept record (quennet --kept lists them)") +
           nl + usage},
      {{u"--kept", u"t"},
       1,
       "",
       testing::ShownText(u"他の引数と一緒には使えません: --kept",
                          u"takes no other arguments: --kept") +
           nl + usage},
      {{u"missing"}, 2, Closing(0) + nl, cannot_walk(u"missing"), true},
      {{u"-n", u"t"}, 0, t_preview, ""},
      // The folders that can be walked still are.
      {{u"-n", u"t", u"missing"}, 2, t_preview, cannot_walk(u"missing"), true},
      {{u"-n"}, 0, Line(u"-n" + sep + u"ＡＢ", u"-n" + sep + u"AB") + nl + Closing(1) + nl, ""},
      {{u"--", u"-h"},
       0,
       Line(u"-h" + sep + u"ＥＦ", u"-h" + sep + u"EF") + nl + Closing(1) + nl,
       ""},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const auto& a : c.arguments) words += "[" + Shown(a) + "]";
    SCOPED_TRACE(words);
    auto result = RunQuennet(c.arguments, in_top);
    EXPECT_EQ(result.status, c.status);
    if (c.prefixes) {
      EXPECT_EQ(result.out.substr(0, c.out.size()), c.out);
      EXPECT_EQ(result.err.substr(0, c.err.size()), c.err);
      EXPECT_EQ(Lines(result.err).size(), c.err.empty() ? 0u : 1u) << result.err;
      // Only the walk error of one word that is an option goes on to say so.
      std::string pointer = testing::ShownText(u"(quennet --help を参照)", u"(see quennet --help)");
      if (c.option.empty()) {
        EXPECT_EQ(result.err.find(pointer), std::string::npos) << result.err;
      } else {
        std::string note =
            testing::ShownText(u"。" + c.option + u" はオプションで、後に引数が要ります ",
                               u"; " + c.option + u" is an option and needs more words ") +
            pointer + nl;
        EXPECT_GE(result.err.size(), note.size());
        EXPECT_EQ(result.err.substr(result.err.size() - std::min(note.size(), result.err.size())),
                  note);
      }
    } else {
      EXPECT_EQ(result.out, c.out);
      EXPECT_EQ(result.err, c.err);
    }
  }
  // The preview left t's leaf alone; "-n" and "-- -h" renamed their own.
  EXPECT_EQ(Tree(top.path()), Sorted({"-h/", "-h/EF/", "-n/", "-n/AB/", "t/", "t/ＣＤ/"}));
}

}  // namespace
}  // namespace quennet
