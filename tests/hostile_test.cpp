// Trees and file systems that break careless rename tools: folders the user
// may not read or change, a FUSE file system without RENAME_NOREPLACE, and
// an overlay that refuses to rename.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>

#include "fold.h"
#include "leaf.h"
#include "rename.h"
#include "test_util.h"
#include "walk.h"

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

std::string RenameLine(const std::u16string& from, const std::u16string& to) {
  return U8(from) + " " + U8(to);
}

// The error line for a refused rename, up to the system's reason.
std::string RefusedLine(const std::u16string& from, const std::u16string& to) {
  return "名前を変更できません: " + RenameLine(from, to) + ": ";
}

bool AnyLineStartsWith(const std::string& text, const std::string& start) {
  for (const std::string& line : Lines(text)) {
    if (line.rfind(start, 0) == 0) return true;
  }
  return false;
}

int Shell(const std::string& command) {
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(UnprivilegedTest, UnreadableFolderIsALeafAndRefusalsAreReported) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the tree to nobody";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  TempFolder top;
  MakeTree(top.path(), {"t/ＡＢ/ｘ/", "t/locked/ＩＪ/", "t/ro/ＣＤ/", "t/sticky/ＥＦ/", "t/ＧＨ/"});
  std::string t = U8(top / "t");
  // nobody owns t, ＡＢ and ＧＨ; ＡＢ may be entered but not listed. ro and
  // sticky (world-writable, sticky, owned by root, as is ＥＦ) stay root's,
  // and so does locked, of mode 000, whose name does not fold.
  for (const char* path : {"", "/ＡＢ", "/ＡＢ/ｘ", "/ＧＨ"}) {
    ASSERT_EQ(chown((t + path).c_str(), nobody->pw_uid, nobody->pw_gid), 0) << path;
  }
  ASSERT_EQ(chmod(U8(top.path()).c_str(), 0755), 0);
  ASSERT_EQ(chmod((t + "/ＡＢ").c_str(), 0311), 0);
  ASSERT_EQ(chmod((t + "/sticky").c_str(), 01777), 0);
  ASSERT_EQ(chmod((t + "/locked").c_str(), 0), 0);

  RunOptions options;
  options.as_nobody = true;
  auto result = RunQuennet({top / "t"}, options);
  // Given itself, the folder that cannot be listed, renamed by now, is an
  // error, not an empty folder.
  auto given = RunQuennet({top / "t/AB"}, options);
  chmod((t + "/AB").c_str(), 0755);  // so that the tree can be removed
  EXPECT_EQ(given.status, 2);
  EXPECT_EQ(given.out, "0個のフォルダーを変更しました。\n");
  EXPECT_EQ(given.err, "フォルダーを辿れません: " + t + "/AB: Permission denied\n");

  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(Sorted(Lines(result.out)),
            Sorted({RenameLine(top / "t/ＡＢ", top / "t/AB"),
                    RenameLine(top / "t/ＧＨ", top / "t/GH"), "2個のフォルダーを変更しました。"}));
  // The walk did not see what the two unlisted folders hold: it says so of
  // each, first, whether its name folds or not.
  EXPECT_EQ(Lines(result.err).size(), 5u) << result.err;
  EXPECT_EQ(Sorted({Lines(result.err)[0], Lines(result.err)[1]}),
            Sorted({"一覧を読めないため、末端のフォルダーとして扱いました: " + t +
                        "/locked: Permission denied",
                    "一覧を読めないため、末端のフォルダーとして扱いました: " + t +
                        "/ＡＢ: Permission denied"}));
  EXPECT_EQ(Lines(result.err).back() + "\n", testing::RefusedCountLine(2));
  EXPECT_TRUE(AnyLineStartsWith(result.err, RefusedLine(top / "t/ro/ＣＤ", top / "t/ro/CD")))
      << result.err;
  EXPECT_TRUE(
      AnyLineStartsWith(result.err, RefusedLine(top / "t/sticky/ＥＦ", top / "t/sticky/EF")))
      << result.err;
  EXPECT_EQ(Tree(top / "t"), Sorted({"AB/", "AB/ｘ/", "GH/", "locked/", "locked/ＩＪ/", "ro/",
                                     "ro/ＣＤ/", "sticky/", "sticky/ＥＦ/"}));
}

