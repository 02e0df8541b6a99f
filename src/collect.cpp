#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "memory.h"
#include "platform.h"
#include "pool.h"
#include "quennet.h"
#include "refusal.h"

namespace quennet {

namespace {

// Folders this close to the top stay open while their subfolders are walked,
// so that each of those is opened from its parent rather than looked up along
// the whole path. Deeper folders are opened from the deepest one kept, which
// bounds the number of open folders whatever the depth.
constexpr std::size_t kMostKeptLevels = 24;

// What each worker holds open while it lists a folder: that folder, and two
// more on the way to it where a path is opened a component or a step at a
// time. The given folder is open besides, for the whole run.
constexpr std::size_t kOpenPerWorker = 3;

// How many levels to keep open, the given folder's among them: fewer where
// the folders the process may still open would not suffice for every
// worker's share of `budget`. A worker keeps open at most one folder on each
// level below the given folder, and one more whose last subfolder it lists.
std::size_t KeptLevels(std::size_t budget, std::size_t workers) {
  std::size_t per_worker = budget / workers;
  if (per_worker < kOpenPerWorker + 2) return 1;
  return std::min(per_worker - kOpenPerWorker, kMostKeptLevels);
}

// How many workers the walk may grow to, from `least`, each with its share
// of `budget` at `kept_levels` as KeptLevels counts it: never more than the
// descriptors allow, nor than `most`.
std::size_t MostWorkers(std::size_t budget, std::size_t least, std::size_t most,
                        std::size_t kept_levels) {
  std::size_t fit = std::min(budget / (kOpenPerWorker + kept_levels), ThreadsThatFitMemory());
  return std::clamp<std::size_t>(fit, least, most);
}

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
  // Set last, once the lister is done with the child and its parent: from
  // then on only the reader, or whoever gathers the parent, touches them.
  std::atomic<State> state{State::kPending};
  bool id_known = false;
  bool candidate = false;          // a name the fold changes
  std::unique_ptr<WalkNode> node;  // for a parent or a problem
};

// Who has a folder with subfolders. The reader takes folders whose subfolders
// are still being listed, and reads them as far as they are listed. A folder
// whose whole subtree is listed before the reader comes is gathered instead,
// by the worker that listed its last folder: its candidates and problems are
// made then, and everything else about it is freed at once. So a part of the
// tree that the workers are far ahead in holds what it adds to the list, not
// its listings, and a part that adds nothing holds nothing.
enum class Claim : unsigned char { kNone, kRead, kGathering, kGathered };

// A folder listed with subfolders: the folder they lie in.
struct WalkNode {
  WalkNode* parent = nullptr;  // null for the given folder
  std::size_t depth = 0;       // 0 for the given folder
  SharedParent folder{};
  // The open folder its subfolders are opened from: itself where it is kept
  // open, else its nearest ancestor that is; let go with the last of them.
  FolderRef base{};
  std::size_t base_length = 0;  // length of that folder's path, a prefix of this one's
  // The names of its subfolders, held in one piece.
  std::u16string names{};
  std::unique_ptr<Child[]> children{};
  std::size_t child_count = 0;
  std::atomic<std::size_t> unlisted{0};  // children not yet listed
  std::atomic<std::size_t> open{0};      // children whose subtree is not yet all listed
  std::atomic<Claim> claim{Claim::kNone};
  std::error_code problem{};  // for a problem instead
  // Once gathered: what its subtree adds, in the order the reader adds it.
  std::vector<LeafFolder> found{};
  std::vector<WalkProblem> found_problems{};
};

// A subfolder waiting to be listed.
struct Pending {
  WalkNode* parent;
  std::size_t index;  // into its children
};

// Folders waiting to be listed by one worker. The worker takes the newest,
// so that its own walk goes depth first; others take the oldest, the roots of
// the largest parts left.
struct WorkQueue {
  std::mutex mutex;
  std::deque<Pending> items;
};

// One listing in this many is timed, to tell whether listings wait on the
// device; the rule is applied again after this many timed ones.
constexpr std::size_t kTimeEvery = 16;
constexpr std::size_t kTimedPerRule = 32;

// How many listings to keep in flight, from `timed` listings of which
// `waited` spent more time waiting than on a processor. While few of them
// wait, `least`: the workers the walk started with, the processors or a
// network file system's share; a listing that waits now and then, for a
// lock or a page, is not the device. While many wait, enough that the
// processors stay as busy as they would: `least` times the listings' time
// by the clock over their time on a processor, up to `most`.
std::size_t ListingsInFlight(std::size_t least, std::size_t most, std::size_t timed,
                             std::size_t waited, std::uint64_t wall_ns, std::uint64_t cpu_ns) {
  if (4 * waited < timed) return least;
  if (cpu_ns == 0) return most;
  return std::clamp<std::size_t>(static_cast<std::size_t>(least * wall_ns / cpu_ns), least, most);
}

struct Walk {
  Walk(const std::u16string& folder, FolderRef handle, WorkerPool& workers)
      : given(folder),
        top(std::move(handle)),
        pool(workers),
        least(workers.first()),
        budget(OpenFolderBudget()),
        kept_levels(KeptLevels(budget, least)),
        most(MostWorkers(budget, least, workers.most(), kept_levels)),
        queues(workers.most()),
        active(least) {}

