// Random trees, checked against a model of the tool written here from scratch:
// the exact standard output, the status, one error line per refused rename,
// and the whole tree afterwards. Each tree comes from a seed; a failure names
// the seed and keeps the tree. QUENNET_SEED=N replays one seed.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "rename.h"
#include "test_util.h"

namespace quennet {
namespace {

using testing::Lines;
using testing::TempFolder;
using testing::Tree;
using testing::U8;

// Pieces that names are made of: full-width and kept characters, kana and
// kanji, the ideographic space, full stops, and bytes that are not UTF-8.
// A random number below `n`.
unsigned Below(std::mt19937& random, unsigned n) { return static_cast<unsigned>(random() % n); }

const char* const kPieces[] = {
    "Ａ", "Ｂ", "ａ",           "１", "A",  "B",  "1",    "（",       "）", "株",
    "か", "旅", "\xE3\x80\x80", "．", "＂", "～", "\xFF", "\xE3\x81", "x",  "＼"};

std::string RandomName(std::mt19937& random) {
  switch (Below(random, 8)) {
    case 0:
      return "．";
    case 1:
      return "．．";
    default: {
      std::string name;
      for (unsigned n = 1 + Below(random, 3); n > 0; --n) {
        name += kPieces[Below(random, std::size(kPieces))];
      }
      return name;
    }
  }
}

// The folding rule on UTF-8 bytes: a full-width form is EF BC 81..EF BD 9D,
// the ideographic space E3 80 80.
std::string FoldBytes(const std::string& name) {
  static const std::set<std::string> kKept = {"％", "＆", "（", "）", "＊", "／", "：",
                                              "＜", "＞", "？", "＼", "｛", "｜", "｝"};
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    std::string three = name.substr(i, 3);
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(three[k]); };
    if (three == "\xE3\x80\x80") {
      out += ' ';
    } else if (three.size() == 3 && b(0) == 0xEF && !kKept.count(three) &&
               ((b(1) == 0xBC && b(2) >= 0x81 && b(2) <= 0xBF) ||
                (b(1) == 0xBD && b(2) >= 0x80 && b(2) <= 0x9D))) {
      out += static_cast<char>(b(1) == 0xBC ? b(2) - 0x81 + '!' : b(2) - 0x80 + '`');
    } else {
      out += name[i++];
      continue;
    }
    i += 3;
  }
  return out;
}

// How a UTF-8 locale shows `bytes`: each byte that starts no valid
// character as "?", as glibc's own decoder sees it; with `ascii`, how an
// ASCII locale does, where every other character is a "?" too.
std::string ShowBytes(const std::string& bytes, bool ascii = false) {
  locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", nullptr);
  locale_t old = uselocale(utf8);
  std::string out;
  std::mbstate_t state{};
  for (std::size_t i = 0; i < bytes.size();) {
    wchar_t c;
    std::size_t n = std::mbrtowc(&c, bytes.data() + i, bytes.size() - i, &state);
    if (n == 0 || n > bytes.size() - i) {
      out += '?';
      state = std::mbstate_t();
      n = 1;
    } else if (ascii && n > 1) {
      out += '?';
    } else {
      out.append(bytes, i, n);
    }
    i += n;
  }
  uselocale(old);
  freelocale(utf8);
  return out;
}

struct Entry {
  enum Kind { kFolder, kFile, kLink } kind;
  bool leads_to_folder = false;  // for links
};

// The tree as the model knows it: each folder's entries by name.
using Model = std::map<std::string, std::map<std::string, Entry>>;

// The shape of a random tree: how deep it goes, and how many entries a folder
// below the top may have at most.
struct Shape {
  int depth = 3;
  unsigned entries = 3;
};

