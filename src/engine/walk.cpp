// One walk of a given folder, on all the pool's workers.
#include "walk.h"

#include "fs.h"
#include "pool.h"
#include "walk_child.h"
#include "walk_workers.h"

namespace quennet {

std::size_t CollectLeafFolders(LeafFolderList& list, const std::u16string& folder,
                               std::vector<WalkProblem>& problems, const WalkOptions& options) {
  WorkerPool inline_pool(1);
  WorkerPool* pool = options.pool ? options.pool : &inline_pool;
  FolderListing listing;
  std::error_code error;

  // The given folder, depth 0, opened by its path as given; a link is
  // followed. Unlike a folder below it, it must be there to be walked.
  ListResult result = ListFolder(nullptr, folder, Keep::kOpen, Identify{}, listing, error);
  if (result != ListResult::kListed) {
    problems.push_back({folder, error});
    return 0;
  }

  Walk walk(folder, listing.handle, *pool, options);
  DropIgnored(walk, listing);
  WalkNode given{nullptr, 0};
  given.path = folder;
  given.folder = std::make_shared<const ParentFolder>(nullptr, folder, walk.top, listing.id);
  given.own_id = listing.own_id;
  given.base = listing.handle;
  given.base_length = folder.size();
  given.claim.store(Claim::kRead, std::memory_order_relaxed);
  if (AddChildren(walk, given, listing) > 0) QueueChildren(walk, given, walk.queues[0]);
  TreeReader reader{list, problems, {{&given, 0}}};
  pool->RunOnEach([&](std::size_t worker) { WalkAsWorker(walk, worker, reader, options.tick); });
  // The renames in many folders slow down past the same count as the walk.
  if (walk.tune) pool->SetWorking(walk.tuner.best());
  reader.Read(TreeReader::Upto::kEnd);
  return walk.total.load();
}

}  // namespace quennet