  const std::u16string& given;
  FolderRef top;
  WorkerPool& pool;
  std::size_t least;   // listings in flight while they do not wait
  std::size_t budget;  // folders the process may still open, counted once
  std::size_t kept_levels;
  std::size_t most;  // listings in flight while they wait
  std::vector<WorkQueue> queues;
  std::atomic<std::size_t> active;      // workers that may take work now
  std::atomic<std::size_t> pending{0};  // queued and not yet listed
  std::atomic<std::size_t> listed{0};
  std::atomic<std::size_t> leaves{0};
  std::atomic<std::size_t> total{0};
  std::atomic<std::size_t> idle{0};
  std::mutex idle_mutex;
  std::condition_variable wake;
  std::mutex timing_mutex;  // for the sums of the timed listings
  std::uint64_t wall_ns = 0;
  std::uint64_t cpu_ns = 0;
  std::size_t timed = 0;
  std::size_t waited = 0;
};

// Adds one timed listing; every kTimedPerRule of them, sets the workers
// that may list by the rule, starting those not started yet.
void AddTiming(Walk& walk, const ThreadTimes& before, const ThreadTimes& after) {
  // A listing that lost its processor to another thread waited for a
  // processor, not for the device: it says nothing of the device.
  if (!before.known || !after.known || after.preempted != before.preempted) return;
  std::size_t workers;
  {
    std::lock_guard<std::mutex> lock(walk.timing_mutex);
    std::uint64_t wall_ns = after.wall_ns - before.wall_ns;
    std::uint64_t cpu_ns = after.cpu_ns - before.cpu_ns;
    walk.wall_ns += wall_ns;
    walk.cpu_ns += cpu_ns;
    walk.waited += wall_ns > 2 * cpu_ns;
    if (++walk.timed < kTimedPerRule) return;
    workers =
        ListingsInFlight(walk.least, walk.most, walk.timed, walk.waited, walk.wall_ns, walk.cpu_ns);
    walk.wall_ns = walk.cpu_ns = 0;
    walk.timed = walk.waited = 0;
  }
  walk.active.store(workers, std::memory_order_relaxed);
  walk.pool.GrowTo(workers);
}

// A given folder that ends in a separator ("T/", "/", "D:\") gets no second.
void AppendJoined(std::u16string& out, std::u16string_view parent, std::u16string_view name) {
  out.append(parent);
  if (JoinsWithSeparator(parent)) out.append(1, kPathSeparator);
  out.append(name);
}

// The part of `path` after its first `length` characters, without the
// separators in front; "/" separates on Windows too.
std::u16string_view After(std::u16string_view path, std::size_t length) {
  std::u16string_view rest = path.substr(length);
  while (!rest.empty() && (rest.front() == kPathSeparator || rest.front() == u'/')) {
    rest.remove_prefix(1);
  }
  return rest;
}

std::u16string Joined(std::u16string_view parent, std::u16string_view name) {
  std::u16string path;
  path.reserve(parent.size() + 1 + name.size());
  AppendJoined(path, parent, name);
  return path;
}

std::u16string_view NameOf(const WalkNode& node, const Child& child) {
  return std::u16string_view(node.names).substr(child.name_offset, child.name_length);
}

// A leaf that keeps its name costs nothing once its folder is read.
template <typename List>
void AddIfFolded(List& list, const WalkNode& node, const Child& child, std::u16string& folded) {
  if (!child.candidate) return;
  std::u16string_view name = NameOf(node, child);
  folded.assign(name);
  FoldToHalfWidth(folded.data());
  list.push_back({node.folder, std::u16string(name), folded,
                  FolderId{child.device, child.id, child.id_known}});
}

WalkProblem ProblemOf(const WalkNode& node, const Child& child) {
  return {Joined(node.folder->path, NameOf(node, child)), child.node->problem};
}

// Makes the folder `node`, just listed, the parent of its subfolders.
// Returns how many there are to walk.
std::size_t AddChildren(Walk& walk, WalkNode& node, FolderListing& listing) {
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
  node.unlisted.store(count, std::memory_order_relaxed);
  node.open.store(count, std::memory_order_relaxed);
  return count;
}

// Queues the subfolders of `node` on `queue` in reverse, so that they come
// off it in listing order.
void QueueChildren(Walk& walk, WalkNode& node, WorkQueue& queue) {
  std::size_t count = node.child_count;
  walk.pending.fetch_add(count, std::memory_order_relaxed);
  {
    std::lock_guard<std::mutex> lock(queue.mutex);
    for (std::size_t j = count; j-- > 0;) queue.items.push_back({&node, j});
  }
  if (walk.idle.load(std::memory_order_relaxed) > 0) walk.wake.notify_all();
}

// Takes `node`, whose every folder below is listed, for gathering, unless
// the reader has it. Called before the last child's state is published, so
// that neither the reader nor anyone else can free it meanwhile.
bool ClaimToGather(WalkNode& node) {
  Claim expected = Claim::kNone;
  return node.claim.compare_exchange_strong(expected, Claim::kGathering, std::memory_order_acq_rel);
}

// Makes what `node`'s subtree adds to the list and frees the rest of it.
// Its children are all listed, though the last states may still be on
// their way.
void Gather(WalkNode& node, std::u16string& folded) {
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
        AddIfFolded(node.found, node, child, folded);
        break;
      case Child::State::kParent:
        for (LeafFolder& leaf : child.node->found) node.found.push_back(std::move(leaf));
        for (WalkProblem& problem : child.node->found_problems) {
          node.found_problems.push_back(std::move(problem));
        }
        break;
      case Child::State::kProblem:
        node.found_problems.push_back(ProblemOf(node, child));
        break;
      default:
        break;
    }
  }
  node.children.reset();
  node.child_count = 0;
  std::u16string().swap(node.names);
  node.folder.reset();
}

