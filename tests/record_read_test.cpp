// A record's lines read into the renames an undo takes back, before any
// folder is looked for: which lines count, how they group by folder, and
// which record is refused, at which line and why.
#include "record_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "messages.h"
#include "test_util.h"
#include "text.h"

namespace quennet {
namespace {

using testing::U8;

// Each line read as "folder parent|old|new", with "/" for the separator;
// each folder is to be there once.
std::vector<std::string> Shown(const RecordRenames& renames) {
  std::set<std::u16string_view> distinct(renames.folders.begin(), renames.folders.end());
  EXPECT_EQ(distinct.size(), renames.folders.size());
  EXPECT_EQ(renames.folder_of.size(), renames.lines.size());
  std::vector<std::string> shown;
  for (std::size_t i = 0; i < renames.lines.size(); ++i) {
    std::uint32_t folder = renames.folder_of[i];
    std::string parent = U8(renames.folders[folder]);
    std::replace(parent.begin(), parent.end(), static_cast<char>(testing::kSep), '/');
    // Each line is read as the candidate that takes it back.
    const LeafFolder& line = renames.lines[i];
    EXPECT_FALSE(line.parent);
    shown.push_back(std::to_string(folder) + " " + parent + "|" + U8(line.new_name()) + "|" +
                    U8(line.name()));
  }
  return shown;
}

TEST(ReadRenameLinesTest, EachRecordReadsToItsRenamesOrItsProblem) {
  const std::u16string sep(1, testing::kSep);
  // The line of the rename of `from` to `to` in `parent`, without its end.
  auto rename = [&](std::u16string parent, std::u16string from, std::u16string to) {
    return parent + sep + from + u" " + parent + sep + to;
  };
  const std::u16string ab = rename(u"a", u"ＡＢ", u"AB");
  const std::u16string cd = rename(u"b", u"ＣＤ", u"CD");
  const std::u16string ef = rename(u"a", u"ＥＦ", u"EF");
  const std::u16string run = ClosingLine(Action::kRun, Mode::kRename, 3);
  const std::u16string undo = ClosingLine(Action::kUndo, Mode::kRename, 3);
  const std::u16string foreign_line = u"not \x1b[2Jours";
  // Read as exact names: an escape that is none, and names that are no
  // longer the fold of each other once their escapes are read.
  const std::u16string bad_escape = rename(u"a%zz", u"ＡＢ", u"AB");
  const std::u16string unjoined = rename(u"a", u"Ａ%uFF21", u"A%uFF21");
  // A path that the system would cut short at its U+0000, written either
  // way; a control character, which a POSIX name holds and a Windows one
  // does not; the folder a run started in, with a U+0000.
  const std::u16string nul_escape = rename(u"a%u0000", u"ＡＢ", u"AB");
  const std::u16string nul_unit = rename(std::u16string(u"a\0", 2), u"ＡＢ", u"AB");
  const std::u16string control = rename(u"a%25", u"Ｘ%u0001", u"X%u0001");
  const std::u16string nul_start = u"# started in: " + sep + u"a%u0000";
  const bool windows = testing::kSep == u'\\';
  auto not_ours = [](std::u16string_view line) {
    return std::u16string(Say(Message::kNotOurLine)) + Printable(line);
  };
  const std::u16string of_undo(Say(Message::kRecordOfUndo));
  const std::u16string of_preview(Say(Message::kRecordOfPreview));
  const std::u16string header = std::u16string(kExactHeader) + u"\r\n";
  struct Case {
    const char* what;
    std::u16string record;
    std::vector<std::string> lines;  // read, where `line` is 0
    bool exact;
    std::size_t line;  // of the problem
    std::u16string why;
    bool foreign;
    std::size_t cut = 0;  // the last line, cut short and passed over
  };
  auto read = [](const char* what, std::u16string record, std::vector<std::string> lines,
                 bool exact = false, std::size_t cut = 0) {
    return Case{what, std::move(record), std::move(lines), exact, 0, {}, false, cut};
  };
  auto refused = [](const char* what, std::u16string record, std::size_t line, std::u16string why,
                    bool foreign = false) {
    return Case{what, std::move(record), {}, false, line, std::move(why), foreign};
  };
  // A line cut inside a character, its last byte read as no character's.
  const std::u16string torn = u"b" + sep + u"Ｃ\xDCEF";
  const Case cases[] = {
      // Nothing of ours at all, though nothing foreign either.
      refused("an empty record", u"", 0, std::u16string(Say(Message::kNotARecord))),
      refused("blank lines alone", u"\n\r\n", 0, std::u16string(Say(Message::kNotARecord))),
      // Lines alike in every character stay two lines of one folder.
      read("a run's lines, grouped by folder",
           ab + u"\n" + cd + u"\n" + ef + u"\n" + ab + u"\n" + run,
           {"0 a/|ＡＢ|AB", "1 b/|ＣＤ|CD", "0 a/|ＥＦ|EF", "0 a/|ＡＢ|AB"}),
      read("blank lines, line ends, own error lines and a run's closing line passed over",
           u"\r\n" + ab + u"\r\ninterrupted\n\n" + run + cd + u"\n",
           {"0 a/|ＡＢ|AB", "1 b/|ＣＤ|CD"}),
      // A write cut short leaves its line the last, and every line before
      // it whole.
      read("a last line with no line end", ab + u"\n" + cd.substr(0, cd.size() - 1),
           {"0 a/|ＡＢ|AB"}, false, 2),
      read("a last line cut inside a character", header + ab + u"\n" + torn + u"\n",
           {"0 a/|ＡＢ|AB"}, true, 3),
      read("a last line that reads whole, with no line end", ab + u"\n" + cd, {"0 a/|ＡＢ|AB"},
           false, 2),
      refused("a line cut inside a character before the last", ab + u"\n" + torn + u"\n" + cd, 2,
              not_ours(torn), true),
      // Without the header, "%25" is three characters of a name.
      read("no exact header", rename(u"a%25", u"Ｘ%25", u"X%25"), {"0 a%25/|Ｘ%25|X%25"}),
      windows ? refused("the exact header, a control no Windows name holds",
                        header + control + u"\r\n", 2, not_ours(control), true)
              : read("the exact header, its escapes read", header + control + u"\r\n",
                     {"0 a%/|Ｘ\x01|X\x01"}, true),
      refused("an exact U+0000", header + nul_escape + u"\n" + ab + u"\n", 2, not_ours(nul_escape),
              true),
      refused("a U+0000 in a printed line", ab + u"\n" + nul_unit + u"\n" + cd + u"\n", 2,
              not_ours(nul_unit), true),
      refused("a U+0000 in the folder the run started in", header + nul_start + u"\n" + ab + u"\n",
              2, not_ours(nul_start), true),
      refused("a foreign line", ab + u"\n" + foreign_line + u"\n" + cd + u"\n" + foreign_line, 2,
              not_ours(foreign_line), true),
      // Only a closing line after it can tell more: that it is an undo's.
      refused("an undo's closing line after a foreign line",
              ab + u"\n" + foreign_line + u"\n" + undo, 3, of_undo),
      refused("an undo's closing line before a foreign line", ab + u"\n" + undo + foreign_line, 2,
              of_undo),
      refused("a preview's closing line", ab + u"\n" + ClosingLine(Action::kRun, Mode::kPreview, 1),
              2, of_preview),
      refused("an undo preview's closing line",
              ab + u"\n" + ClosingLine(Action::kUndo, Mode::kPreview, 1), 2, of_preview),
      refused("the exact header below the first line", ab + u"\n" + header, 2,
              not_ours(kExactHeader), true),
      refused("the exact header with a bad escape", header + ab + u"\n" + bad_escape + u"\n", 3,
              not_ours(bad_escape), true),
      refused("an exact line the fold does not join", header + unjoined + u"\n", 2,
              not_ours(unjoined), true),
      read("the same lines without the header", bad_escape + u"\n" + unjoined + u"\n",
           {"0 a%zz/|ＡＢ|AB", "1 a/|Ａ%uFF21|A%uFF21"}),
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordRenames renames;
    RecordProblem problem;
    bool ok = ReadRenameLines(c.record, renames, problem);
    EXPECT_EQ(ok, c.line == 0 && c.why.empty());
    EXPECT_EQ(problem.line, c.line);
    EXPECT_EQ(U8(problem.why), U8(c.why));
    EXPECT_EQ(problem.foreign, c.foreign);
    if (!ok) continue;
    EXPECT_EQ(Shown(renames), c.lines);
    EXPECT_EQ(renames.exact, c.exact);
    EXPECT_EQ(renames.cut_line, c.cut);
  }
}

// A record written ahead of its renames: its done lines say which lines
// were made; a line they name as not done is left out, one they do not
// reach is unsettled, and a closing line settles all. Ids read back.
TEST(ReadRenameLinesTest, DoneLinesSettleTheLinesAheadOfTheirRenames) {
  const std::u16string sep(1, testing::kSep);
  auto line = [&](const char16_t* leaf, const char16_t* folded, const char16_t* id) {
    return u"a" + sep + leaf + u" a" + sep + folded + id + u"\n";
  };
  const std::u16string head = std::u16string(kExactHeader) + u"\n# each line before its rename\n" +
                              line(u"ＡＢ", u"AB", u"\tid 7") + line(u"ＣＤ", u"CD", u"") +
                              line(u"ＥＦ", u"EF", u"\tid 9");
  struct Case {
    const char* what;
    std::u16string after;
    bool read;
    std::string lines;  // each as "old new-name id unsettled"
  } cases[] = {
      {"nothing settled", u"", true, "ＡＢ 7 1|ＣＤ 0 1|ＥＦ 9 1|"},
      {"two done, one not", u"# not done: 2\n# done through 2\n", true, "ＡＢ 7 0|ＥＦ 9 1|"},
      {"a range not done", u"# not done: 1-3\n# done through 3\n", true, ""},
      {"all done", u"# done through 3\n" + ClosingLine(Action::kRun, Mode::kRename, 3) + u"\n",
       true, "ＡＢ 7 0|ＣＤ 0 0|ＥＦ 9 0|"},
      {"closed without a done line", ClosingLine(Action::kRun, Mode::kRename, 3) + u"\n", true,
       "ＡＢ 7 0|ＣＤ 0 0|ＥＦ 9 0|"},
      {"a done line no run writes", u"# done through x\n", false, ""},
      // Cut short by a kill within a number, "1" may be the start of "17":
      // a line cut short settles nothing.
      {"a not done line cut short", u"# done through 2\n# not done: 3", true,
       "ＡＢ 7 0|ＣＤ 0 0|ＥＦ 9 1|"},
      {"an id that is none", line(u"ＧＨ", u"GH", u"\tid x"), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordRenames renames;
    RecordProblem problem;
    ASSERT_EQ(ReadRenameLines(head + c.after, renames, problem), c.read) << U8(problem.why);
    if (!c.read) continue;
    std::string shown;
    for (const LeafFolder& read : renames.lines) {
      shown += U8(read.new_name()) + " " + std::to_string(read.id().inode) + " " +
               (read.unsettled() ? "1" : "0") + "|";
    }
    EXPECT_EQ(shown, c.lines);
  }
  // A record of an earlier version, each line after its rename: all made.
  RecordRenames renames;
  RecordProblem problem;
  ASSERT_TRUE(ReadRenameLines(std::u16string(kExactHeader) + u"\n" + line(u"ＡＢ", u"AB", u""),
                              renames, problem));
  ASSERT_EQ(renames.lines.size(), 1u);
  EXPECT_FALSE(renames.lines[0].unsettled());
}

// A record whose lines go ahead of their renames: a line it settles as not
// done, and one it leaves unsettled whose folder under the new name is not
// the one of the id the run wrote down, rename nothing; neither does one
// with no id, where the disk cannot tell. A rename it leaves unsettled is
// taken back only for the very folder the run renamed.
TEST(UndoTest, NoFolderIsRenamedThatTheRunDidNotRename) {
  struct Case {
    const char* what;
    std::vector<std::string> tree;  // below t, before the undo
    const char* id_of;              // whose id the line gives: "old", "new", "other", or none
    const char* after;              // what the record says after the line
    int status;
    std::vector<std::string> left;  // below t, after the undo
  } cases[] = {
      // The run found AB there, was refused, and ＡＢ went since.
      {"refused, and settled so",
       {"AB/"},
       "other",
       "名前を変更できません: %s: File exists\n# not done: 1\n# done through 1\n",
       0,
       {"AB/"}},
      // Stopped before its rename: the run's folder is still under its old name.
      {"unsettled, never made", {"ＡＢ/"}, "old", "", 0, {"ＡＢ/"}},
      {"unsettled, never made, the new name there before",
       {"AB/", "ＡＢ/"},
       "old",
       "",
       0,
       {"AB/", "ＡＢ/"}},
      {"unsettled, the new name someone else's", {"AB/"}, "other", "", 2, {"AB/"}},
      {"unsettled, no id to tell", {"AB/"}, nullptr, "", 2, {"AB/"}},
      {"unsettled, made", {"AB/"}, "new", "", 0, {"ＡＢ/"}},
      {"settled as made", {"AB/"}, nullptr, "# done through 1\n", 0, {"ＡＢ/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempFolder top;
    std::vector<std::string> entries;
    for (const std::string& entry : c.tree) entries.push_back("t/" + entry);
    entries.push_back("t/else/");
    testing::MakeTree(top.path(), entries);
    auto inode = [&](const char* name) {
      std::string id = testing::FolderIdText(top / name);
      EXPECT_FALSE(id.empty()) << name;
      return id;
    };
    std::string from = U8(top / "t/ＡＢ");
    std::string to = U8(top / "t/AB");
    std::string line = from + " " + to;
    if (c.id_of) {
      std::string id = std::string(c.id_of) == "old"   ? inode("t/ＡＢ")
                       : std::string(c.id_of) == "new" ? inode("t/AB")
                                                       : inode("t/else");
      line += "\tid " + id;
    }
    std::string after = c.after;
    if (std::size_t at = after.find("%s"); at != std::string::npos) after.replace(at, 2, line);
    testing::WriteFile(top / "rec.txt",
                       "\xEF\xBB\xBF# quennet: exact names; %uXXXX stands for a unit that is not "
                       "shown, %25 for %\n# each line before its rename\n" +
                           line + "\n" + after);
    auto undo = testing::RunQuennet({u"--undo", top / "rec.txt"});
    EXPECT_EQ(undo.status, c.status) << undo.err;
    std::vector<std::string> left;
    for (const std::string& entry : testing::Tree(top / "t")) {
      if (entry != "else/") left.push_back(entry);
    }
    EXPECT_EQ(left, testing::Sorted(c.left)) << undo.err;
  }
}

}  // namespace
}  // namespace quennet
