// The helpers every test shares: temporary folders, trees, and runs of the tool.
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <fstream>
#include <random>

#include "console.h"
#include "messages.h"
#include "utf8.h"

namespace fs = std::filesystem;

namespace quennet::testing {

namespace {

// The texts in-process tests make are chosen as a run chooses them.
const bool audience_told = (SetAudience({UserReadsJapanese, CanShow, SystemErrorText}), true);

}  // namespace

std::u16string U16(std::string_view text) { return DecodeName(text); }
std::string U8(std::u16string_view text) { return EncodeName(text); }

std::u16string Join(const std::u16string& base, std::string_view relative) {
  std::u16string path = base;
  for (char16_t c : U16(relative)) {
    if (c == u'/') {
      path += kSep;
    } else {
      path += c;
    }
  }
  return path;
}

TempFolder::TempFolder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("quennet-") + (info ? info->name() : "test");
  std::replace(name.begin(), name.end(), '/', '_');
  std::random_device random;
  fs::path base = fs::temp_directory_path();
  for (;;) {
    fs::path candidate = base / (name + "-" + std::to_string(random() % 1000000));
    if (fs::create_directory(candidate)) {
      // A full path, so that printed paths compare with a known prefix.
      path_ = FromNative(fs::canonical(candidate));
      return;
    }
  }
}

TempFolder::~TempFolder() {
  if (::testing::Test::HasFailure()) {
    std::fprintf(stderr, "kept the test's folder: %s\n", U8(path_).c_str());
    return;
  }
  std::error_code ignored;
  fs::remove_all(Native(path_), ignored);
}

std::u16string TempFolder::operator/(std::string_view relative) const {
  return Join(path_, "/" + std::string(relative));
}

void MakeTree(const std::u16string& root, const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) {
    bool folder = !entry.empty() && entry.back() == '/';
    fs::path path = Native(Join(root, "/" + entry.substr(0, entry.size() - folder)));
    if (folder) {
      fs::create_directories(path);
    } else {
      fs::create_directories(path.parent_path());
      std::ofstream(path) << "x";
    }
  }
}