// A bind mount for the test's length, read-only if asked.
class BindMount {
 public:
  BindMount(const std::string& source, const std::string& target, bool read_only)
      : target_(target) {
    mounted_ = mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0;
    if (mounted_ && read_only &&
        mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      umount2(target.c_str(), MNT_DETACH);
      mounted_ = false;
    }
  }
  ~BindMount() {
    if (mounted_) umount2(target_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  std::string target_;
  bool mounted_;
};

// Sets the file system's own flags of the folder at `path`; false where it
// has none.
bool SetFileFlags(const std::string& path, int flags) {
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool set = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  close(fd);
  return set;
}

// Where the system would refuse a rename, the preview must say so in the
// real run's words: its lines, refusals and status are the real run's.
TEST(UnprivilegedTest, PreviewSeesWhatTheSystemWouldRefuse) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand folders to nobody and to mount";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  struct Case {
    const char* what;
    bool as_nobody;
    const char* reason;
  } cases[] = {
      {"nobody in a folder of mode 0555", true, "Permission denied"},
      {"nobody in a sticky folder of root's", true, "Operation not permitted"},
      {"a read-only bind mount", false, "Read-only file system"},
      {"a leaf that is a mount point", false, "Device or resource busy"},
      {"an immutable leaf", false, "Operation not permitted"},
      {"an append-only folder", false, "Operation not permitted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder top;
    MakeTree(top.path(), {"t/ＸＹ/", "source/ＸＹ/", "empty/"});
    std::string t = U8(top / "t");
    std::string source = U8(top / "source");
    std::unique_ptr<BindMount> mounted;
    if (c.as_nobody) {
      // The leaf is nobody's own in the first case, root's in the second.
      bool sticky = c.reason[0] == 'O';
      ASSERT_EQ(chown(t.c_str(), sticky ? 0 : nobody->pw_uid, 0), 0);
      ASSERT_EQ(chown((t + "/ＸＹ").c_str(), sticky ? 0 : nobody->pw_uid, 0), 0);
      ASSERT_EQ(chmod(t.c_str(), sticky ? 01777 : 0555), 0);
    } else if (c.reason[0] == 'O') {
      // Neither gives up a name, even for root.
      bool leaf = c.what[3] == 'i';
      if (!SetFileFlags(leaf ? t + "/ＸＹ" : t, leaf ? FS_IMMUTABLE_FL : FS_APPEND_FL)) {
        GTEST_SKIP() << "the file system here takes no immutable or append-only flag";
      }
    } else {
      bool read_only = c.reason[0] == 'R';
      mounted = std::make_unique<BindMount>(read_only ? source : U8(top / "empty"),
                                            read_only ? t : t + "/ＸＹ", read_only);
      if (!mounted->mounted()) GTEST_SKIP() << "bind mounts are refused here";
    }
    RunOptions options;
    options.as_nobody = c.as_nobody;
    auto result = testing::RunPreviewThenReal(top / "t", options);
    mounted.reset();
    SetFileFlags(t + "/ＸＹ", 0);
    SetFileFlags(t, 0);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "0個のフォルダーを変更しました。\n");
    EXPECT_EQ(result.err, RefusedLine(top / "t/ＸＹ", top / "t/XY") + c.reason + "\n" +
                              testing::RefusedCountLine(1));
    EXPECT_EQ(Tree(top / "t"), std::vector<std::string>{"ＸＹ/"});
  }
}