void MakeRandomTree(std::mt19937& random, const std::string& path, int depth, Model& model,
                    Shape shape = Shape()) {
  model[path];
  unsigned count = depth == 0 ? 3 + Below(random, 3) : Below(random, shape.entries + 1);
  for (unsigned i = 0; i < count; ++i) {
    std::string name = RandomName(random);
    // Now and then a sibling already has the folded name.
    if (Below(random, 5) == 0 && FoldBytes(name) != name) name = FoldBytes(name);
    if (name == "." || name == ".." || model[path].count(name)) continue;
    std::string child = path + "/" + name;
    unsigned kind = Below(random, 10);
    if (kind < 6 && depth < shape.depth) {
      ASSERT_EQ(mkdir(child.c_str(), 0755), 0) << child;
      model[path][name] = {Entry::kFolder};
      MakeRandomTree(random, child, depth + 1, model, shape);
    } else if (kind < 8) {
      std::ofstream(child) << "x";
      model[path][name] = {Entry::kFile};
    } else {
      // To the parent (a loop if followed), to nothing, or to a file.
      const char* targets[] = {"..", "nowhere", "/etc/hostname", "."};
      const char* target = targets[Below(random, 4)];
      ASSERT_EQ(symlink(target, child.c_str()), 0) << child;
      struct stat st;
      bool folder = stat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      model[path][name] = {Entry::kLink, folder};
    }
  }
}

struct Rename {
  std::string parent;
  std::string from;
  std::string to;
};

struct Expected {
  std::vector<std::string> out;
  std::vector<std::string> refused;  // "old new" of each refused rename
  std::vector<Rename> renames;
};

// The run as the model sees it: leaves in depth-first order of the system's
// listings, then each renamed unless its folded name is "." or "..", newly
// begins with ".", or is taken.
void Walk(const std::string& path, bool top, Model& model, std::vector<std::string>& leaves) {
  std::vector<std::string> order;
  DIR* dir = opendir(path.c_str());
  ASSERT_NE(dir, nullptr) << path;
  while (dirent* d = readdir(dir)) {
    std::string name = d->d_name;
    if (name != "." && name != "..") order.push_back(name);
  }
  closedir(dir);
  bool has_subfolder = false;
  for (const std::string& name : order) {
    const Entry& e = model[path][name];
    has_subfolder = has_subfolder || e.kind == Entry::kFolder || e.leads_to_folder;
  }
  if (!has_subfolder && !top) leaves.push_back(path);
  for (const std::string& name : order) {
    if (model[path][name].kind == Entry::kFolder) Walk(path + "/" + name, false, model, leaves);
  }
}

Expected RunModel(const std::string& top, Model& model) {
  std::vector<std::string> leaves;
  Walk(top, true, model, leaves);
  // The leaves to rename, in the walk's order: the lines come in it, and
  // the renames of one folder go in it too.
  std::vector<std::string> candidates;
  for (const std::string& leaf : leaves) {
    std::string name = leaf.substr(leaf.rfind('/') + 1);
    if (FoldBytes(name) != name) candidates.push_back(leaf);
  }
  Expected expected;
  int changed = 0;
  for (const std::string& leaf : candidates) {
    std::size_t cut = leaf.rfind('/');
    std::string parent = leaf.substr(0, cut), name = leaf.substr(cut + 1);
    std::string folded = FoldBytes(name);
    std::string line = ShowBytes(leaf) + " " + ShowBytes(parent + "/" + folded);
    bool newly_hidden = folded[0] == '.' && name[0] != '.';
    if (folded == "." || folded == ".." || newly_hidden || model[parent].count(folded)) {
      expected.refused.push_back(line);
      continue;
    }
    model[parent][folded] = model[parent][name];
    model[parent].erase(name);
    model[parent + "/" + folded] = std::move(model[leaf]);
    model.erase(leaf);
    expected.out.push_back(line);
    expected.renames.push_back({parent, name, folded});
    ++changed;
  }
  expected.out.push_back(std::to_string(changed) + "個のフォルダーを変更しました。");
  return expected;
}