// Gathers `node`, claimed, and then each folder above it that this was
// the last open child of and that the reader has not taken.
void GatherUp(WalkNode* node, std::u16string& folded) {
  for (;;) {
    Gather(*node, folded);
    // The given folder is the reader's from the start, so a gathered
    // folder always has a parent.
    WalkNode& parent = *node->parent;
    bool up = parent.open.fetch_sub(1, std::memory_order_acq_rel) == 1 && ClaimToGather(parent);
    node->claim.store(Claim::kGathered, std::memory_order_release);
    if (!up) return;
    node = &parent;
  }
}

// Lists the subfolder `item` stands for and records what it is.
void ListChild(Walk& walk, const Pending& item, FolderListing& listing, std::u16string& relative,
               std::u16string& folded, WorkQueue& queue) {
  WalkNode& parent = *item.parent;
  Child& child = parent.children[item.index];
  std::u16string_view name = NameOf(parent, child);
  // The folder's path from its base, which is its parent or an ancestor.
  // The given folder is always kept open, so every folder has a base.
  std::u16string_view parent_path = parent.folder->path;
  relative.clear();
  if (parent.base_length < parent_path.size()) {
    AppendJoined(relative, After(parent_path, parent.base_length), name);
  } else {
    relative = name;
  }
  std::size_t depth = parent.depth + 1;
  // Should it be a leaf, only one whose name changes is renamed: its id is
  // what tells at the rename that the folder there is still this one.
  folded.assign(name);
  bool candidate = FoldToHalfWidth(folded.data());
  child.candidate = candidate;
  std::error_code error;
  ListResult result =
      ListFolder(parent.base, relative, depth < walk.kept_levels, candidate, listing, error);
  walk.listed.fetch_add(1, std::memory_order_relaxed);

  std::error_code problem = result == ListResult::kFailed ? error : std::error_code();
  if (result == ListResult::kListed) {
    // Where the system gives ids, the folder opened must be the one its
    // parent listed; and a folder is never its own ancestor.
    if (child.id != 0 && listing.id.known && listing.id.inode != child.id) {
      problem = MakeError(Refusal::kReplaced);
    }
    for (const WalkNode* above = &parent; above; above = above->parent) {
      if (above->folder->id == listing.id) problem = MakeError(Refusal::kFolderLoop);
    }
  }
  Child::State state;
  if (problem) {
    child.node.reset(new WalkNode{&parent, depth});
    child.node->problem = problem;
    state = Child::State::kProblem;
  } else if (result == ListResult::kUnavailable || listing.subfolders.empty()) {
    walk.leaves.fetch_add(1, std::memory_order_relaxed);
    if (listing.id.known) {
      child.id = listing.id.inode;
      child.device = listing.id.device;
      child.id_known = true;
    } else if (child.id != 0) {
      // A folder that may not be opened, known by its parent's listing.
      child.device = parent.folder->id.device;
      child.id_known = true;
    }
    state = Child::State::kLeaf;
  } else {
    std::u16string path = Joined(parent_path, name);
    std::unique_ptr<WalkNode> node(new WalkNode{&parent, depth});
    node->base = listing.handle ? listing.handle : parent.base;
    node->base_length = listing.handle ? path.size() : parent.base_length;
    node->folder = std::make_shared<const ParentFolder>(
        ParentFolder{std::move(path), walk.top, walk.given.size(), listing.id});
    // A folder whose subfolders are all links adds nothing and is not kept.
    if (AddChildren(walk, *node, listing) > 0) {
      child.node = std::move(node);
      state = Child::State::kParent;
    } else {
      state = Child::State::kEmpty;
    }
  }
  // The last subfolder listed lets its parent's open folder go.
  if (parent.unlisted.fetch_sub(1, std::memory_order_acq_rel) == 1) parent.base.reset();
  // A new parent is still open below; anything else closes its share of
  // the parent now.
  bool gather = state != Child::State::kParent &&
                parent.open.fetch_sub(1, std::memory_order_acq_rel) == 1 && ClaimToGather(parent);
  WalkNode* added = child.node.get();
  child.state.store(state, std::memory_order_release);
  // Its subfolders still to list keep the new parent alive from here on.
  if (state == Child::State::kParent) QueueChildren(walk, *added, queue);
  if (gather) GatherUp(&parent, folded);
}