// Read-only is a fact of the mount, not of the device: a preview that has
// seen one mount of a device must not take another's answer from it.
TEST(UnprivilegedTest, PreviewTellsAReadOnlyBindMountFromItsWritableDevice) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  TempFolder top;
  MakeTree(top.path(), {"t/a/ＡＢ/", "t/ro/", "t/z/ＥＦ/", "source/ＣＤ/"});
  BindMount mounted(U8(top / "source"), U8(top / "t/ro"), true);
  if (!mounted.mounted()) GTEST_SKIP() << "bind mounts are refused here";
  auto result = testing::RunPreviewThenReal(top / "t", RunOptions());
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(Sorted(Lines(result.out)),
            Sorted({"2個のフォルダーを変更しました。", RenameLine(top / "t/a/ＡＢ", top / "t/a/AB"),
                    RenameLine(top / "t/z/ＥＦ", top / "t/z/EF")}));
  EXPECT_EQ(result.err, RefusedLine(top / "t/ro/ＣＤ", top / "t/ro/CD") +
                            "Read-only file system\n" + testing::RefusedCountLine(1));
}

// The walk's own look at each candidate reads what a rename of it needs to
// know: whose it is, whether it is immutable, whether it is a mount's root.
TEST(UnprivilegedTest, EachCandidateCarriesWhatTheWalksLookAtItTold) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand a leaf to nobody and to mount";
  TempFolder top;
  MakeTree(top.path(), {"t/ＡＢ/", "t/ＣＤ/", "t/ＥＦ/", "t/ＧＨ/", "empty/"});
  std::string t = U8(top / "t");
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  ASSERT_EQ(chown((t + "/ＣＤ").c_str(), nobody->pw_uid, 0), 0);
  bool fixed = SetFileFlags(t + "/ＥＦ", FS_IMMUTABLE_FL);
  BindMount mounted(U8(top / "empty"), t + "/ＧＨ", false);
  std::map<std::string, LeafLook> looks;
  for (const LeafFolder& leaf : testing::WalkedLeaves(top / "t"))
    looks[U8(leaf.name())] = leaf.look();
  SetFileFlags(t + "/ＥＦ", 0);
  ASSERT_EQ(looks.size(), 4u);
  for (const auto& [name, look] : looks) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(look.known);
    EXPECT_EQ(look.foreign, name == "ＣＤ");
    EXPECT_EQ(look.fixed, fixed && name == "ＥＦ");
    EXPECT_EQ(look.mount_root, mounted.mounted() && name == "ＧＨ");
  }
  if (!fixed) GTEST_SKIP() << "the file system here takes no immutable flag";
  if (!mounted.mounted()) GTEST_SKIP() << "bind mounts are refused here";
}

// Mounts `source` on `target` with a FUSE file system for the test's length.
class BindFs {
 public:
  // `options` as bindfs takes them ("-r": read-only).
  BindFs(const std::string& source, const std::string& target, const std::string& options = "")
      : target_(target) {
    mounted_ = Shell("bindfs " + options + " '" + source + "' '" + target + "' 2>/dev/null") == 0;
  }
  ~BindFs() {
    if (mounted_) Shell("fusermount -u '" + target_ + "' || umount -l '" + target_ + "'");
  }
  bool mounted() const { return mounted_; }

 private:
  std::string target_;
  bool mounted_;
};