std::vector<std::string> ModelTree(const std::string& top, const Model& model) {
  std::vector<std::string> entries;
  for (const auto& [folder, names] : model) {
    for (const auto& [name, entry] : names) {
      std::string path = folder + "/" + name;
      std::string relative = path.substr(top.size() + 1);
      entries.push_back(relative + (entry.kind == Entry::kFolder ? "/"
                                    : entry.kind == Entry::kLink ? "@"
                                                                 : ""));
    }
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The tree of `seed` in `folder`/t, whose path it returns.
std::string MakeSeededTree(const TempFolder& folder, unsigned seed, Model& model,
                           Shape shape = Shape()) {
  std::string top = U8(folder.path()) + "/t";
  EXPECT_EQ(mkdir(top.c_str(), 0755), 0);
  std::mt19937 random(seed);
  MakeRandomTree(random, top, 0, model, shape);
  return top;
}

// Seeds 1 to 60, or the one that QUENNET_SEED names.
std::vector<unsigned> Seeds() {
  if (const char* replay = std::getenv("QUENNET_SEED")) {
    return {static_cast<unsigned>(std::strtoul(replay, nullptr, 10))};
  }
  std::vector<unsigned> seeds;
  for (unsigned seed = 1; seed <= 60; ++seed) seeds.push_back(seed);
  return seeds;
}

std::string Replay(unsigned seed) {
  return "seed " + std::to_string(seed) + " (QUENNET_SEED=" + std::to_string(seed) + " replays it)";
}

TEST(RandomTreeTest, ToolMatchesTheModel) {
  for (unsigned seed : Seeds()) {
    SCOPED_TRACE(Replay(seed));
    TempFolder folder;
    Model model;
    std::string top = MakeSeededTree(folder, seed, model);
    if (::testing::Test::HasFatalFailure()) return;

    Expected expected = RunModel(top, model);
    auto result = testing::RunPreviewThenReal(folder / "t");
    EXPECT_EQ(result.status, expected.refused.empty() ? 0 : 2);
    EXPECT_EQ(Lines(result.out), expected.out);
    std::vector<std::string> errors = Lines(result.err);
    EXPECT_EQ(errors.size(), expected.refused.size() + !expected.refused.empty()) << result.err;
    for (const std::string& line : expected.refused) {
      EXPECT_NE(result.err.find(line + ": "), std::string::npos) << line << "\n" << result.err;
    }
    EXPECT_EQ(Tree(folder / "t"), ModelTree(top, model));
    if (::testing::Test::HasFailure()) return;  // keeps this tree
  }
}

// How many folders a record's line that renamed to `to` in `parent` may
// stand for, the tree being `after` (the model once the run is done): the
// entries that print as `to` in every folder whose path prints as `parent`
// does, each "?" any folder (no link) that prints so.
int FoldersItFits(const std::string& top, const std::string& parent, const std::string& to,
                  const Model& after, bool ascii) {
  std::vector<std::string> paths = {top};
  for (std::size_t at = top.size() + 1; at <= parent.size();) {
    std::size_t end = std::min(parent.find('/', at), parent.size());
    std::string part = parent.substr(at, end - at);
    std::string shown = ShowBytes(part, ascii);
    std::vector<std::string> next;
    for (const std::string& path : paths) {
      auto folder = after.find(path);
      if (folder == after.end()) continue;
      for (const auto& [name, entry] : folder->second) {
        bool alike =
            shown.find('?') == std::string::npos ? name == part : ShowBytes(name, ascii) == shown;
        if (entry.kind == Entry::kFolder && alike) next.push_back(path + "/" + name);
      }
    }
    if (next.empty()) return 0;
    paths = std::move(next);
    at = end + 1;
  }
  std::string shown = ShowBytes(to, ascii);
  int hits = 0;
  for (const std::string& path : paths) {
    for (const auto& [name, entry] : after.at(path)) {
      bool folder_like = entry.kind == Entry::kFolder || entry.leads_to_folder;
      bool alike =
          shown.find('?') == std::string::npos ? name == to : ShowBytes(name, ascii) == shown;
      hits += folder_like && alike;
    }
  }
  return hits;
}

// Every model tree renamed, its record kept with standard error in it as
// 2>&1 keeps it, and undone: the tree is as before, byte for byte, but for
// the folders whose path prints like another's, which the undo refuses. In an
// ASCII locale, where every other character prints as "?", too.
TEST(RandomTreeTest, UndoTakesEveryRunBack) {
  for (unsigned seed : Seeds()) {
    for (bool ascii : {false, true}) {
      SCOPED_TRACE(Replay(seed) + (ascii ? " in the C locale" : ""));
      testing::RunOptions options;
      if (ascii) options.environment = {"LC_ALL=C"};
      TempFolder folder;
      Model model;
      std::string top = MakeSeededTree(folder, seed, model);
      if (::testing::Test::HasFatalFailure()) return;
      std::vector<std::string> before = Tree(folder / "t");
      Expected expected = RunModel(top, model);
      auto run = testing::RunQuennet({folder / "t"}, options);
      testing::WriteFile(folder / "record", run.err + run.out);

      // What the undo leaves renamed: the new paths relative to the tree.
      std::vector<std::string> kept = before;
      // RunModel left the model as the run leaves the tree. A line tells its
      // folder where it fits one, or where as many lines alike fit as many.
      std::map<std::string, int> alike;
      auto line_of = [&](const Rename& r) {
        return ShowBytes(r.parent + "/" + r.from, ascii) + " " +
               ShowBytes(r.parent + "/" + r.to, ascii);
      };
      for (const Rename& r : expected.renames) ++alike[line_of(r)];
      std::size_t refused = 0;
      for (const Rename& r : expected.renames) {
        int fits = FoldersItFits(top, r.parent, r.to, model, ascii);
        if (fits == 1 || (fits > 1 && fits == alike[line_of(r)])) continue;
        ++refused;
        std::string from = (r.parent + "/" + r.from).substr(top.size() + 1) + "/";
        std::string to = (r.parent + "/" + r.to).substr(top.size() + 1) + "/";
        for (std::string& entry : kept) {
          if (entry.rfind(from, 0) == 0) entry = to + entry.substr(from.size());
        }
      }
      std::sort(kept.begin(), kept.end());

      auto undo = testing::UndoPreviewThenReal(folder / "record", folder / "t", options);
      EXPECT_EQ(undo.status, refused ? 2 : 0) << undo.err;
      EXPECT_EQ(Lines(undo.out).size(), expected.renames.size() - refused + 1);
      EXPECT_EQ(Lines(undo.err).size(), refused) << undo.err;
      EXPECT_EQ(Tree(folder / "t"), kept);
      if (::testing::Test::HasFailure()) return;  // keeps this tree
    }
  }
}

// Larger trees, walked and renamed on every processor and on one: the
// output is the same byte for byte, and the model's.
TEST(RandomTreeTest, EveryThreadCountGivesTheSameOutput) {
  for (unsigned seed : {1001u, 1002u, 1004u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TempFolder folder;
    Model model;
    std::string top = MakeSeededTree(folder, seed, model, Shape{8, 10});
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_GT(model.size(), 300u);

    testing::RunOptions one;
    one.processors = 1;
    auto alone = testing::RunQuennet({u"-n", folder / "t"}, one);
    auto all = testing::RunQuennet({u"-n", folder / "t"});
    EXPECT_EQ(alone.status, all.status);
    EXPECT_EQ(alone.out, all.out);
    EXPECT_EQ(alone.err, all.err);

    Expected expected = RunModel(top, model);
    auto result = testing::RunPreviewThenReal(folder / "t");
    EXPECT_EQ(Lines(result.out), expected.out);
    EXPECT_EQ(Lines(result.err).size(), expected.refused.size() + !expected.refused.empty())
        << result.err;
    EXPECT_EQ(Tree(folder / "t"), ModelTree(top, model));
    if (::testing::Test::HasFailure()) return;  // keeps this tree
  }
}

}  // namespace
}  // namespace quennet
