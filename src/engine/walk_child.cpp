// One folder of the walk listed, and what it is: a leaf, a parent of
// more folders to list, or a problem.
#include "walk_child.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "fold.h"
#include "refusal.h"

namespace quennet {

void DropIgnored(const Walk& walk, FolderListing& listing) {
  if (walk.ignored.empty()) return;
  auto& subfolders = listing.subfolders;
  auto ignored = [&](const Subfolder& subfolder) {
    std::u16string_view name = listing.Name(subfolder);
    for (const std::u16string& passed_over : walk.ignored) {
      if (name == passed_over) return true;
    }
    return false;
  };
  subfolders.erase(std::remove_if(subfolders.begin(), subfolders.end(), ignored), subfolders.end());
}

namespace {

// Marks each child whose name the fold changes a candidate, with whether
// its new name is among the names the folder's listing gave: its
// subfolders', its links' and its other entries'. No new name may be one
// the walk passes over, so those need not count. Where the folder compares
// names code unit by code unit, that is the answer its own lookup would
// give, with no round trip for each leaf.
void MarkCandidates(WalkNode& node, const FolderListing& listing) {
  std::u16string folds(node.names);
  // The candidates' new names, sorted, each with its child.
  std::vector<std::pair<std::u16string_view, Child*>> wanted;
  for (std::size_t i = 0; i < node.child_count; ++i) {
    Child& child = node.children[i];
    char16_t* name = folds.data() + child.name_offset;
    bool changed = false;
    for (std::uint32_t at = 0; at < child.name_length; ++at) {
      char16_t folded = FoldChar(name[at]);
      changed = changed || folded != name[at];
      name[at] = folded;
    }
    child.candidate = changed;
    if (changed) wanted.emplace_back(std::u16string_view(name, child.name_length), &child);
  }
  if (wanted.empty()) return;
  std::sort(wanted.begin(), wanted.end());
  auto mark = [&wanted](std::u16string_view name) {
    auto at =
        std::lower_bound(wanted.begin(), wanted.end(), name,
                         [](const auto& one, std::u16string_view key) { return one.first < key; });
    for (; at != wanted.end() && at->first == name; ++at) at->second->new_name_taken = true;
  };
  for (const Subfolder& subfolder : listing.subfolders) mark(listing.Name(subfolder));
  std::u16string_view others(listing.others);
  for (std::size_t begin = 0; begin < others.size();) {
    std::size_t end = others.find(u'\0', begin);
    mark(others.substr(begin, end - begin));
    begin = end + 1;
  }
}

}  // namespace

std::size_t AddChildren(Walk& walk, WalkNode& node, const FolderListing& listing) {
  walk.total.fetch_add(listing.subfolders.size(), std::memory_order_relaxed);
  std::size_t count = 0;
  for (const Subfolder& subfolder : listing.subfolders) count += !subfolder.is_link;
  if (count == 0) {
    node.base.reset();
    return 0;
  }
  node.children.reset(new Child[count]);
  node.child_count = count;
  std::size_t i = 0;
  for (const Subfolder& subfolder : listing.subfolders) {
    if (subfolder.is_link) continue;
    Child& child = node.children[i++];
    child.id = subfolder.id;
    child.name_offset = static_cast<std::uint32_t>(subfolder.name_offset);
    child.name_length = static_cast<std::uint32_t>(subfolder.name_length);
  }
  // An exact copy: the worker's own buffer stays with it for the next listing.
  node.names.assign(listing.names);
  MarkCandidates(node, listing);
  node.unlisted.store(count, std::memory_order_relaxed);
  node.open.store(count, std::memory_order_relaxed);
  return count;
}

namespace {

// Sets `relative` to the path of `name` in `parent` from the parent's base,
// which is the parent or an ancestor. The given folder is always kept open,
// so every folder has a base.
void PathFromBase(const WalkNode& parent, std::u16string_view name, std::u16string& relative) {
  relative.clear();
  if (parent.base_length < parent.path.size()) {
    AppendJoined(relative, After(parent.path, parent.base_length), name);
  } else {
    relative = name;
  }
}

// Whether a subfolder of the folder just listed has a name the fold
// changes: then it may be a leaf to rename, and its parent's own id is what
// tells at the rename that the folder there is still this one.
bool HoldsCandidate(const FolderListing& listing) {
  thread_local std::u16string folded;
  for (const Subfolder& subfolder : listing.subfolders) {
    if (subfolder.is_link) continue;
    folded.assign(listing.Name(subfolder));
    if (FoldToHalfWidth(folded.data())) return true;
  }
  return false;
}

// Lists `child` of `parent` at `relative` into `listing`, less the
// subfolders the walk passes over.
ListResult ListOne(Walk& walk, const WalkNode& parent, const Child& child,
                   const std::u16string& relative, FolderListing& listing, std::error_code& error) {
  // Should it be a leaf, only one whose name changes is renamed: its id is
  // what tells at the rename that the folder there is still this one.
  bool candidate = child.candidate;
  std::size_t depth = parent.depth + 1;
  Identify identify;
  identify.always = candidate;
  identify.own_id_needed = HoldsCandidate;
  if (walk.read_rights) identify.rights_needed = HoldsCandidate;
  if (child.id != 0 && parent.folder->id.known) {
    identify.listed = {parent.folder->id.device, child.id, true};
  }
  ListResult result =
      ListFolder(parent.base, relative, depth < walk.kept_levels ? Keep::kOpen : Keep::kClose,
                 identify, listing, error);
  walk.listed.fetch_add(1, std::memory_order_relaxed);
  if (result == ListResult::kListed) DropIgnored(walk, listing);
  return result;
}

// Fills `child` in as `classified` says, with a node of its own for a
// problem or a parent; returns the state to publish.
Child::State PutInTree(Walk& walk, WalkNode& parent, Child& child, std::u16string_view name,
                       const FolderListing& listing, const Classified& classified) {
  std::size_t depth = parent.depth + 1;
  if (classified.state == Child::State::kProblem) {
    child.node.reset(new WalkNode{&parent, depth});
    child.node->problem = classified.problem;
    return Child::State::kProblem;
  }
  if (classified.state == Child::State::kLeaf) {
    walk.leaves.fetch_add(1, std::memory_order_relaxed);
    // Rare, so the why takes a node of its own rather than room in every child.
    if (classified.problem) {
      child.node.reset(new WalkNode{&parent, depth});
      child.node->problem = classified.problem;
    }
    if (listing.own_id) {
      child.id = listing.id.inode;
      child.device = listing.id.device;
      child.id_known = true;
      child.look = listing.look;
    } else if (child.id != 0 && ListingGivesOwnIds()) {
      // A folder that may not be opened, known by its parent's listing.
      child.device = parent.folder->id.device;
      child.id_known = true;
    }
    return Child::State::kLeaf;
  }
  std::unique_ptr<WalkNode> node(new WalkNode{&parent, depth});
  node->path = Joined(parent.path, name);
  node->base = listing.handle ? listing.handle : parent.base;
  node->base_length = listing.handle ? node->path.size() : parent.base_length;
  auto folder =
      std::make_shared<ParentFolder>(parent.folder, std::u16string(name), walk.top, listing.id);
  if (listing.rights.read) folder->rights = std::make_unique<const FolderRights>(listing.rights);
  node->folder = std::move(folder);
  node->own_id = listing.own_id;
  // A folder whose subfolders are all links adds nothing and is not kept.
  if (AddChildren(walk, *node, listing) == 0) return Child::State::kEmpty;
  child.node = std::move(node);
  return Child::State::kParent;
}

// Counts `child` off its parent's shares and publishes it in `state`; says
// what its worker is to do next.
Listed Publish(WalkNode& parent, Child& child, Child::State state) {
  // The last subfolder listed lets its parent's open folder go.
  if (parent.unlisted.fetch_sub(1, std::memory_order_acq_rel) == 1) parent.base.reset();
  // A new parent is still open below; anything else closes its share of
  // the parent now.
  bool gather = state != Child::State::kParent &&
                parent.open.fetch_sub(1, std::memory_order_acq_rel) == 1 && ClaimToGather(parent);
  WalkNode* added = child.node.get();
  child.state.store(state, std::memory_order_release);
  // Its subfolders still to list keep the new parent alive from here on.
  Listed listed;
  if (state == Child::State::kParent) listed.new_parent = added;
  if (gather) listed.to_gather = &parent;
  return listed;
}

}  // namespace

Listed ListChild(Walk& walk, const Pending& item, FolderListing& listing,
                 std::u16string& relative) {
  WalkNode& parent = *item.parent;
  Child& child = parent.children[item.index];
  std::u16string_view name = NameOf(parent, child);
  PathFromBase(parent, name, relative);
  std::error_code error;
  ListResult result = ListOne(walk, parent, child, relative, listing, error);
  // Only across a mount can a folder be its own ancestor. An ancestor known
  // by its parent's listing alone is looked at now, as a mount's root is
  // rare, and the id a listing gives is not always the folder's own.
  bool other_mount = listing.other_mount;
  auto is_ancestor = [&parent, other_mount](const FolderId& id) {
    for (const WalkNode* above = &parent; above; above = above->parent) {
      if (above->own_id) {
        if (above->folder->id == id) return true;
        continue;
      }
      if (!other_mount) continue;
      Found found;
      std::error_code ignored;
      if (OpenParent(*above->folder, found, ignored) && found.id == id) return true;
    }
    return false;
  };
  FolderId own = listing.own_id ? listing.id : FolderId();
  Classified classified = ClassifyListed(result, error, !listing.subfolders.empty(), own,
                                         ListingGivesOwnIds() ? child.id : 0, is_ancestor);
  return Publish(parent, child, PutInTree(walk, parent, child, name, listing, classified));
}

}  // namespace quennet
