// The tree of listings that the walk's workers build and the reader reads
// the candidates off, in the order a walk on one thread meets them.
//
// How the tree is shared, without locks:
// - A folder listed with subfolders becomes a WalkNode with one Child per
//   subfolder. The lister fills the node in whole before any of its
//   children is queued; queueing (a mutex) publishes it to other workers.
// - A Child is written only by the worker that lists it, and published by
//   the release store of its `state`, last. Whoever reads a state other
//   than kPending with an acquire load may read the rest of the child, and
//   its node, from then on; the lister touches neither again.
// - `unlisted` and `open` count down with acquire-release. The worker that
//   takes `unlisted` to 0 lets the node's open folder go. The one that
//   takes `open` to 0 (every folder below is listed) may gather the node,
//   if it wins the node's `claim` first.
// - A node's claim decides who owns it: the reader (kRead), which reads it
//   as far as it is listed while the walk goes on, or the worker gathering
//   it (kGathering), which makes what its subtree adds and frees the rest.
//   The gatherer's release store of kGathered publishes that result; a
//   reader that sees kGathered with an acquire load takes it whole. Neither
//   frees a node the other may still read.
#ifndef QUENNET_ENGINE_WALK_TREE_H_
#define QUENNET_ENGINE_WALK_TREE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "leaf.h"

namespace quennet {

struct WalkNode;

// A subfolder as its parent's listing showed it, and what its own listing
// made of it.
struct Child {
  enum class State : unsigned char { kPending, kLeaf, kParent, kProblem, kEmpty };
  // As its parent's listing gave it where it does, then for a leaf as its
  // own listing gave it.
  std::uint64_t id = 0;
  std::uint64_t device = 0;
  std::uint32_t name_offset = 0;  // into its parent's names
  std::uint32_t name_length = 0;
  std::atomic<State> state{State::kPending};  // stored last, with release
  bool id_known = false;
  bool candidate = false;       // a name the fold changes
  bool new_name_taken = false;  // for a candidate: the fold was among its parent's names
  LeafLook look;                // for a leaf: what its own listing's look at it told
  // For a parent or a problem, and for a leaf that could not be listed.
  std::unique_ptr<WalkNode> node;
};

// Who has a folder with subfolders: nobody yet, the reader, or the worker
// gathering it, until it is gathered.
enum class Claim : unsigned char { kNone, kRead, kGathering, kGathered };

// A folder listed with subfolders: the folder they lie in.
struct WalkNode {
  WalkNode* parent = nullptr;  // null for the given folder
  std::size_t depth = 0;       // 0 for the given folder
  std::u16string path{};       // as printed
  SharedParent folder{};
  // Its id was read through its own descriptor, not taken from its
  // parent's listing.
  bool own_id = false;
  // The open folder its subfolders are opened from: itself where it is kept
  // open, else its nearest ancestor that is; closed with the last of them.
  FolderRef base{};
  std::size_t base_length = 0;  // length of that folder's path, a prefix of this one's
  // The names of its subfolders, held in one piece.
  std::u16string names{};
  std::unique_ptr<Child[]> children{};
  std::size_t child_count = 0;
  std::atomic<std::size_t> unlisted{0};  // children not yet listed
  std::atomic<std::size_t> open{0};      // children whose subtree is not yet all listed
  std::atomic<Claim> claim{Claim::kNone};
  std::error_code problem{};  // for a problem instead, or why a leaf could not be listed
  // Once gathered: what its subtree adds, in the order the reader adds it.
  std::vector<LeafFolder> found{};
  std::vector<WalkProblem> found_problems{};
};

std::u16string_view NameOf(const WalkNode& node, const Child& child);

// Takes `node`, whose every folder below is listed, for gathering, unless
// the reader has it. Called before the last child's state is published, so
// that neither the reader nor anyone else can free it meanwhile.
bool ClaimToGather(WalkNode& node);

// Gathers `node`, claimed, and then each folder above it that this was
// the last open child of and that the reader has not taken.
void GatherUp(WalkNode* node);

// Reads the leaves off the tree depth first, each folder's subfolders in
// listing order: the order a walk on one thread meets them, whoever listed
// what. It reads as far as the folders are listed, while the walk goes on,
// and frees each part of the tree once read, so that the tree and the list
// are not both whole at once.
struct TreeReader {
  LeafFolderList& list;
  std::vector<WalkProblem>& problems;
  std::vector<std::pair<WalkNode*, std::size_t>> stack;

  // How far Read goes: while the walk goes on, up to the first folder not
  // yet listed; once it is over, to the end, passing over what a stop left
  // unlisted.
  enum class Upto { kFirstUnlisted, kEnd };
  void Read(Upto upto);

 private:
  // Reads the folder `child` into its own level, or adds what it gathered;
  // false while it is being gathered.
  bool TakeParent(Child& child);
};

}  // namespace quennet

#endif  // QUENNET_ENGINE_WALK_TREE_H_