// Reads the leaves off the tree depth first, each folder's subfolders in
// listing order: the order a walk on one thread meets them, whoever listed
// what. It reads as far as the folders are listed, while the walk goes on,
// and frees each part of the tree once read, so that the tree and the list
// are not both whole at once.
struct TreeReader {
  LeafFolderList& list;
  std::vector<WalkProblem>& problems;
  std::vector<std::pair<WalkNode*, std::size_t>> stack;
  std::u16string folded;

  // Reads on until a folder not yet listed, or with `to_end` to the end,
  // passing over what an interrupt left unlisted.
  void Read(bool to_end) {
    while (!stack.empty()) {
      WalkNode* node = stack.back().first;
      std::size_t next = stack.back().second;
      if (next == node->child_count) {
        node->children.reset();
        node->child_count = 0;
        std::u16string().swap(node->names);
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
          AddIfFolded(list, *node, child, folded);
          break;
        case Child::State::kProblem:
          problems.push_back(ProblemOf(*node, child));
          break;
        default:
          break;
      }
    }
  }

  // Reads the folder `child` into its own level, or adds what it gathered;
  // false while it is being gathered.
  bool TakeParent(Child& child) {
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
};

bool TakeWork(Walk& walk, std::size_t worker, Pending& item) {
  {
    WorkQueue& own = walk.queues[worker];
    std::lock_guard<std::mutex> lock(own.mutex);
    if (!own.items.empty()) {
      item = own.items.back();
      own.items.pop_back();
      return true;
    }
  }
  // Only the workers started so far have queued anything.
  std::size_t workers = walk.pool.size();
  for (std::size_t i = 1; i < workers; ++i) {
    WorkQueue& other = walk.queues[(worker + i) % workers];
    std::lock_guard<std::mutex> lock(other.mutex);
    if (!other.items.empty()) {
      item = other.items.front();
      other.items.pop_front();
      return true;
    }
  }
  return false;
}

void WalkAsWorker(Walk& walk, std::size_t worker, TreeReader& reader, const WalkTick& tick) {
  FolderListing listing;
  std::u16string relative;
  std::u16string folded;
  // Worker 0 reads the tree as far as it can, and tells how far the walk is.
  auto tell = [&] {
    if (worker != 0) return;
    reader.Read(false);
    if (tick) {
      tick(walk.listed.load(std::memory_order_relaxed),
           walk.leaves.load(std::memory_order_relaxed));
    }
  };
  // An interrupt, or memory running out, ends the walk; the caller renames
  // nothing after it.
  Pending item;
  for (std::size_t count = worker;;) {
    if (Interrupted() || MemoryRanOut()) return;
    // A worker beyond those the rule lets list waits, and is not counted
    // among the idle that new work wakes.
    bool active = worker < walk.active.load(std::memory_order_relaxed);
    if (active && TakeWork(walk, worker, item)) {
      bool timed = count++ % kTimeEvery == 0;
      ThreadTimes before = timed ? ThreadTimesNow() : ThreadTimes();
      ListChild(walk, item, listing, relative, folded, walk.queues[worker]);
      if (timed) AddTiming(walk, before, ThreadTimesNow());
      // Only now, with its subfolders queued, is the folder done.
      walk.pending.fetch_sub(1, std::memory_order_acq_rel);
      tell();
      continue;
    }
    if (walk.pending.load(std::memory_order_acquire) == 0) return;
    tell();
    std::unique_lock<std::mutex> lock(walk.idle_mutex);
    if (active) walk.idle.fetch_add(1);
    walk.wake.wait_for(lock, std::chrono::milliseconds(1));
    if (active) walk.idle.fetch_sub(1);
  }
}

}  // namespace

