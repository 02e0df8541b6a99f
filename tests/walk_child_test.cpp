// What a subfolder's own listing makes it: a leaf, a parent, or a problem.
// The walk's tests see it only where a tree can be made to show it; here
// every answer of the listing is tried, ids and loops too.
#include "walk_child.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "refusal.h"

namespace quennet {
namespace {

TEST(ClassifyListedTest, EachListingSaysWhatTheSubfolderIs) {
  const FolderId unknown;
  const FolderId own{1, 20, true};
  const FolderId other_device{2, 20, true};
  const FolderId above{1, 10, true};
  const std::error_code io_error = std::make_error_code(std::errc::io_error);
  const Classified leaf{Child::State::kLeaf, {}};
  // A leaf still, but one whose listing was refused, and why.
  const Classified unread_leaf{Child::State::kLeaf, io_error};
  const Classified parent{Child::State::kParent, {}};
  const Classified failed{Child::State::kProblem, io_error};
  const Classified replaced{Child::State::kProblem, MakeError(Refusal::kReplaced)};
  const Classified loop{Child::State::kProblem, MakeError(Refusal::kFolderLoop)};
  const ListResult listed = ListResult::kListed;
  struct Case {
    const char* what;
    ListResult result;
    std::error_code error;
    bool has_subfolders;
    FolderId id;
    std::uint64_t parent_listed_id;
    std::vector<FolderId> ancestors;
    Classified expected;
  } cases[] = {
      {"listed without subfolders", listed, {}, false, own, 0, {above}, leaf},
      {"listed with subfolders", listed, {}, true, own, 0, {above}, parent},
      // Gone or unreadable counts as empty, whatever the buffer still holds;
      // only a folder that is there but unread hides part of the tree.
      {"missing", ListResult::kMissing, {}, true, unknown, 20, {above}, leaf},
      {"denied", ListResult::kDenied, io_error, true, own, 30, {own}, unread_leaf},
      {"a file or a link in its place", ListResult::kNotAFolder, {}, true, own, 20, {}, replaced},
      {"failed", ListResult::kFailed, io_error, true, own, 20, {}, failed},
      // The parent's listing and its own must name one folder, where both do.
      {"ids that agree", listed, {}, true, own, 20, {above}, parent},
      {"ids that differ", listed, {}, true, own, 21, {above}, replaced},
      {"no id from the parent", listed, {}, true, own, 0, {}, parent},
      {"no id of its own", listed, {}, true, unknown, 21, {}, parent},
      // A folder that is one of its ancestors is a loop, even where its id
      // differs from the parent's listing too.
      {"its own ancestor", listed, {}, true, own, 20, {above, own}, loop},
      {"a loop and ids that differ", listed, {}, false, own, 21, {own}, loop},
      {"an inode above on another device", listed, {}, true, other_device, 20, {own}, parent},
      {"unknown ids are no loop", listed, {}, false, unknown, 0, {unknown}, leaf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::size_t asked = 0;
    auto is_ancestor = [&](const FolderId& id) {
      ++asked;
      EXPECT_TRUE(id.known);
      return std::find(c.ancestors.begin(), c.ancestors.end(), id) != c.ancestors.end();
    };
    Classified classified =
        ClassifyListed(c.result, c.error, c.has_subfolders, c.id, c.parent_listed_id, is_ancestor);
    EXPECT_EQ(classified.state, c.expected.state);
    EXPECT_EQ(classified.problem, c.expected.problem);
    // Only a folder listed with an id of its own is looked for above.
    EXPECT_EQ(asked, c.result == ListResult::kListed && c.id.known ? 1u : 0u);
  }
}

}  // namespace
}  // namespace quennet
