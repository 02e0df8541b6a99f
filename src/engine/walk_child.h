// Listing one folder of the walk and putting what it shows into the tree.
#ifndef QUENNET_ENGINE_WALK_CHILD_H_
#define QUENNET_ENGINE_WALK_CHILD_H_

#include <cstddef>
#include <string>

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

// Takes the subfolders the walk passes over out of `listing`.
void DropIgnored(const Walk& walk, FolderListing& listing);

// Lists the subfolder `item` stands for and records what it is. `listing`,
// `relative` and `folded` are the worker's own buffers.
Listed ListChild(Walk& walk, const Pending& item, FolderListing& listing, std::u16string& relative,
                 std::u16string& folded);

}  // namespace quennet

#endif  // QUENNET_ENGINE_WALK_CHILD_H_
