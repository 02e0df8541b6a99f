// What only a POSIX system shows: byte names, locales, links, deep trees,
// descriptor limits and mount loops.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>

#include "fs.h"
#include "refusal.h"
#include "test_util.h"

namespace quennet {
namespace {

using testing::Lines;
using testing::MakeTree;
using testing::MissingLocales;
using testing::RunOptions;
using testing::RunQuennet;
using testing::ShownText;
using testing::Sorted;
using testing::TempFolder;
using testing::Tree;
using testing::U16;
using testing::U8;

RunOptions InLocale(const char* name) {
  RunOptions options;
  options.environment = {std::string("LC_ALL=") + name};
  return options;
}

// `text` in EUC-JP, as a program prints it in that locale; "" where it
// cannot be converted.
std::string InEucJp(std::u16string_view text) {
  struct Converter {
    iconv_t handle = iconv_open("EUC-JP", "UTF-8");
    ~Converter() {
      if (handle != reinterpret_cast<iconv_t>(-1)) iconv_close(handle);
    }
  } converter;
  std::string utf8 = U8(text);
  std::string out(utf8.size() * 2, '\0');
  char* from = utf8.data();
  char* to = out.data();
  std::size_t left = utf8.size();
  std::size_t room = out.size();
  if (converter.handle == reinterpret_cast<iconv_t>(-1) ||
      iconv(converter.handle, &from, &left, &to, &room) == static_cast<std::size_t>(-1)) {
    return "";
  }
  out.resize(out.size() - room);
  return out;
}

TEST(PosixTest, NamesThatAreNotUtf8KeepTheirBytes) {
  TempFolder top;
  MakeTree(top.path(), {"\xFF\xEF\xBC\xA1/", "\xE3\x81\xEF\xBC\xA2/"});
  auto result = RunQuennet({top.path()});
  EXPECT_EQ(result.status, 0);
  std::string t = U8(top.path());
  // Each byte that is not UTF-8 prints as one "?"; the rename keeps it.
  EXPECT_EQ(Sorted(Lines(result.out)), Sorted({t + "/??Ｂ " + t + "/??B", t + "/?Ａ " + t + "/?A",
                                               "2個のフォルダーを変更しました。"}));
  EXPECT_EQ(Tree(top.path()), (std::vector<std::string>{"\xE3\x81"
                                                        "B/",
                                                        "\xFF"
                                                        "A/"}));
}

TEST(PosixTest, ArgumentBytesArePrintedAndUsedAsGiven) {
  TempFolder top;
  MakeTree(top.path(), {"\xFF/ＡＢ/"});
  auto result = RunQuennet({top / "\xFF"});
  std::string t = U8(top.path());
  EXPECT_EQ(result.out, t + "/?/ＡＢ " + t + "/?/AB\n1個のフォルダーを変更しました。\n");
  EXPECT_EQ(Tree(top.path()), (std::vector<std::string>{"\xFF/", "\xFF/AB/"}));
}

TEST(PosixTest, AsciiLocaleGetsEnglishTextsAndQuestionMarks) {
  TempFolder top;
  MakeTree(top.path(), {"\xF0\x9F\x98\x80ＡＢ/"});
  auto usage = RunQuennet({}, InLocale("C"));
  EXPECT_EQ(usage.status, 1);
  EXPECT_EQ(usage.err, "no folder given\n" + U8(testing::kUsageEnglish));

  auto result = RunQuennet({top.path()}, InLocale("C"));
  std::string t = U8(top.path());
  // A character of two code units is one character: one "?".
  EXPECT_EQ(result.out, t + "/??? " + t + "/?AB\n1 folder(s) changed.\n");
  EXPECT_EQ(result.status, 0);
}

// The language is the one the locale variables ask for, read as gettext
// reads them; English too where the encoding cannot show Japanese.
TEST(PosixTest, LocaleVariablesChooseTheLanguage) {
  std::string missing = MissingLocales({"ja_JP.UTF-8", "en_US.UTF-8"});
  if (!missing.empty()) GTEST_SKIP() << missing;
  TempFolder top;
  struct Case {
    std::vector<std::string> environment;
    bool japanese;
  } cases[] = {
      {{"LC_ALL=en_US.UTF-8"}, false},
      {{"LANG=en_US.UTF-8"}, false},
      {{"LANG=ja_JP.UTF-8"}, true},
      {{"LC_ALL=C.UTF-8"}, true},
      {{"LC_ALL=C"}, false},  // ASCII: no Japanese to show
      {{"LC_ALL=POSIX"}, false},
      {{}, false},  // the C locale
      {{"LANG=C.UTF-8", "LC_CTYPE=ja_JP.UTF-8"}, true},
      {{"LANG=xx_YY.UTF-8", "LC_CTYPE=C.UTF-8"}, false},  // not installed: all C
      {{"LANG=en_US.UTF-8", "LC_MESSAGES=ja_JP.UTF-8"}, true},
      {{"LANG=ja_JP.UTF-8", "LC_MESSAGES=en_US.UTF-8"}, false},
      {{"LC_ALL=ja_JP.UTF-8", "LC_MESSAGES=en_US.UTF-8"}, true},
      // The C locale of the messages asks for the texts as written.
      {{"LANG=ja_JP.UTF-8", "LC_MESSAGES=C"}, true},
      {{"LANG=en_US.UTF-8", "LC_MESSAGES=C"}, true},
      {{"LANG=ja_JP.UTF-8", "LC_CTYPE=C"}, false},           // ASCII
      {{"LANG=ja_JP.UTF-8", "LC_TIME=xx_XX.UTF-8"}, false},  // not installed: all C
      {{"LC_ALL=", "LANG=en_US.UTF-8"}, false},              // empty is unset
      {{"LANG=ja_JP.UTF-8", "LANGUAGE=en_GB:ja"}, false},
      {{"LANG=en_US.UTF-8", "LANGUAGE=fr:ja:en"}, true},  // the first with texts
      {{"LANG=en_US.UTF-8", "LANGUAGE=fr"}, false},
      {{"LANG=ja_JP.UTF-8", "LANGUAGE=fr"}, true},
      {{"LANG=C.UTF-8", "LANGUAGE=en"}, true},  // not read under the C locale
      {{"LC_ALL=ja_JP.UTF-8", "LANGUAGE=en"}, false},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const auto& v : c.environment) words += v + " ";
    SCOPED_TRACE(words);
    RunOptions options;
    options.environment = c.environment;
    auto result = RunQuennet({top.path()}, options);
    EXPECT_EQ(result.out,
              c.japanese ? "0個のフォルダーを変更しました。\n" : "0 folder(s) changed.\n");
    auto wrong = RunQuennet({u"-x", top.path()}, options);
    std::vector<std::string> said = Lines(wrong.err);
    // A locale that is not installed is named first.
    std::string missing_locale;
    for (const char* name : {"xx_XX.UTF-8", "xx_YY.UTF-8"}) {
      if (words.find(std::string("=") + name) != std::string::npos) missing_locale = name;
    }
    ASSERT_GT(said.size(), missing_locale.empty() ? 0u : 1u);
    if (!missing_locale.empty()) {
      EXPECT_EQ(said[0],
                "cannot set the locale; what it cannot show prints as \"?\": " + missing_locale);
      EXPECT_EQ(Lines(result.err), std::vector<std::string>{said[0]});
    }
    EXPECT_EQ(said[missing_locale.empty() ? 0 : 1],
              c.japanese ? "不明なオプションです: -x" : "unknown option: -x");
  }
}

TEST(PosixTest, JapaneseLocaleThatIsNotUtf8) {
  std::string missing = MissingLocales({"ja_JP.EUC-JP"});
  if (!missing.empty()) GTEST_SKIP() << missing;
  TempFolder top;
  MakeTree(top.path(), {"旅行/ＡＢ\xF0\x9F\x98\x80/"});
  std::string t = U8(top.path());

  auto usage = RunQuennet({}, InLocale("ja_JP.EUC-JP"));
  std::string usage_text = InEucJp(testing::kUsageJapanese);
  ASSERT_FALSE(usage_text.empty());
  EXPECT_NE(usage.err.find("\n" + usage_text), std::string::npos) << usage.err;

  auto result = RunQuennet({top.path()}, InLocale("ja_JP.EUC-JP"));
  EXPECT_EQ(result.out, t + "/\xCE\xB9\xB9\xD4/\xA3\xC1\xA3\xC2? " + t +
                            "/\xCE\xB9\xB9\xD4/AB?\n"
                            "1\xB8\xC4\xA4\xCE\xA5\xD5\xA5\xA9\xA5\xEB\xA5\xC0\xA1\xBC\xA4\xF2"
                            "\xCA\xD1\xB9\xB9\xA4\xB7\xA4\xDE\xA4\xB7\xA4\xBF\xA1\xA3\n");
  EXPECT_EQ(Tree(top.path()), (std::vector<std::string>{"旅行/", "旅行/AB\xF0\x9F\x98\x80/"}));
}

TEST(PosixTest, LinksCountAsSubfoldersButAreNeverEnteredOrRenamed) {
  TempFolder top;
  MakeTree(top.path(), {"t/Ｐ/ＲＥＡＬ/", "t/Ｑ/", "t/Ｒ/file", "elsewhere/ＦＡＲ/"});
  std::string t = U8(top / "t");
  ASSERT_EQ(symlink("../Ｐ", (t + "/Ｑ/ＬＩＮＫ").c_str()), 0);
  ASSERT_EQ(symlink("../../elsewhere", (t + "/Ｐ/ＯＵＴ").c_str()), 0);
  ASSERT_EQ(symlink("file", (t + "/Ｒ/ＴＯＦＩＬＥ").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (t + "/Ｒ/ＤＡＮＧＬＩＮＧ").c_str()), 0);

  auto result = RunQuennet({top / "t"});
  EXPECT_EQ(result.status, 0) << result.err;
  // Ｑ holds only a link to a folder, so it is no leaf; Ｒ's links lead to
  // no folder, so Ｒ is one. Nothing a link leads to is touched.
  EXPECT_EQ(Sorted(Lines(result.out)),
            Sorted({t + "/Ｐ/ＲＥＡＬ " + t + "/Ｐ/REAL", t + "/Ｒ " + t + "/R",
                    "2個のフォルダーを変更しました。"}));
  EXPECT_EQ(Tree(top.path()),
            (std::vector<std::string>{"elsewhere/", "elsewhere/ＦＡＲ/", "t/", "t/R/", "t/R/file",
                                      "t/R/ＤＡＮＧＬＩＮＧ@", "t/R/ＴＯＦＩＬＥ@", "t/Ｐ/",
                                      "t/Ｐ/REAL/", "t/Ｐ/ＯＵＴ@", "t/Ｑ/", "t/Ｑ/ＬＩＮＫ@"}));
}

TEST(PosixTest, GivenFolderThatIsALinkIsFollowed) {
  TempFolder top;
  MakeTree(top.path(), {"real/ＡＢ/"});
  ASSERT_EQ(symlink("real", U8(top / "link").c_str()), 0);
  auto result = RunQuennet({top / "link"});
  std::string t = U8(top.path());
  EXPECT_EQ(result.out, t + "/link/ＡＢ " + t + "/link/AB\n1個のフォルダーを変更しました。\n");
  EXPECT_EQ(Tree(top.path()), (std::vector<std::string>{"link@", "real/", "real/AB/"}));
}

// A chain of `depth` folders named `link` below `top`, its last one named
// `leaf`, made and checked step by step because its path outgrows PATH_MAX.
void MakeChain(const std::u16string& top, int depth, const char* leaf,
               const std::string& link = "ab") {
  int fd = open(U8(top).c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < depth; ++i) {
    const char* name = i + 1 == depth ? leaf : link.c_str();
    ASSERT_EQ(mkdirat(fd, name, 0755), 0);
    int next = openat(fd, name, O_RDONLY | O_DIRECTORY);
    close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  close(fd);
}

// The last folder of the chain, open; -1 where the chain breaks.
int OpenChainEnd(const std::u16string& top, int depth, const char* leaf,
                 const std::string& link = "ab") {
  int fd = open(U8(top).c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < depth && fd >= 0; ++i) {
    int next = openat(fd, i + 1 == depth ? leaf : link.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  return fd;
}

bool ChainEndsIn(const std::u16string& top, int depth, const char* leaf,
                 const std::string& link = "ab") {
  int fd = OpenChainEnd(top, depth, leaf, link);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

void RemoveDeep(const std::u16string& path) {
  // rm walks relative to open folders, so it copes with any depth.
  std::string command = "rm -rf '" + U8(path) + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
}

TEST(PosixTest, ChainsDeeperThanPathMaxAreWalkedAndRenamed) {
  struct Case {
    int depth;
    int max_open_files;
  } cases[] = {{2600, 0}, {1500, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    TempFolder top;
    MakeChain(top.path(), c.depth, "ＸＹ");
    RunOptions options;
    options.max_open_files = c.max_open_files;
    auto result = RunQuennet({top.path()}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_GT(lines[0].size(), 2u * 3 * c.depth);
    EXPECT_NE(lines[0].find("/ab/ＸＹ " + U8(top.path()) + "/ab/"), std::string::npos);
    EXPECT_EQ(lines[0].substr(lines[0].size() - 6), "/ab/XY");
    EXPECT_EQ(lines[1], "1個のフォルダーを変更しました。");
    EXPECT_TRUE(ChainEndsIn(top.path(), c.depth, "XY"));
    if (!::testing::Test::HasFailure()) RemoveDeep(top / "ab");
  }
}

// Workers on every processor that run out of memory at once, at whatever
// point: one line on standard error, one of the two promised, never a bare
// or repeated one.
TEST(PosixTest, MemoryRunningOutOnEveryProcessorGivesOnePromisedLine) {
#if defined(QUENNET_SANITIZED) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' runtime reserves more address space than any low limit allows";
#endif
  TempFolder top;
  std::vector<std::string> entries;
  for (int i = 0; i < 150; ++i) {
    for (int j = 0; j < 300; ++j) {
      entries.push_back("t/Ｄ" + std::to_string(i) + "/Ａ" + std::to_string(j) + "/");
    }
  }
  MakeTree(top.path(), entries);
  const std::set<std::string> promised = {"メモリーが足りません。何も変更していません\n",
                                          "メモリーが足りません。次の変更の前で止めました\n"};
  RunOptions options;
  bool completed = false;
  for (std::size_t mib = 32; mib <= 4096 && !completed; mib += mib / 8) {
    SCOPED_TRACE(std::to_string(mib) + " MiB");
    options.max_address_space_kib = mib * 1024;
    auto result = RunQuennet({u"-n", top / "t"}, options);
    completed = result.status == 0;
    if (completed) break;
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(promised.count(result.err), 1u) << result.err;
  }
  EXPECT_TRUE(completed);
}

// Running out of memory ends the run with one line and status 2, whenever
// it comes. One processor, so that no thread's stack counts against the
// limit; names of 200 bytes, so that paths are long and few folders fill
// the memory.
TEST(PosixTest, MemoryRunningOutStopsCleanly) {
#if defined(QUENNET_SANITIZED) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' runtime reserves more address space than any low limit allows";
#endif
  const std::string link(200, 'a');
  RunOptions options;
  options.processors = 1;
  options.max_address_space_kib = 32 * 1024;

  // In the walk: each folder of the chain holds its whole path, some 70 MB
  // in all before the leaf is reached.
  {
    TempFolder top;
    MakeChain(top.path(), 600, "ＸＹ", link);
    auto result = RunQuennet({top.path()}, options);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(result.out, "0個のフォルダーを変更しました。\n");
    EXPECT_EQ(result.err, "メモリーが足りません。何も変更していません\n");
    EXPECT_TRUE(ChainEndsIn(top.path(), 600, "ＸＹ", link));
    if (!::testing::Test::HasFailure()) RemoveDeep(top / link);
  }

  // In the renames: a shallow chain walks in little memory, but the lines
  // of a window of its 1000 leaves, each some 40 kB, do not fit.
  {
    TempFolder top;
    MakeChain(top.path(), 100, "t", link);
    int fd = OpenChainEnd(top.path(), 100, "t", link);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 1000; ++i) {
      ASSERT_EQ(mkdirat(fd, ("ｘ" + std::to_string(i)).c_str(), 0755), 0);
    }
    auto result = RunQuennet({top.path()}, options);
    EXPECT_EQ(result.status, 2) << result.err;
    // Standard output may lack lines here: the last line names the record.
    // The window's lines go to the record before its first rename; where
    // even they do not fit, memory gives out for good before any rename,
    // and the last words alone are said.
    std::string record;
    EXPECT_EQ(testing::WithoutKeptRecordLine(result.err, &record),
              "メモリーが足りません。次の変更の前で止めました\n");
    std::vector<std::string> lines = Lines(result.out);
    if (lines.empty()) lines.push_back("0個のフォルダーを変更しました。");
    std::size_t renamed = lines.size() - 1;
    EXPECT_EQ(lines.back(), std::to_string(renamed) + "個のフォルダーを変更しました。");
    EXPECT_TRUE(renamed == 0 || !record.empty()) << result.err;
    EXPECT_LT(renamed, 1000u);
    // Every folder renamed has its line, and no other.
    for (int i = 0; i < 1000; ++i) {
      std::string name = std::to_string(i);
      bool folded = faccessat(fd, ("x" + name).c_str(), F_OK, 0) == 0;
      bool kept = faccessat(fd, ("ｘ" + name).c_str(), F_OK, 0) == 0;
      EXPECT_NE(folded, kept) << name;
      bool listed =
          std::count_if(lines.begin(), lines.end() - 1, [&](const std::string& line) {
            return line.size() > name.size() + 2 &&
                   line.compare(line.size() - name.size() - 2, std::string::npos, "/x" + name) == 0;
          }) == 1;
      EXPECT_EQ(folded, listed) << name;
    }
    close(fd);
    if (!::testing::Test::HasFailure()) RemoveDeep(top / link);
  }
}

// 20 folders of 20 folders of 40 leaves that fold: 16,420 folders.
std::vector<std::string> WideTree() {
  std::vector<std::string> entries;
  for (int a = 0; a < 20; ++a) {
    for (int b = 0; b < 20; ++b) {
      for (int c = 0; c < 40; ++c) {
        entries.push_back("t/" + std::to_string(a) + "/" + std::to_string(b) + "/Ｌ" +
                          std::to_string(c) + "/");
      }
    }
  }
  return entries;
}

#ifdef QUENNET_SANITIZED
#define SKIP_WHERE_SANITIZED()                                                             \
  GTEST_SKIP() << "the ASan and UBSan runtimes need free descriptors of their own (UBSan " \
                  "opens a pipe to check memory), so they fail first"
#else
#define SKIP_WHERE_SANITIZED()
#endif

// The walk's own threads must never run out of descriptors, whatever the
// limit, and whatever the parent process handed down.
TEST(PosixTest, WorkersFitTheDescriptorsThatAreFree) {
  SKIP_WHERE_SANITIZED();
  struct Case {
    int limit;
    int inherited;
  } cases[] = {{8, 0}, {16, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE("limit " + std::to_string(c.limit) + ", inherited " + std::to_string(c.inherited));
    TempFolder top;
    MakeTree(top.path(), WideTree());
    RunOptions options;
    options.max_open_files = c.limit;
    options.inherited_files = c.inherited;
    auto result = RunQuennet({top / "t"}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err.substr(0, 300), "");
    std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 16001u);
    EXPECT_EQ(lines.back(), "16000個のフォルダーを変更しました。");
  }
}

TEST(PosixTest, TooFewDescriptorsForOneWorkerStopsBeforeAnything) {
  SKIP_WHERE_SANITIZED();
  TempFolder top;
  MakeTree(top.path(), {"t/ＡＢ/"});
  RunOptions options;
  options.max_open_files = 4;
  for (bool preview : {true, false}) {
    auto result =
        preview ? RunQuennet({u"-n", top / "t"}, options) : RunQuennet({top / "t"}, options);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "空いているファイル記述子が足りず、フォルダーを辿れません (ulimit -n)\n");
  }
  EXPECT_EQ(Tree(top / "t"), std::vector<std::string>{"ＡＢ/"});
}

// The folder mounted may be the given one, whose id is always read, or one
// further down that the walk knew only by its parent's listing.
TEST(PosixTest, FolderMountedInsideItselfIsReportedAndWalkedOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
  struct Case {
    const char* mounted;  // below t, onto its folder "loop"
    std::vector<std::string> tree;
    std::string renamed;  // below t
  } cases[] = {
      {"", {"t/ＡＢ/", "t/loop/"}, "ＡＢ"},
      {"a", {"t/a/b/ＣＤ/", "t/a/b/loop/"}, "a/b/ＣＤ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mounted);
    TempFolder top;
    MakeTree(top.path(), c.tree);
    std::string t = U8(top / "t");
    std::string mounted = *c.mounted ? t + "/" + c.mounted : t;
    std::string loop = mounted + (*c.mounted ? "/b/loop" : "/loop");
    if (mount(mounted.c_str(), loop.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      GTEST_SKIP() << "bind mount refused here";
    }
    auto result = RunQuennet({top / "t"});
    umount2(loop.c_str(), MNT_DETACH);
    std::string to = c.renamed.substr(0, c.renamed.rfind('/') + 1) + (*c.mounted ? "CD" : "AB");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out,
              t + "/" + c.renamed + " " + t + "/" + to + "\n1個のフォルダーを変更しました。\n");
    EXPECT_EQ(result.err.rfind("フォルダーを辿れません: " + loop + ": ", 0), 0u) << result.err;
    EXPECT_EQ(Lines(result.err).size(), 1u) << result.err;
  }
}

// Windows' rules for names, asked for on a file system that keeps any: the
// preview refuses what the run refuses, for the same reasons.
TEST(PosixTest, WindowsNamesAreKeptWhereAskedFor) {
  TempFolder top;
  MakeTree(top.path(), {"t/ＡＢ＂ＣＤ/", "t/ＣＯＮ/", "t/ｎｕｌ．txt/", "t/ＡＢ．/", "t/ＡＢ　/",
                        "t/abc", "t/ＡＢＣ/", "t/ＡＢＣ．txt/", "t/DEF/", "t/ＤＥＦ/", "t/ＯＫ/"});
  std::u16string t = top / "t";
  struct Case {
    const char* from;
    std::u16string_view japanese;
    std::u16string_view english;
  } cases[] = {
      {"ＡＢ＂ＣＤ", u"名前に Windows で使えない文字が含まれます",
       u"the name holds a character Windows does not allow"},
      {"ＣＯＮ", u"名前が Windows のデバイス名になります", u"the name is a device name on Windows"},
      {"ｎｕｌ．txt", u"名前が Windows のデバイス名になります",
       u"the name is a device name on Windows"},
      {"ＡＢ．", u"名前の末尾の「.」や空白は Windows に削られます",
       u"Windows would strip the name's trailing dot or space"},
      {"ＡＢ　", u"名前の末尾の「.」や空白は Windows に削られます",
       u"Windows would strip the name's trailing dot or space"},
      // "ABC" beside a file "abc" is one name to Windows; "ABC.txt" is not.
      {"ＡＢＣ", u"大文字と小文字だけが違う名前があり、Windows では区別できません",
       u"a name that differs only in letter case is there, which Windows cannot tell apart"},
      // The very name there is the system's own refusal.
      {"ＤＥＦ", u"File exists", u"File exists"},
  };
  auto preview = RunQuennet({u"-n", u"--windows-names", t});
  auto run = RunQuennet({u"--windows-names", t});
  for (const auto* result : {&preview, &run}) {
    EXPECT_EQ(result->status, 2);
    std::vector<std::string> errors = Lines(result->err);
    EXPECT_EQ(errors.size(), std::size(cases) + 1) << result->err;
    for (const Case& c : cases) {
      std::string start =
          ShownText(u"名前を変更できません: ", u"cannot rename: ") + U8(t) + "/" + c.from;
      std::string why = ": " + ShownText(c.japanese, c.english);
      bool said = std::any_of(errors.begin(), errors.end(), [&](const std::string& line) {
        return line.rfind(start, 0) == 0 && line.size() >= why.size() &&
               line.compare(line.size() - why.size(), why.size(), why) == 0;
      });
      EXPECT_TRUE(said) << c.from << "\n" << result->err;
    }
  }
  EXPECT_EQ(Lines(preview.out).size(), Lines(run.out).size());
  EXPECT_EQ(Lines(run.out).size(), 3u) << run.out;
  EXPECT_EQ(Tree(t), Sorted({"ABC.txt/", "DEF/", "OK/", "abc", "ＡＢ　/", "ＡＢ＂ＣＤ/", "ＡＢ．/",
                             "ＡＢＣ/", "ＤＥＦ/", "ＣＯＮ/", "ｎｕｌ．txt/"}));
  // Without the option, a file system that keeps any name gets them, all
  // but the one there already.
  auto plain = RunQuennet({u"-n", t});
  EXPECT_EQ(Lines(plain.err).size(), 2u) << plain.err;
  EXPECT_NE(plain.err.find(U8(t) + "/DEF: File exists\n"), std::string::npos) << plain.err;
}

// Folders deep in a tree are opened by a path of several components from an
// open ancestor; a link in any of them must stop the walk there.
TEST(PosixTest, NoComponentBelowTheGivenFolderIsResolvedThroughALink) {
  TempFolder top;
  MakeTree(top.path(), {"t/a/b/c/", "elsewhere/b/c/"});
  ASSERT_EQ(symlink(U8(top / "elsewhere").c_str(), U8(top / "t/link").c_str()), 0);
  FolderListing listing;
  std::error_code error;
  ASSERT_EQ(ListFolder(nullptr, top / "t", Keep::kOpen, Identify{}, listing, error),
            ListResult::kListed);
  FolderRef given = listing.handle;
  EXPECT_EQ(ListFolder(given, u"a/b", Keep::kClose, Identify{}, listing, error),
            ListResult::kListed);
  for (const char16_t* path : {u"link/b", u"link", u"a/../link/b"}) {
    EXPECT_NE(ListFolder(given, path, Keep::kClose, Identify{}, listing, error),
              ListResult::kListed)
        << U8(path);
  }
}

// What the walk's look told of a leaf stands for a look of the preview's
// own, passed in: a leaf said to be immutable or a mount's root is refused
// as the system would refuse it, and what stands at its name is not asked
// about; with nothing passed the preview looks itself.
TEST(PosixTest, ACheckOfARenameTakesTheWalksLookWhereItIsGiven) {
  TempFolder top;
  MakeTree(top.path(), {"t/ＸＹ/"});
  FolderListing listing;
  std::error_code error;
  ASSERT_EQ(ListFolder(nullptr, top / "t", Keep::kOpen, Identify{}, listing, error),
            ListResult::kListed);
  FolderRef folder = listing.handle;
  LeafCheck replaced = [](const Found&) { return MakeError(Refusal::kReplaced); };
  struct Case {
    const char* what;
    LeafLook walked;
    std::error_code expected;
  } cases[] = {
      {"not looked at by the walk", LeafLook(), MakeError(Refusal::kReplaced)},
      {"as the walk saw it", LeafLook{true, false, false, false}, {}},
      {"immutable", LeafLook{true, false, true, false},
       std::error_code(EPERM, std::system_category())},
      {"a mount's root", LeafLook{true, false, false, true},
       std::error_code(EBUSY, std::system_category())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FolderRights rights;
    EXPECT_EQ(CheckRename(folder, u"ＸＹ", u"XY", NewNameKnown::kFree, replaced, c.walked, rights),
              c.expected);
  }
}

}  // namespace
}  // namespace quennet