std::u16string PathOf(const ParentFolder& parent, std::u16string_view name) {
  return Joined(parent.path, name);
}

std::u16string PathOf(const LeafFolder& leaf) { return PathOf(*leaf.parent, leaf.name); }

std::u16string_view BelowTop(const ParentFolder& parent) {
  return After(parent.path, parent.top_length);
}

std::size_t WorkersThatFit(std::size_t wanted) {
  // With no level kept below the given folder. The renames hold no more:
  // the folder they rename in, and the steps on the way to it.
  std::size_t budget = OpenFolderBudget();
  std::size_t fit = budget > 1 ? (budget - 1) / kOpenPerWorker : 0;
  return std::min(wanted, fit);
}

std::size_t CollectLeafFolders(LeafFolderList& list, const std::u16string& folder,
                               std::vector<WalkProblem>& problems, const WalkTick& tick,
                               WorkerPool* pool) {
  WorkerPool inline_pool(1);
  if (!pool) pool = &inline_pool;
  FolderListing listing;
  std::error_code error;

  // The given folder, depth 0, opened by its path as given; a link is
  // followed. Unlike a folder below it, it must be there to be walked.
  ListResult result = ListFolder(nullptr, folder, true, false, listing, error);
  if (result != ListResult::kListed) {
    problems.push_back({folder, error});
    return 0;
  }

  Walk walk(folder, listing.handle, *pool);
  WalkNode given{nullptr, 0};
  given.folder = std::make_shared<const ParentFolder>(
      ParentFolder{folder, walk.top, folder.size(), listing.id});
  given.base = listing.handle;
  given.base_length = folder.size();
  given.claim.store(Claim::kRead, std::memory_order_relaxed);
  if (AddChildren(walk, given, listing) > 0) QueueChildren(walk, given, walk.queues[0]);
  TreeReader reader{list, problems, {{&given, 0}}, {}};
  pool->RunOnEach([&](std::size_t worker) { WalkAsWorker(walk, worker, reader, tick); });
  reader.Read(true);
  return walk.total.load();
}