TEST(OddFileSystemTest, FuseWithoutNoReplaceStillRenamesAndNeverReplaces) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  TempFolder top;
  MakeTree(top.path(), {"source/ＡＢ/", "source/ＣＤ/", "source/CD/", "mount/"});
  BindFs fuse(U8(top / "source"), U8(top / "mount"));
  if (!fuse.mounted()) GTEST_SKIP() << "bindfs is not installed or FUSE is not available";
  auto result = RunQuennet({top / "mount"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(Lines(result.out),
            (std::vector<std::string>{RenameLine(top / "mount/ＡＢ", top / "mount/AB"),
                                      "1個のフォルダーを変更しました。"}));
  // A plain rename would have put ＣＤ in place of the empty CD.
  EXPECT_TRUE(AnyLineStartsWith(result.err, RefusedLine(top / "mount/ＣＤ", top / "mount/CD")))
      << result.err;
  EXPECT_EQ(Tree(top / "source"), Sorted({"AB/", "CD/", "ＣＤ/"}));
}

TEST(OddFileSystemTest, OverlayThatRefusesARenameIsReportedNotCopied) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  TempFolder top;
  MakeTree(top.path(), {"lower/ＡＢ/file", "upper/", "work/", "merged/"});
  std::string t = U8(top.path());
  std::string options =
      "lowerdir=" + t + "/lower,upperdir=" + t + "/upper,workdir=" + t + "/work,redirect_dir=off";
  if (mount("overlay", (t + "/merged").c_str(), "overlay", 0, options.c_str()) != 0) {
    GTEST_SKIP() << "overlayfs is not available here";
  }
  auto result = RunQuennet({top / "merged"});
  umount2((t + "/merged").c_str(), MNT_DETACH);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "0個のフォルダーを変更しました。\n");
  EXPECT_TRUE(AnyLineStartsWith(result.err, RefusedLine(top / "merged/ＡＢ", top / "merged/AB")))
      << result.err;
  EXPECT_EQ(Tree(top / "lower"), Sorted({"ＡＢ/", "ＡＢ/file"}));
  EXPECT_EQ(Tree(top / "upper"), std::vector<std::string>{});
}

// Where every look is a round trip, a preview takes the walk's look at a
// leaf for one of its own: a leaf that stopped being a mount point after the
// walk is still refused by the preview there, and renamed by the run, which
// looks again. On a local disk the preview looks again too, and finds, as
// the run does, another folder than the walk's at the name.
TEST(OddFileSystemTest, APreviewOnAShareJudgesEachLeafByTheWalksLook) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  for (bool on_fuse : {true, false}) {
    SCOPED_TRACE(on_fuse ? "FUSE" : "local");
    TempFolder top;
    MakeTree(top.path(), {"source/ＧＨ/", "mount/", "empty/"});
    std::unique_ptr<BindFs> fuse;
    if (on_fuse) {
      fuse = std::make_unique<BindFs>(U8(top / "source"), U8(top / "mount"));
      if (!fuse->mounted()) GTEST_SKIP() << "bindfs is not installed or FUSE is not available";
    }
    std::u16string tree = on_fuse ? top / "mount" : top / "source";
    auto mounted = std::make_unique<BindMount>(U8(top / "empty"), U8(tree) + "/ＧＨ", false);
    if (!mounted->mounted()) GTEST_SKIP() << "bind mounts are refused here";
    LeafFolderList list = testing::WalkedLeaves(tree);
    ASSERT_EQ(list.size(), 1u);
    ASSERT_TRUE(list[0].look().mount_root);
    auto unmounted_meanwhile = [&](const LeafFolder&) { mounted.reset(); };
    testing::Captured preview =
        testing::CaptureRenames(list, Mode::kPreview, nullptr, unmounted_meanwhile);
    testing::Captured run = testing::CaptureRenames(list, Mode::kRename);
    EXPECT_EQ(preview.tally.refused, 1);
    if (on_fuse) {
      EXPECT_NE(preview.err.find(": Device or resource busy\n"), std::string::npos) << preview.err;
      EXPECT_EQ(run.tally.changed, 1) << run.err;
    } else {
      EXPECT_EQ(preview.err, run.err);
    }
    EXPECT_EQ(Tree(top / "source"), std::vector<std::string>{on_fuse ? "GH/" : "ＧＨ/"});
  }
}

