// The walk's workers: each lists folders off its own queue, takes from the
// others' when it runs dry, and grows the walk while listings wait.
#ifndef QUENNET_ENGINE_WALK_WORKERS_H_
#define QUENNET_ENGINE_WALK_WORKERS_H_

#include <cstddef>

#include "walk_options.h"
#include "walk_state.h"

namespace quennet {

// Queues the subfolders of `node` on `queue` in reverse, so that they come
// off it in listing order.
void QueueChildren(Walk& walk, WalkNode& node, WorkQueue& queue);

// Lists folders as `worker` until none is left or the walk's stop token is
// stopped. Worker 0 also reads the tree into `reader` as far as it
// can, and tells `tick` how far the walk is.
void WalkAsWorker(Walk& walk, std::size_t worker, TreeReader& reader, const WalkTick& tick);

}  // namespace quennet

#endif  // QUENNET_ENGINE_WALK_WORKERS_H_
