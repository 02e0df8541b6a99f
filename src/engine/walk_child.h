// Listing one folder of the walk and putting what it shows into the tree.
#ifndef QUENNET_ENGINE_WALK_CHILD_H_
#define QUENNET_ENGINE_WALK_CHILD_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

#include "fs.h"
#include "refusal.h"
#include "walk_state.h"

namespace quennet {

// Makes the folder `node`, just listed, the parent of its subfolders, each
// whose name the fold changes a candidate, with whether its new name was
// there. Returns how many there are to walk.
std::size_t AddChildren(Walk& walk, WalkNode& node, const FolderListing& listing);

// What a listing leaves for its worker to do once its child is published.
struct Listed {
  WalkNode* new_parent = nullptr;  // to queue the subfolders of
  WalkNode* to_gather = nullptr;   // claimed: its subtree is all listed
};

// What a subfolder's own listing shows it to be, and for a problem, or a
// leaf whose listing was refused, why.
struct Classified {
  Child::State state = Child::State::kLeaf;  // kLeaf, kParent or kProblem
  std::error_code problem;
};

// What a subfolder is, from what ListFolder gave for it and the id its
// parent's listing gave (0: none); asks `is_ancestor` of a known id only.
// A template, so that the walk's own test of its ancestors costs no call
// through a pointer for each folder.
template <typename IsAncestor>
Classified ClassifyListed(ListResult result, const std::error_code& error, bool has_subfolders,
                          const FolderId& id, std::uint64_t parent_listed_id,
                          const IsAncestor& is_ancestor) {
  // A folder below the given one that is gone, or may not be read, counts
  // as empty. Its parent's listing showed a folder: a file or a link there
  // has taken its place since.
  bool denied = result == ListResult::kDenied;
  bool empty = result == ListResult::kMissing || denied;
  Classified classified;
  if (result == ListResult::kNotAFolder) {
    classified.problem = MakeError(Refusal::kReplaced);
  } else if (result == ListResult::kFailed) {
    classified.problem = error;
  }
  if (result == ListResult::kListed) {
    // Where the system gives ids, the folder opened must be the one its
    // parent listed; and a folder is never its own ancestor.
    if (parent_listed_id != 0 && id.known && id.inode != parent_listed_id) {
      classified.problem = MakeError(Refusal::kReplaced);
    }
    if (id.known && is_ancestor(id)) classified.problem = MakeError(Refusal::kFolderLoop);
  }
  if (classified.problem) {
    classified.state = Child::State::kProblem;
  } else if (empty || !has_subfolders) {
    classified.state = Child::State::kLeaf;
  } else {
    classified.state = Child::State::kParent;
  }
  // Such a leaf is still renamed, but what it holds was never seen: the
  // walk says so, and the run is no success.
  if (denied) classified.problem = error;
  return classified;
}

// Takes the subfolders the walk passes over out of `listing`.
void DropIgnored(const Walk& walk, FolderListing& listing);

// Lists the subfolder `item` stands for and records what it is. `listing`
// and `relative` are the worker's own buffers.
Listed ListChild(Walk& walk, const Pending& item, FolderListing& listing, std::u16string& relative);

}  // namespace quennet

#endif  // QUENNET_ENGINE_WALK_CHILD_H_