// The number of the lines in `trace` (strace's) that hold each of `parts`
// and none of `not_parts`.
int Calls(const std::string& trace, std::initializer_list<const char*> parts,
          std::initializer_list<const char*> not_parts) {
  std::ifstream lines(trace);
  int count = 0;
  for (std::string line; std::getline(lines, line);) {
    auto in = [&](const char* part) { return line.find(part) != std::string::npos; };
    count += std::all_of(parts.begin(), parts.end(), in) &&
             std::none_of(not_parts.begin(), not_parts.end(), in);
  }
  return count;
}

// A preview on a share asks nothing more of it for each candidate, nor for
// each folder below the given one that holds candidates, whose rights the
// walk read as it listed it: no look at a leaf by its name, no opening of a
// folder by its path, where the run makes both just before its renames.
// A preview on a share takes each folder's rights as the walk read them
// while it had the folder open: a read-only share refuses every rename in
// the preview as in the run.
TEST(OddFileSystemTest, APreviewOnAReadOnlyShareRefusesAsTheRunDoes) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  TempFolder top;
  MakeTree(top.path(), {"source/a/ＡＢ/", "source/a/ＣＤ/", "mount/"});
  BindFs fuse(U8(top / "source"), U8(top / "mount"), "-r");
  if (!fuse.mounted()) GTEST_SKIP() << "bindfs is not installed or FUSE is not available";
  auto result = testing::RunPreviewThenReal(top / "mount");
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "0個のフォルダーを変更しました。\n");
  for (auto [leaf, folded] : {std::pair{"ＡＢ", "AB"}, std::pair{"ＣＤ", "CD"}}) {
    std::string line = RefusedLine(top / (std::string("mount/a/") + leaf),
                                   top / (std::string("mount/a/") + folded)) +
                       "Read-only file system\n";
    EXPECT_NE(result.err.find(line), std::string::npos) << result.err;
  }
  EXPECT_EQ(Tree(top / "source"), Sorted({"a/", "a/ＡＢ/", "a/ＣＤ/"}));
}

TEST(OddFileSystemTest, APreviewOnAShareAsksNothingMoreOfALeafOrAFolderTheWalkListed) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  if (Shell("command -v strace >/dev/null") != 0) GTEST_SKIP() << "strace is not installed";
  TempFolder top;
  MakeTree(top.path(), {"source/a/ＡＢ/", "source/a/ＣＤ/", "source/b/ＥＦ/", "source/b/x/",
                        "source/ＧＨ/", "mount/"});
  BindFs fuse(U8(top / "source"), U8(top / "mount"));
  if (!fuse.mounted()) GTEST_SKIP() << "bindfs is not installed or FUSE is not available";
  // The leak checker of a sanitized build cannot run under a tracer.
  std::string traced =
      "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=statx,openat2 -o '" + U8(top.path());
  std::string quennet = "' '" QUENNET_EXE "' ";
  std::string tree = "'" + U8(top / "mount") + "' >/dev/null 2>&1";
  ASSERT_EQ(Shell(traced + "/preview.txt" + quennet + "-n " + tree), 0);
  ASSERT_EQ(Shell(traced + "/run.txt" + quennet + tree), 0);
  // A look at a leaf: by its name, not through its own descriptor. An
  // opening of a folder for its renames: a path descriptor, below the
  // given folder.
  std::initializer_list<const char*> look = {"statx(", "AT_SYMLINK_NOFOLLOW"};
  std::initializer_list<const char*> opening = {"openat2(", "O_PATH"};
  EXPECT_EQ(Calls(U8(top / "preview.txt"), look, {"\"\""}), 0);
  EXPECT_EQ(Calls(U8(top / "preview.txt"), opening, {"\".\""}), 0);
  EXPECT_GE(Calls(U8(top / "run.txt"), look, {"\"\""}), 4);
  EXPECT_GE(Calls(U8(top / "run.txt"), opening, {"\".\""}), 2);
  EXPECT_EQ(Tree(top / "source"), Sorted({"GH/", "a/", "a/AB/", "a/CD/", "b/", "b/EF/", "b/x/"}));
}

}  // namespace
}  // namespace quennet
