// The command line's words read as a request: what each form asks for, and
// for a wrong one what is wrong.
#include "cli.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "messages.h"
#include "test_util.h"

namespace quennet {
namespace {

Request Ask(decltype(Request::what) what) {
  Request request;
  request.what = what;
  return request;
}

Request Folders(Mode mode, std::vector<std::u16string> folders) {
  Request request = Ask(Request::kRun);
  request.mode = mode;
  request.folders = std::move(folders);
  return request;
}

Request Undo(Mode mode, std::u16string record) {
  Request request = Ask(Request::kUndo);
  request.mode = mode;
  request.record = std::move(record);
  return request;
}

// A run of `folders` that passes over the folders named `ignored`, with
// Windows' name rules everywhere where `windows_names`.
Request Passing(std::vector<std::u16string> folders, std::vector<std::u16string> ignored,
                bool windows_names = false) {
  Request request = Folders(Mode::kRename, std::move(folders));
  request.ignored = std::move(ignored);
  request.windows_names = windows_names;
  return request;
}

// One word alone that is the folder, and may have been meant as an option.
Request Lone(std::u16string word) {
  Request request = Folders(Mode::kRename, {word});
  request.folder_note = LoneOptionText(word);
  return request;
}

// `request` with its exact record kept in `file`.
Request Recording(Request request, std::u16string file) {
  request.record_file = std::move(file);
  return request;
}

Request Wrong(std::u16string_view japanese, std::u16string_view english) {
  Request request = Ask(Request::kWrong);
  request.problem = Localized(japanese, english);
  return request;
}

TEST(CommandLineTest, EachFormAsksForWhatItSays) {
  const Mode run = Mode::kRename;
  const Mode preview = Mode::kPreview;
  const Request no_folder = Wrong(u"フォルダー名がありません", u"no folder given");
  const Request empty = Wrong(u"フォルダー名が空です", u"empty folder name");
  const std::u16string sep(1, testing::kSep);
  const Request record_dash =
      Wrong(u"--record には「-」でなくファイル名を指定します (標準出力はすでに記録です)",
            u"--record takes a file, not \"-\" (standard output is the record already)");
  struct Case {
    std::vector<std::u16string> arguments;
    Request expected;
  } cases[] = {
      {{}, no_folder},
      {{u"-n", u"--"}, no_folder},
      {{u"-x", u"t"}, Wrong(u"不明なオプションです: -x", u"unknown option: -x")},
      {{u"t", u"--bogus"}, Wrong(u"不明なオプションです: --bogus", u"unknown option: --bogus")},
      // The word is shown as a path is, unable to drive the terminal.
      {{u"-\x1b[2J", u"t"}, Wrong(u"不明なオプションです: -?[2J", u"unknown option: -?[2J")},
      {{u"--help", u"t"},
       Wrong(u"他の引数と一緒には使えません: --help", u"takes no other arguments: --help")},
      {{u"t", u"--version"},
       Wrong(u"他の引数と一緒には使えません: --version", u"takes no other arguments: --version")},
      {{u""}, empty},
      {{u"t", u""}, empty},
      {{u"--undo", u"a", u"b"},
       Wrong(u"--undo と一緒には使えません: b", u"does not go with --undo: b")},
      {{u"-x", u"--undo", u"a"},
       Wrong(u"--undo と一緒には使えません: -x", u"does not go with --undo: -x")},
      {{u"t", u"--undo"}, Wrong(u"--undo の後に記録がありません", u"--undo needs a record")},
      {{u"--undo", u""}, Wrong(u"記録の名前が空です", u"empty record name")},
      {{u"t", u"-h"}, Wrong(u"他の引数と一緒には使えません: -h", u"takes no other arguments: -h")},
      {{u"--help"}, Ask(Request::kHelp)},
      {{u"-h"}, Ask(Request::kHelp)},
      {{u"--version"}, Ask(Request::kVersion)},
      // One word alone is a folder, whatever it looks like; "--" lets a
      // folder begin with "-" among others.
      // Should it be no folder either, the walk error says that it is an
      // option.
      {{u"-n"}, Lone(u"-n")},
      {{u"--undo"}, Lone(u"--undo")},
      {{u"--ignore"}, Lone(u"--ignore")},
      {{u"--"}, Lone(u"--")},
      {{u"--", u"-h"}, Folders(run, {u"-h"})},
      {{u"-"}, Folders(run, {u"-"})},
      {{u"--", u"--undo"}, Folders(run, {u"--undo"})},
      {{u"--", u"t"}, Folders(run, {u"t"})},
      {{u"-n", u"--", u"-n"}, Folders(preview, {u"-n"})},
      {{u"--", u"--undo", u"r"}, Folders(run, {u"--undo", u"r"})},
      // An option may stand anywhere before "--"; the folders keep their
      // order and form, repeats and all.
      {{u"-n", u"t"}, Folders(preview, {u"t"})},
      {{u"t", u"-n"}, Folders(preview, {u"t"})},
      {{u"--dry-run", u"--", u"t"}, Folders(preview, {u"t"})},
      {{u"t", u"-", u"-n"}, Folders(preview, {u"t", u"-"})},
      {{u"-n", u"t", u"t" + sep, u"missing"}, Folders(preview, {u"t", u"t" + sep, u"missing"})},
      // The word after --ignore is a folder's name, whatever it looks like.
      {{u"--ignore", u"@eaDir", u"t", u"--ignore", u"-n"}, Passing({u"t"}, {u"@eaDir", u"-n"})},
      {{u"--windows-names", u"t"}, Passing({u"t"}, {}, true)},
      {{u"t", u"--ignore"},
       Wrong(u"--ignore の後にフォルダーの名前がありません", u"--ignore needs a folder's name")},
      {{u"--ignore", u"a/b", u"t"},
       Wrong(u"--ignore にはパスでなくフォルダーの名前を指定します: a/b",
             u"--ignore takes a folder's name, not a path: a/b")},
      {{u"--ignore", u"..", u"t"},
       Wrong(u"--ignore にはパスでなくフォルダーの名前を指定します: ..",
             u"--ignore takes a folder's name, not a path: ..")},
      {{u"--ignore", u"x", u"--undo", u"rec"},
       Wrong(u"--undo と一緒には使えません: --ignore", u"does not go with --undo: --ignore")},
      // The word after --undo is the record, whatever it looks like.
      {{u"--undo", u"rec"}, Undo(run, u"rec")},
      {{u"--undo", u"-"}, Undo(run, u"-")},
      {{u"--undo", u"-n"}, Undo(run, u"-n")},
      {{u"--undo", u"--undo"}, Undo(run, u"--undo")},
      {{u"-n", u"--undo", u"rec"}, Undo(preview, u"rec")},
      {{u"--undo", u"rec", u"--dry-run"}, Undo(preview, u"rec")},
      // The word after --record is the file, whatever it looks like; it
      // goes with a run and with an undo, in any place.
      {{u"--record", u"r.txt", u"t"}, Recording(Folders(run, {u"t"}), u"r.txt")},
      {{u"t", u"-n", u"--record", u"-n"}, Recording(Folders(preview, {u"t"}), u"-n")},
      {{u"--record", u"--", u"t"}, Recording(Folders(run, {u"t"}), u"--")},
      {{u"--undo", u"rec", u"--record", u"out"}, Recording(Undo(run, u"rec"), u"out")},
      {{u"--record", u"out", u"-n", u"--undo", u"rec"}, Recording(Undo(preview, u"rec"), u"out")},
      {{u"t", u"--record"},
       Wrong(u"--record の後にファイル名がありません", u"--record needs a file")},
      {{u"--undo", u"rec", u"--record"},
       Wrong(u"--record の後にファイル名がありません", u"--record needs a file")},
      {{u"--record", u"--undo", u"rec"},
       Wrong(u"--record の後にファイル名がありません", u"--record needs a file")},
      {{u"--record", u"", u"t"}, Wrong(u"記録の名前が空です", u"empty record name")},
      {{u"--undo", u"rec", u"--record", u""}, Wrong(u"記録の名前が空です", u"empty record name")},
      // One record file: a second would be dropped unsaid.
      {{u"--record", u"a", u"t", u"--record", u"b"},
       Wrong(u"1 回しか指定できません: --record b", u"may be given only once: --record b")},
      {{u"--record", u"a", u"--undo", u"rec", u"--record", u"a"},
       Wrong(u"1 回しか指定できません: --record a", u"may be given only once: --record a")},
      // Standard output is the record already; "./-" is a file called "-".
      {{u"--record", u"-", u"t"}, record_dash},
      {{u"--undo", u"rec", u"--record", u"-"}, record_dash},
      {{u"--record", u"." + sep + u"-", u"t"}, Recording(Folders(run, {u"t"}), u"." + sep + u"-")},
      {{u"--ignore", u"", u"t"},
       Wrong(u"--ignore の後のフォルダーの名前が空です",
             u"--ignore needs a folder's name, not an empty word")},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const auto& a : c.arguments) words += "[" + testing::U8(a) + "]";
    SCOPED_TRACE(words);
    Request request = ParseArguments(c.arguments);
    EXPECT_EQ(request.what, c.expected.what);
    EXPECT_EQ(testing::U8(request.problem), testing::U8(c.expected.problem));
    EXPECT_EQ(request.folders, c.expected.folders);
    EXPECT_EQ(request.record, c.expected.record);
    EXPECT_EQ(testing::U8(request.record_file), testing::U8(c.expected.record_file));
    EXPECT_EQ(request.ignored, c.expected.ignored);
    EXPECT_EQ(request.windows_names, c.expected.windows_names);
    EXPECT_EQ(testing::U8(request.folder_note), testing::U8(c.expected.folder_note));
    if (request.what == Request::kRun || request.what == Request::kUndo) {
      EXPECT_EQ(request.mode, c.expected.mode);
    }
  }
}

// The usage and the help are made from the table of options: each option
// stands in the usage's forms, and the help gives it a line of its own;
// each word an option takes may be missing, and is then said to be.
TEST(CommandLineTest, TheUsageAndTheHelpShowEveryOption) {
  std::u16string usage = UsageText();
  std::vector<std::u16string> words;
  std::u16string word;
  for (char16_t c : usage + u" ") {
    if (c == u' ' || c == u'\t' || c == u'\n' || c == u'[' || c == u']') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  std::u16string help = HelpText();
  for (const Option& option : Options()) {
    SCOPED_TRACE(testing::U8(option.name));
    EXPECT_NE(std::find(words.begin(), words.end(), option.name), words.end());
    if (!option.short_name.empty()) {
      EXPECT_NE(std::find(words.begin(), words.end(), option.short_name), words.end());
    }
    std::u16string names = u"\n  " + std::u16string(option.short_name) +
                           (option.short_name.empty() ? u"" : u", ") + std::u16string(option.name);
    EXPECT_NE(help.find(names), std::u16string::npos);
    bool takes = option.operand != Operand::kNone && option.operand != Operand::kFolders;
    if (takes && (option.places & (kInRun | kInUndo | kNamesUndo))) {
      EXPECT_NE(option.missing, kNoText);
      EXPECT_EQ(ParseArguments({u"t", std::u16string(option.name)}).problem, Say(option.missing));
    }
  }
}

// The words whose meaning is each system's own, read by both systems' rules
// on any system.
TEST(CommandLineTest, EachSystemsConventionsHoldInItsStyle) {
  struct Case {
    PathStyle style;
    std::vector<std::u16string> arguments;
    Request expected;
  } cases[] = {
      {PathStyle::kWindows, {u"/?"}, Ask(Request::kHelp)},
      {PathStyle::kPosix, {u"/?"}, Folders(Mode::kRename, {u"/?"})},
      {PathStyle::kWindows,
       {u"--ignore", u"a\\b", u"t"},
       Wrong(u"--ignore にはパスでなくフォルダーの名前を指定します: a\\b",
             u"--ignore takes a folder's name, not a path: a\\b")},
      {PathStyle::kPosix, {u"--ignore", u"a\\b", u"t"}, Passing({u"t"}, {u"a\\b"})},
      {PathStyle::kWindows,
       {u"--ignore", u"a/b", u"t"},
       Wrong(u"--ignore にはパスでなくフォルダーの名前を指定します: a/b",
             u"--ignore takes a folder's name, not a path: a/b")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::U8(c.arguments.front()) +
                 (c.style == PathStyle::kWindows ? " on Windows" : " on POSIX"));
    Request request = ParseArguments(c.arguments, c.style);
    EXPECT_EQ(request.what, c.expected.what);
    EXPECT_EQ(testing::U8(request.problem), testing::U8(c.expected.problem));
    EXPECT_EQ(request.folders, c.expected.folders);
    EXPECT_EQ(request.ignored, c.expected.ignored);
  }
}

}  // namespace
}  // namespace quennet
