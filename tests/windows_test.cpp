// What only Windows shows: code pages byte for byte, names Windows would not
// keep, extended-length paths and reparse points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "fold.h"
#include "leaf.h"
#include "test_util.h"
#include "walk.h"
#include "win32.h"

namespace quennet {
namespace {

using testing::Lines;
using testing::MakeTree;
using testing::RunQuennet;
using testing::Shown;
using testing::Sorted;
using testing::TempFolder;
using testing::Tree;
using testing::U8;

TEST(WindowsTest, RunsInTheCodePageThisRunIsFor) {
  const char* expected = std::getenv("QUENNET_TEST_CODE_PAGE");
  if (!expected) GTEST_SKIP() << "QUENNET_TEST_CODE_PAGE is not set";
  EXPECT_EQ(std::to_string(GetACP()), expected);
}

TEST(WindowsTest, CodePage932ShowsTheExampleByteForByte) {
  if (GetACP() != 932) GTEST_SKIP() << "for the run in code page 932";
  TempFolder top;
  MakeTree(top.path(), {"２０１４/旅行/", "２０１４/ＸＭＡＳ/"});
  auto result = RunQuennet({top.path()});
  std::string t = U8(top.path());  // ASCII: the temporary folder's own path
  EXPECT_EQ(result.out, t + "\\\x82Q\x82O\x82P\x82S\\\x82w\x82l\x82`\x82r " + t +
                            "\\\x82Q\x82O\x82P\x82S\\XMAS\r\n"
                            "1\x8C\xC2\x82\xCC\x83t\x83H\x83\x8B\x83_\x81[\x82\xF0\x95\xCF\x8DX"
                            "\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
                            "B\r\n");
  auto usage = RunQuennet({});
  EXPECT_NE(usage.err.find("\r\n\tquennet [-n | --dry-run] [--record \x83t\x83@\x83"
                           "C\x83\x8B] --undo-kept \x94\xD4\x8D\x86\r\n"),
            std::string::npos)
      << usage.err;
}

TEST(WindowsTest, CodePage1252ShowsNoBestFitAndEnglishTexts) {
  if (GetACP() != 1252) GTEST_SKIP() << "for the run in code page 1252";
  TempFolder top;
  MakeTree(top.path(), {"ａｂｃ\U0001F600/"});
  auto result = RunQuennet({top.path()});
  std::string t = U8(top.path());
  // "ａ" has a best fit "a" in 1252; printing it would hide the rename. Each
  // half of a surrogate pair is one code unit, so one "?" each.
  EXPECT_EQ(result.out, t + "\\????? " + t + "\\abc??\r\n1 folder(s) changed.\r\n");
  auto usage = RunQuennet({});
  EXPECT_EQ(usage.err, "no folder given\r\n" + Shown(testing::kUsageEnglish));
}

// The record in the ANSI code page shows "?" for what the code page lacks:
// Ā and an emoji in both, the full-width letters and α in 1252. Saved as is,
// or as PowerShell 5 saves it, UTF-16LE with a mark, it takes the run back.
// As cmd saves a record, as PowerShell 5 does (UTF-16LE) and as PowerShell 7
// does (UTF-8 without a mark).
TEST(WindowsTest, RecordsWithWhatTheCodePageLacksRestoreExactly) {
  enum class Saved { kCodePage, kUtf16, kUtf8 };
  for (Saved saved : {Saved::kCodePage, Saved::kUtf16, Saved::kUtf8}) {
    SCOPED_TRACE(saved == Saved::kCodePage ? "code page"
                 : saved == Saved::kUtf16  ? "UTF-16LE"
                                           : "UTF-8 without a mark");
    TempFolder top;
    MakeTree(top.path(), {"t/ＡＢ\u0100/", "t/Ｃ\U0001F600Ｄ/", "t/ｘα/", "t/ｙ/", "t/p/ｚ/"});
    std::vector<std::string> before = Tree(top / "t");
    auto run = RunQuennet({top / "t"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(Lines(run.out).size(), 6u);
    std::string record = run.out;
    if (saved != Saved::kCodePage) {
      UINT code_page = ___lc_codepage_func() ? ___lc_codepage_func() : GetACP();
      std::wstring text(record.size(), L'\0');
      text.resize(static_cast<std::size_t>(
          MultiByteToWideChar(code_page, 0, record.data(), static_cast<int>(record.size()),
                              text.data(), static_cast<int>(text.size()))));
      if (saved == Saved::kUtf16) {
        record = "\xFF\xFE";
        for (wchar_t c : text) {
          record += static_cast<char>(c & 0xFF);
          record += static_cast<char>(c >> 8);
        }
      } else {
        record.assign(text.size() * 4, '\0');
        record.resize(static_cast<std::size_t>(
            WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                record.data(), static_cast<int>(record.size()), nullptr, nullptr)));
      }
    }
    testing::WriteFile(top / "record", record);
    auto undo = testing::UndoPreviewThenReal(top / "record", top / "t");
    EXPECT_EQ(undo.status, 0) << undo.err;
    EXPECT_EQ(Lines(undo.out).size(), 6u);
    EXPECT_EQ(Tree(top / "t"), before);
  }
}

// Sets an environment variable for the runs started while it lives.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_, nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const wchar_t* name_;
};

// A record that a run in code page 1252 wrote, taken back in this run's
// code page, which may be another: Windows gives one run no other locale,
// so the user names the record's encoding. A name no code page has is
// refused before anything is renamed.
TEST(WindowsTest, RecordOfAnotherCodePageIsUndoneInTheOneTheUserNames) {
  TempFolder top;
  MakeTree(top.path(), {"t/ｃａｆ\u00E9/", "t/ＡＢ/"});
  std::vector<std::string> before = Tree(top / "t");
  ASSERT_EQ(RunQuennet({top / "t"}).status, 0);
  std::vector<std::string> renamed = Tree(top / "t");
  // As code page 1252 shows it: one "?" for each full-width letter.
  std::u16string t = top / "t";
  std::u16string text = t + u"\\???\u00E9 " + t + u"\\caf\u00E9\r\n" + t + u"\\?? " + t +
                        u"\\AB\r\n2 folder(s) changed.\r\n";
  std::string record(text.size() * 2, '\0');
  record.resize(static_cast<std::size_t>(WideCharToMultiByte(
      1252, 0, reinterpret_cast<LPCWCH>(text.data()), static_cast<int>(text.size()), record.data(),
      static_cast<int>(record.size()), nullptr, nullptr)));
  testing::WriteFile(top / "record", record);
  {
    ScopedVariable named(L"QUENNET_RECORD_ENCODING", L"no-such-code-page");
    auto undo = RunQuennet({u"--undo", top / "record"});
    EXPECT_EQ(undo.status, 1);
    EXPECT_NE(undo.err.find("QUENNET_RECORD_ENCODING"), std::string::npos) << undo.err;
    EXPECT_NE(undo.err.find("no-such-code-page"), std::string::npos) << undo.err;
    EXPECT_EQ(Tree(top / "t"), renamed);
  }
  ScopedVariable named(L"QUENNET_RECORD_ENCODING", L"1252");
  auto undo = testing::UndoPreviewThenReal(top / "record", top / "t");
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(Lines(undo.out).size(), 3u) << undo.out;
  EXPECT_EQ(Tree(top / "t"), before);
}

TEST(WindowsTest, NamesWindowsWouldNotKeepAreRefused) {
  TempFolder top;
  const std::vector<std::string> names = {"ＡＢ．",         "ＡＢ　",         "Ａ＂Ｂ",
                                          "ＣＯＮ",         "ｎｕｌ．ｔｘｔ", "ｃｏｍ１",
                                          "ＬＰＴ９　．ｘ", "Ａ\uFFFD"};
  std::vector<std::string> entries;
  for (const std::string& name : names) entries.push_back("t/" + name + "/");
  MakeTree(top.path(), entries);
  std::vector<std::string> before = Tree(top.path());

  auto result = testing::RunPreviewThenReal(top / "t");
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(Lines(result.out), std::vector<std::string>{testing::ShownText(
                                   u"0個のフォルダーを変更しました。", u"0 folder(s) changed.")});
  EXPECT_EQ(Lines(result.err).size(), names.size() + 1) << result.err;
  EXPECT_EQ(Lines(result.err).back() + "\r\n",
            testing::RefusedCountLine(static_cast<long long>(names.size())));
  EXPECT_EQ(Tree(top.path()), before);
}

TEST(WindowsTest, ExistingNameInAnotherCaseIsRefusedNotReplaced) {
  // "ＡＢ" finds "ab" there; of "ＣＤ" and "cＤ" the first one listed takes
  // the name, and the other finds it taken in another case: both are told
  // so. "ＥＦ" finds the very name "EF", the system's own refusal. The
  // preview, which runs first, must see all three.
  TempFolder top;
  MakeTree(top.path(), {"t/ab/", "t/ＡＢ/", "t/ＣＤ/", "t/cＤ/", "t/EF/", "t/ＥＦ/"});
  auto result = testing::RunPreviewThenReal(top / "t");
  EXPECT_EQ(result.status, 2);
  std::string lead = testing::ShownText(u"名前を変更できません: ", u"cannot rename: ");
  std::string twin = testing::ShownText(
      u"大文字と小文字だけが違う名前があり、Windows では区別できません",
      u"a name that differs only in letter case is there, which Windows cannot tell apart");
  std::vector<std::string> errors = Lines(result.err);
  ASSERT_EQ(errors.size(), 4u) << result.err;
  std::vector<std::string> tree = Tree(top / "t");
  bool cd_won = tree == Sorted({"CD/", "EF/", "ab/", "ＡＢ/", "cＤ/", "ＥＦ/"});
  EXPECT_TRUE(cd_won || tree == Sorted({"cD/", "EF/", "ab/", "ＡＢ/", "ＣＤ/", "ＥＦ/"}))
      << ::testing::PrintToString(tree);
  for (const auto& [from, to, why] :
       {std::tuple<std::string, std::string, std::string>{"ＡＢ", "AB", twin},
        {cd_won ? "cＤ" : "ＣＤ", cd_won ? "cD" : "CD", twin},
        {"ＥＦ", "EF", ""}}) {
    std::string start = lead + Shown(top / ("t/" + from)) + " " + Shown(top / ("t/" + to)) + ": ";
    auto line = std::find_if(errors.begin(), errors.end(),
                             [&](const std::string& error) { return error.rfind(start, 0) == 0; });
    ASSERT_NE(line, errors.end()) << start << "\n" << result.err;
    if (why.empty()) {
      EXPECT_EQ(line->find(twin), std::string::npos) << *line;
    } else {
      EXPECT_EQ(line->substr(start.size()), why);
    }
  }
}

TEST(WindowsTest, SlashQuestionMarkAsksForHelp) {
  auto result = RunQuennet({u"/?"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(Lines(result.out).at(1),
            Lines(testing::ShownText(testing::kUsageJapanese, testing::kUsageEnglish)).at(1));
}

// "C:" alone is the current folder of drive C: its names follow it without
// a separator, which would make them the root's.
TEST(WindowsTest, BareDriveIsItsCurrentFolder) {
  TempFolder top;
  if (top.path().rfind(u"C:\\", 0) != 0) GTEST_SKIP() << "the temporary folder is not on C:";
  MakeTree(top.path(), {"ＡＢ/", "c/ＣＤ/"});
  testing::RunOptions in_top;
  in_top.working_folder = top.path();
  auto result = RunQuennet({u"C:"}, in_top);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(
      Sorted(Lines(result.out)),
      Sorted({Shown(u"C:ＡＢ C:AB"), Shown(u"C:c\\ＣＤ C:c\\CD"),
              testing::ShownText(u"2個のフォルダーを変更しました。", u"2 folder(s) changed.")}));
  EXPECT_EQ(Tree(top.path()), Sorted({"AB/", "c/", "c/CD/"}));
}

TEST(WindowsTest, EveryPathReachesTheApiInTheExtendedForm) {
  std::wstring long_name(300, L'x');
  EXPECT_EQ(ExtendedPath(L"C:\\photos\\ＡＢ"), L"\\\\?\\C:\\photos\\ＡＢ");
  EXPECT_EQ(ExtendedPath(L"C:\\photos\\"), L"\\\\?\\C:\\photos\\");
  EXPECT_EQ(ExtendedPath(L"\\\\server\\share\\" + long_name),
            L"\\\\?\\UNC\\server\\share\\" + long_name);
  EXPECT_EQ(ExtendedPath(L"\\\\?\\C:\\" + long_name), L"\\\\?\\C:\\" + long_name);
  // A relative path is made full against the working folder.
  wchar_t folder[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, folder);
  std::wstring here = folder;
  if (here.back() != L'\\') here += L'\\';
  EXPECT_EQ(ExtendedPath(long_name), L"\\\\?\\" + here + long_name);
}

// A rename's new name goes to the system in its own form; a path that
// ExtendedPath could not make full has no prefix to trade for it, and none
// of it may be cut off as though it had.
TEST(WindowsTest, RenameTargetsTakeTheSystemFormOnlyOfAFullPath) {
  const std::vector<std::pair<std::wstring, std::wstring>> cases = {
      {L"\\\\?\\C:\\t\\AB", L"\\??\\C:\\t\\AB"},
      {L"\\\\?\\UNC\\server\\share\\AB", L"\\??\\UNC\\server\\share\\AB"},
      {L"\\\\.\\C:\\t\\AB", L"\\??\\C:\\t\\AB"},
      {L"C:\\t\\AB", L""},
      {L"t\\AB", L""},
      {L"\\\\server\\share\\AB", L""},
      {L"", L""},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(SystemPath(path), expected) << std::string(path.begin(), path.end());
  }
}

// A console or a pipe may take a part of a write: the rest follows, never
// from inside a surrogate pair; a call that fails or takes nothing ends it.
TEST(WindowsTest, ShortWritesAreFollowedByTheRest) {
  const std::u16string text = u"ab\U0001F600cd\U0001F600\U0001F600e";
  struct Case {
    std::size_t most;      // units offered at once
    std::size_t takes;     // units the call takes of them, at most
    std::size_t fails_at;  // the call that fails, from 1; 0: none does
    DWORD failure;         // what it fails with; NO_ERROR: it writes nothing
    std::size_t done;      // units written in all
    DWORD error;           // the write's result
  };
  const Case cases[] = {
      {text.size(), text.size(), 0, NO_ERROR, text.size(), NO_ERROR},
      {text.size(), 1, 0, NO_ERROR, text.size(), NO_ERROR},
      {3, 3, 0, NO_ERROR, text.size(), NO_ERROR},
      {2, 2, 0, NO_ERROR, text.size(), NO_ERROR},
      {text.size(), 2, 3, ERROR_NO_DATA, 4, ERROR_NO_DATA},
      {text.size(), 3, 2, NO_ERROR, 3, ERROR_WRITE_FAULT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "most " << c.most << ", takes " << c.takes << ", fails at call " << c.fails_at);
    std::u16string out;
    std::vector<std::size_t> offered;
    std::size_t done = 99;
    std::error_code error =
        WriteWhole(std::u16string_view(text), c.most, done,
                   [&](const char16_t* units, DWORD count, DWORD& written) {
                     offered.push_back(count);
                     if (offered.size() == c.fails_at) {
                       written = 0;
                       if (c.failure == NO_ERROR) return TRUE;
                       SetLastError(c.failure);
                       return FALSE;
                     }
                     written = static_cast<DWORD>(std::min<std::size_t>(count, c.takes));
                     out.append(units, written);
                     return TRUE;
                   });
    EXPECT_EQ(static_cast<DWORD>(error.value()), c.error) << error.message();
    EXPECT_EQ(done, c.done);
    EXPECT_TRUE(out == text.substr(0, c.done)) << U8(out);
    // Each call is offered at most `most` units, ending on a whole character.
    std::size_t start = 0;
    for (std::size_t count : offered) {
      EXPECT_LE(count, c.most);
      EXPECT_FALSE(start + count < text.size() && IsHighSurrogate(text[start + count - 1]))
          << "a call was offered half a pair at " << start + count;
      start += std::min(count, c.takes);
    }
  }
}

// Another system can make "ＡＢ." beside "ＡＢ"; the plain path API would
// trim the dot and reach "ＡＢ" twice.
TEST(WindowsTest, NameWithATrailingDotIsTheFolderItNames) {
  TempFolder top;
  MakeTree(top.path(), {"t/ＡＢ/ＣＤ/"});
  std::u16string dotted = top / "t/ＡＢ.";
  std::u16string inner = dotted + u"\\ＥＦ";
  auto extended = [](const std::u16string& path) {
    return L"\\\\?\\" + std::wstring(path.begin(), path.end());
  };
  for (const std::u16string& path : {dotted, inner}) {
    ASSERT_TRUE(CreateDirectoryW(extended(path).c_str(), nullptr)) << GetLastError();
  }
  auto result = RunQuennet({top / "t"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(
      Sorted(Lines(result.out)),
      Sorted({Shown(top / "t/ＡＢ/ＣＤ") + " " + Shown(top / "t/ＡＢ/CD"),
              Shown(inner) + " " + Shown(dotted + u"\\EF"),
              testing::ShownText(u"2個のフォルダーを変更しました。", u"2 folder(s) changed.")}));
  // The test's own clean-up would be trimmed the same way.
  EXPECT_TRUE(RemoveDirectoryW(extended(dotted + u"\\EF").c_str()));
  EXPECT_TRUE(RemoveDirectoryW(extended(dotted).c_str()));
}

TEST(WindowsTest, PathsPastMaxPathAreWalkedAndRenamed) {
  TempFolder top;
  // Five folders of 60 characters: the leaf's path passes 300 characters.
  std::string chain;
  for (int i = 0; i < 5; ++i) chain += std::string(60, static_cast<char>('a' + i)) + "/";
  std::u16string deep = top / chain;
  std::wstring extended = L"\\\\?\\" + std::wstring(deep.begin(), deep.end()) + L"ＸＹ";
  ASSERT_TRUE(std::filesystem::create_directories(extended));
  auto result = RunQuennet({top.path()});
  EXPECT_EQ(result.status, 0) << result.err;
  std::u16string old_path = deep + u"ＸＹ";
  std::u16string new_path = deep + u"XY";
  ASSERT_GT(old_path.size(), 300u);
  EXPECT_EQ(Lines(result.out)[0], Shown(old_path + u" " + new_path));
  EXPECT_TRUE(std::filesystem::exists(L"\\\\?\\" + std::wstring(new_path.begin(), new_path.end())));
}

TEST(WindowsTest, LinksCountAsSubfoldersButAreNeverEnteredOrRenamed) {
  TempFolder top;
  MakeTree(top.path(), {"t/Ｐ/ＲＥＡＬ/", "t/Ｑ/", "elsewhere/ＦＡＲ/"});
  std::string why;
  if (!testing::PutInPlace(top / "t/Ｑ/ＬＩＮＫ", testing::StandIn::kLink, why, top / "t/Ｐ") ||
      !testing::PutInPlace(top / "t/Ｐ/ＯＵＴ", testing::StandIn::kLink, why, top / "elsewhere")) {
    GTEST_SKIP() << why;
  }
  auto result = RunQuennet({top / "t"});
  EXPECT_EQ(result.status, 0) << result.err;
  // Ｑ holds only a link to a folder, so it is no leaf; nothing the links
  // lead to is touched, and the links keep their names.
  EXPECT_EQ(Lines(result.out),
            (std::vector<std::string>{
                Shown(top / "t/Ｐ/ＲＥＡＬ") + " " + Shown(top / "t/Ｐ/REAL"),
                testing::ShownText(u"1個のフォルダーを変更しました。", u"1 folder(s) changed.")}));
  EXPECT_EQ(Tree(top / "elsewhere"), std::vector<std::string>{"ＦＡＲ/"});
  for (const char* name : {"t/Ｑ/ＬＩＮＫ", "t/Ｐ/ＯＵＴ"}) {
    std::u16string path = top / name;
    DWORD attributes = GetFileAttributesW(reinterpret_cast<const wchar_t*>(path.c_str()));
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << name;
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT) << name;
  }
}

// What changed since the run is refused, one line each, and the rest is
// restored; a link put in a renamed folder's place and what it leads to are
// left alone.
TEST(WindowsTest, UndoRefusesWhatChangedSinceTheRun) {
  TempFolder top;
  MakeTree(top.path(), {"t/ＡＢ/", "t/ＣＤ/", "t/ＥＦ/", "t/ＧＨ/", "t/ＩＪ/", "elsewhere/ＴＧ/"});
  auto run = RunQuennet({top / "t"});
  ASSERT_EQ(Lines(run.out).size(), 6u);
  testing::WriteFile(top / "record", run.out);
  auto wide = [](const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); };
  ASSERT_TRUE(RemoveDirectoryW(wide(top / "t/AB")));               // removed
  ASSERT_TRUE(MoveFileW(wide(top / "t/CD"), wide(top / "t/XX")));  // renamed again
  std::string why;                                                 // replaced by a link
  if (!testing::PutInPlace(top / "t/EF", testing::StandIn::kLink, why, top / "elsewhere")) {
    GTEST_SKIP() << why;
  }
  ASSERT_TRUE(CreateDirectoryW(wide(top / "t/ＧＨ"), nullptr));  // the old name taken

  auto undo = testing::UndoPreviewThenReal(top / "record", top / "t");
  EXPECT_EQ(undo.status, 2);
  EXPECT_EQ(Lines(undo.out),
            (std::vector<std::string>{Shown(top / "t/IJ") + " " + Shown(top / "t/ＩＪ"),
                                      testing::ShownText(u"1個のフォルダーを元に戻しました。",
                                                         u"1 folder(s) restored.")}));
  EXPECT_EQ(Lines(undo.err).size(), 5u) << undo.err;
  EXPECT_NE(undo.err.find(Shown(top / "t/EF") + " " + Shown(top / "t/ＥＦ") + ": " +
                          testing::ShownText(u"変更したフォルダーの場所にリンクがあります",
                                             u"a link stands where the renamed folder was")),
            std::string::npos)
      << undo.err;
  EXPECT_EQ(Tree(top / "elsewhere"), std::vector<std::string>{"ＴＧ/"});
  for (const char* name : {"t/XX", "t/GH", "t/ＧＨ", "t/ＩＪ", "t/EF"}) {
    EXPECT_NE(GetFileAttributesW(wide(top / name)), INVALID_FILE_ATTRIBUTES) << name;
  }
}

// Explorer's Properties page reads the version resource through the same
// calls; the manifest is what the loader reads.
TEST(WindowsTest, ExeCarriesItsVersionAndManifest) {
  std::wstring exe = testing::ExePath();
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  ASSERT_NE(size, 0u) << "no version resource: " << GetLastError();
  std::vector<unsigned char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));

  auto text = [&](const wchar_t* name) {
    std::wstring key = L"\\StringFileInfo\\040904B0\\" + std::wstring(name);
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0)
      return std::string();
    std::wstring wide(static_cast<const wchar_t*>(value));
    return std::string(wide.begin(), wide.end());  // ASCII, all of them
  };
  EXPECT_EQ(text(L"ProductName"), "quennet");
  EXPECT_EQ(text(L"ProductVersion"), QUENNET_VERSION);
  EXPECT_EQ(text(L"FileVersion"), QUENNET_VERSION);
  EXPECT_FALSE(text(L"FileDescription").empty());
  EXPECT_EQ(text(L"LegalCopyright").rfind("Copyright (c) ", 0), 0u) << text(L"LegalCopyright");

  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", &value, &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  std::string version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                        std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                        std::to_string(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(version, QUENNET_VERSION);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(resource, nullptr) << "no manifest";
  const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, resource)));
  std::string manifest(bytes, SizeofResource(module, resource));
  FreeLibrary(module);
  // Windows 10 and 11.
  EXPECT_NE(manifest.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"),
            std::string::npos);
  EXPECT_NE(manifest.find(">true</longPathAware>"), std::string::npos);
}

TEST(WindowsTest, WaitsForEnterOnlyInAConsoleMadeForItAlone) {
  struct Case {
    std::size_t processes;
    bool input_is_console;
    bool output_is_console;
    bool waits;
    const char* what;
  };
  const Case cases[] = {
      {1, true, true, true, "a console made for quennet: a drop, Send To, a double click"},
      {2, true, true, false, "cmd, PowerShell or Windows Terminal shares the console"},
      {3, true, true, false, "a script's console"},
      {1, false, true, false, "input redirected"},
      {1, true, false, false, "output redirected"},
      {1, false, false, false, "both redirected"},
      {2, false, false, false, "redirected in a shared console"},
      {0, false, false, false, "no console at all"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShouldWaitForEnter(c.processes, c.input_is_console, c.output_is_console), c.waits)
        << c.what;
  }
}

}  // namespace
}  // namespace quennet
