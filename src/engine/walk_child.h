// Listing one folder of the walk and putting what it shows into the tree.
#ifndef QUENNET_ENGINE_WALK_CHILD_H_
#define QUENNET_ENGINE_WALK_CHILD_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

#include "fs.h"
#include "walk_state.h"

namespace quennet {

// Makes the folder `node`, just listed, the parent of its subfolders.
// Returns how many there are to walk.
std::size_t AddChildren(Walk& walk, WalkNode& node, const FolderListing& listing);

// What a listing leaves for its worker to do once its child is published.
struct Listed {
  WalkNode* new_parent = nullptr;  // to queue the subfolders of
  WalkNode* to_gather = nullptr;   // claimed: its subtree is all listed
};

// What a subfolder's own listing shows it to be, and for a problem, why.
struct Classified {
  Child::State state = Child::State::kLeaf;  // kLeaf, kParent or kProblem
  std::error_code problem;
};

// What a subfolder is, from what ListFolder gave for it and the id its
// parent's listing gave (0: none); asks `is_ancestor` of a known id only.
Classified ClassifyListed(ListResult result, const std::error_code& error, bool has_subfolders,
                          const FolderId& id, std::uint64_t parent_listed_id,
                          const std::function<bool(const FolderId&)>& is_ancestor);

// Takes the subfolders the walk passes over out of `listing`.
void DropIgnored(const Walk& walk, FolderListing& listing);

// Lists the subfolder `item` stands for and records what it is. `listing`,
// `relative` and `folded` are the worker's own buffers.
Listed ListChild(Walk& walk, const Pending& item, FolderListing& listing, std::u16string& relative,
                 std::u16string& folded);

}  // namespace quennet

#endif  // QUENNET_ENGINE_WALK_CHILD_H_