namespace {

struct FolderIdHash {
  std::size_t operator()(const FolderId& id) const {
    return std::hash<std::uint64_t>()(id.inode ^ (id.device * 0x9E3779B97F4A7C15ull));
  }
};

// A folder that holds candidates, as the first walk to reach it met it.
struct KnownParent {
  SharedParent parent;
  std::unordered_set<std::u16string_view> names;  // of its candidates, in the list
};

}  // namespace

std::size_t CollectLeafFolders(LeafFolderList& list, const std::vector<std::u16string>& folders,
                               std::vector<WalkProblem>& problems, const WalkTick& tick,
                               WorkerPool* pool) {
  if (folders.size() == 1) return CollectLeafFolders(list, folders[0], problems, tick, pool);
  // A leaf is known by its parent's id and its own name: the same folder
  // reached from two given folders, by two paths or by one, is one
  // candidate, under the parent and the path the first walk gave it.
  std::unordered_map<FolderId, KnownParent, FolderIdHash> parents;
  std::unordered_set<std::u16string> problem_paths;
  std::size_t total = 0;
  std::size_t folders_before = 0;
  std::size_t leaves_before = 0;
  for (const std::u16string& folder : folders) {
    if (Interrupted() || MemoryRanOut()) break;
    LeafFolderList found;
    std::vector<WalkProblem> found_problems;
    std::size_t walked = 0;
    std::size_t leaves = 0;
    WalkTick counted = [&](std::size_t f, std::size_t l) {
      walked = f;
      leaves = l;
      if (tick) tick(folders_before + f, leaves_before + l);
    };
    total += CollectLeafFolders(found, folder, found_problems, counted, pool);
    folders_before += walked;
    leaves_before += leaves;
    for (WalkProblem& problem : found_problems) {
      if (problem_paths.insert(problem.path).second) problems.push_back(std::move(problem));
    }
    for (LeafFolder& leaf : found) {
      // Every folder that holds leaves has its id where the system gives
      // one; without it a leaf can only be taken as it comes.
      if (!leaf.parent->id.known) {
        list.push_back(std::move(leaf));
        continue;
      }
      KnownParent& known = parents[leaf.parent->id];
      if (!known.parent) known.parent = leaf.parent;
      leaf.parent = known.parent;
      list.push_back(std::move(leaf));
      // The name stays in place: a deque never moves what it holds.
      if (!known.names.insert(list.back().name).second) list.pop_back();
    }
  }
  return total;
}

}  // namespace quennet