std::vector<std::string> Tree(const std::u16string& root) {
  std::vector<std::string> entries;
  fs::path base = Native(root);
  for (auto it =
           fs::recursive_directory_iterator(base, fs::directory_options::skip_permission_denied);
       it != fs::recursive_directory_iterator(); ++it) {
    std::u16string relative = FromNative(it->path().lexically_relative(base));
    std::replace(relative.begin(), relative.end(), kSep, u'/');
    std::string entry = U8(relative);
    if (it->is_symlink()) {
      entry += "@";
    } else if (it->is_directory()) {
      entry += "/";
    }
    entries.push_back(entry);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

LeafFolderList WalkedLeaves(const std::u16string& folder) {
  LeafFolderList list;
  std::vector<WalkProblem> problems;
  CollectLeafFolders(list, folder, problems);
  EXPECT_TRUE(problems.empty()) << U8(problems.front().path);
  return list;
}

Captured CaptureRenames(const LeafFolderList& list, Mode mode, WorkerPool* pool,
                        const BeforeRename& before_rename, const RenameOptions& options) {
  // The child's default on POSIX; on Windows the user's, as the child's is.
  std::string locale = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, kSep == u'/' ? "C.UTF-8" : "");
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  Captured captured;
  captured.tally = RenameLeaves(list, mode, nullptr, pool, before_rename, options);
  captured.out = ::testing::internal::GetCapturedStdout();
  captured.err = ::testing::internal::GetCapturedStderr();
  std::setlocale(LC_ALL, locale.c_str());
  return captured;
}

const std::u16string_view kUsageJapanese =
    u"使用方法\n"
    u"\tquennet [-n | --dry-run] [--windows-names] [--ignore 名前]... [--record ファイル] [--] "
    u"フォルダー名...\n"
    u"\tquennet [-n | --dry-run] [--record ファイル] --undo 記録\n"
    u"\tquennet [-n | --dry-run] [--record ファイル] --undo-kept 番号\n"
    u"\tquennet --kept | -h | --help | --version\n";
const std::u16string_view kUsageEnglish =
    u"Usage:\n"
    u"\tquennet [-n | --dry-run] [--windows-names] [--ignore name]... [--record file] [--] "
    u"folder...\n"
    u"\tquennet [-n | --dry-run] [--record file] --undo record\n"
    u"\tquennet [-n | --dry-run] [--record file] --undo-kept number\n"
    u"\tquennet --kept | -h | --help | --version\n";

std::string RefusedCountLine(long long count, bool in_record, bool undo) {
  std::u16string number = U16(std::to_string(count));
  std::u16string japanese = (undo ? u"元に戻せなかったフォルダー: " : u"変更を断ったフォルダー: ") +
                            number +
                            (in_record ? u" (上の行と記録にあります)" : u" (上の行にあります)");
  std::u16string english =
      (undo ? u"folders not restored: " : u"folders refused: ") + number +
      (in_record ? u" (each is listed above and in the record)" : u" (each is listed above)");
  return ShownText(japanese, english) + Shown(u"\n");
}

std::string WithoutKeptRecordLine(const std::string& err, std::string* kept) {
  std::string start = ShownText(u"記録を残しました: ", u"record kept in ");
  std::size_t last = err.rfind(start);
  if (last == std::string::npos || (last > 0 && err[last - 1] != '\n')) return err;
  std::string line = err.substr(last + start.size());
  if (kept) *kept = line.substr(0, line.find(" ("));
  return err.substr(0, last);
}

std::string ShownText(std::u16string_view japanese, std::u16string_view english) {
  std::string shown = Shown(japanese);
  bool all = std::count(shown.begin(), shown.end(), '?') ==
             std::count(japanese.begin(), japanese.end(), u'?');
  return all ? shown : Shown(english);
}

namespace {

// The preview's run, then the real one, of `arguments` after "-n": the
// preview leaves the tree alone and says what the real one does, ending
// with its own closing line.
RunResult PreviewThenReal(const std::vector<std::u16string>& arguments,
                          const std::u16string& folder, const RunOptions& options,
                          const std::string& japanese_closing, const std::string& english_closing) {
  std::vector<std::string> before = Tree(folder);
  std::vector<std::u16string> preview_arguments = {u"-n"};
  preview_arguments.insert(preview_arguments.end(), arguments.begin(), arguments.end());
  RunResult preview = RunQuennet(preview_arguments, options);
  EXPECT_EQ(Tree(folder), before) << "the preview changed the tree";
  RunResult real = RunQuennet(arguments, options);
  EXPECT_EQ(preview.status, real.status);
  EXPECT_EQ(preview.err, real.err);
  std::vector<std::string> said = Lines(preview.out);
  std::vector<std::string> done = Lines(real.out);
  EXPECT_FALSE(said.empty());
  EXPECT_FALSE(done.empty());
  if (said.empty() || done.empty()) return real;
  std::string count = std::to_string(said.size() - 1);
  // Its own closing line, in whatever the run's locale is; exact in the
  // test's own.
  EXPECT_EQ(said.back().rfind(count, 0), 0u) << said.back();
  EXPECT_NE(said.back(), done.back());
  if (options.environment == RunOptions().environment) {
    EXPECT_EQ(said.back(), ShownText(U16(count + japanese_closing), U16(count + english_closing)));
  }
  said.pop_back();
  done.pop_back();
  EXPECT_EQ(said, done);
  return real;
}

}  // namespace

RunResult RunPreviewThenReal(const std::u16string& folder, const RunOptions& options) {
  return PreviewThenReal({folder}, folder, options, "個のフォルダーを変更します。",
                         " folder(s) would be changed.");
}

RunResult UndoPreviewThenReal(const std::u16string& record, const std::u16string& folder,
                              const RunOptions& options) {
  return PreviewThenReal({u"--undo", record}, folder, options, "個のフォルダーを元に戻します。",
                         " folder(s) would be restored.");
}

void WriteFile(const std::u16string& path, const std::string& bytes) {
  std::ofstream(Native(path), std::ios::binary) << bytes;
}

std::string ReadBytes(const std::u16string& path) {
  std::ifstream in(Native(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

}  // namespace quennet::testing
