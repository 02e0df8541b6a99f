// The walk's tree of listings: gathering finished parts, and reading the
// candidates off in order.
#include "walk_tree.h"

#include <thread>

#include "fold.h"

namespace quennet {

std::u16string_view NameOf(const WalkNode& node, const Child& child) {
  return std::u16string_view(node.names).substr(child.name_offset, child.name_length);
}

namespace {

// A leaf that keeps its name costs nothing once its folder is read.
template <typename List>
void AddIfFolded(List& list, const WalkNode& node, const Child& child) {
  if (!child.candidate) return;
  list.push_back(LeafFolder::Folding(
      node.folder, NameOf(node, child), FolderId{child.device, child.id, child.id_known},
      child.new_name_taken ? LeafFolder::Listed::kTaken : LeafFolder::Listed::kFree, child.look));
}

// Why `child`, a problem or a leaf that could not be listed, was not seen whole.
WalkProblem ProblemOf(const WalkNode& node, const Child& child, Child::State state) {
  return {Joined(node.path, NameOf(node, child)), child.node->problem,
          state == Child::State::kLeaf ? WalkProblem::Outcome::kTakenAsLeaf
                                       : WalkProblem::Outcome::kNotWalked};
}

// Frees the children of `node`, their names and its path: nobody reads them from here on.
void FreeListing(WalkNode& node) {
  node.children.reset();
  node.child_count = 0;
  std::u16string().swap(node.names);
  std::u16string().swap(node.path);
}

}  // namespace

bool ClaimToGather(WalkNode& node) {
  Claim expected = Claim::kNone;
  return node.claim.compare_exchange_strong(expected, Claim::kGathering, std::memory_order_acq_rel);
}

namespace {

// Makes what `node`'s subtree adds to the list and frees the rest of it.
// Its children are all listed, though the last states may still be on
// their way.
void Gather(WalkNode& node) {
  auto published = [&](const Child& child) {
    Child::State state;
    while ((state = child.state.load(std::memory_order_acquire)) == Child::State::kPending) {
      std::this_thread::yield();
    }
    if (state == Child::State::kParent) {
      while (child.node->claim.load(std::memory_order_acquire) != Claim::kGathered) {
        std::this_thread::yield();
      }
    }
    return state;
  };
  std::size_t leaves = 0;
  std::size_t problems = 0;
  for (std::size_t i = 0; i < node.child_count; ++i) {
    const Child& child = node.children[i];
    switch (published(child)) {
      case Child::State::kLeaf:
        leaves += child.candidate;
        problems += child.node != nullptr;
        break;
      case Child::State::kParent:
        leaves += child.node->found.size();
        problems += child.node->found_problems.size();
        break;
      case Child::State::kProblem:
        ++problems;
        break;
      default:
        break;
    }
  }
  node.found.reserve(leaves);
  node.found_problems.reserve(problems);
  for (std::size_t i = 0; i < node.child_count; ++i) {
    Child& child = node.children[i];
    switch (child.state.load(std::memory_order_relaxed)) {
      case Child::State::kLeaf:
        if (child.node) node.found_problems.push_back(ProblemOf(node, child, Child::State::kLeaf));
        AddIfFolded(node.found, node, child);
        break;
      case Child::State::kParent:
        for (LeafFolder& leaf : child.node->found) node.found.push_back(std::move(leaf));
        for (WalkProblem& problem : child.node->found_problems) {
          node.found_problems.push_back(std::move(problem));
        }
        break;
      case Child::State::kProblem:
        node.found_problems.push_back(ProblemOf(node, child, Child::State::kProblem));
        break;
      default:
        break;
    }
  }
  FreeListing(node);
  node.folder.reset();
}

}  // namespace

void GatherUp(WalkNode* node) {
  for (;;) {
    Gather(*node);
    // The given folder is the reader's from the start, so a gathered
    // folder always has a parent.
    WalkNode& parent = *node->parent;
    bool up = parent.open.fetch_sub(1, std::memory_order_acq_rel) == 1 && ClaimToGather(parent);
    node->claim.store(Claim::kGathered, std::memory_order_release);
    if (!up) return;
    node = &parent;
  }
}

void TreeReader::Read(Upto upto) {
  const bool to_end = upto == Upto::kEnd;
  while (!stack.empty()) {
    WalkNode* node = stack.back().first;
    std::size_t next = stack.back().second;
    if (next == node->child_count) {
      FreeListing(*node);
      stack.pop_back();
      continue;
    }
    Child& child = node->children[next];
    Child::State state = child.state.load(std::memory_order_acquire);
    if (state == Child::State::kParent) {
      if (!TakeParent(child)) {
        if (!to_end) return;
        std::this_thread::yield();
      }
      continue;
    }
    if (state == Child::State::kPending && !to_end) return;
    ++stack.back().second;
    switch (state) {
      case Child::State::kLeaf:
        if (child.node) problems.push_back(ProblemOf(*node, child, state));
        AddIfFolded(list, *node, child);
        break;
      case Child::State::kProblem:
        problems.push_back(ProblemOf(*node, child, state));
        break;
      default:
        break;
    }
  }
}

bool TreeReader::TakeParent(Child& child) {
  WalkNode& below = *child.node;
  Claim claim = below.claim.load(std::memory_order_acquire);
  if (claim == Claim::kNone &&
      below.claim.compare_exchange_strong(claim, Claim::kRead, std::memory_order_acq_rel)) {
    ++stack.back().second;
    stack.push_back({&below, 0});
    return true;
  }
  if (claim != Claim::kGathered) return false;
  ++stack.back().second;
  for (LeafFolder& leaf : below.found) list.push_back(std::move(leaf));
  for (WalkProblem& problem : below.found_problems) problems.push_back(std::move(problem));
  child.node.reset();
  return true;
}

}  // namespace quennet
