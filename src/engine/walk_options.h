// What a walk is asked for besides its folders: shared by the walk and
// its workers.
#ifndef QUENNET_ENGINE_WALK_OPTIONS_H_
#define QUENNET_ENGINE_WALK_OPTIONS_H_

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace quennet {

class StopToken;
class WorkerPool;

// Told now and then during the walk how many folders were listed and how
// many leaves found so far.
using WalkTick = std::function<void(std::size_t folders, std::size_t leaves)>;

struct WalkOptions {
  WalkTick tick;                        // told how far the walk is, on the calling thread
  WorkerPool* pool = nullptr;           // lists on all its workers; else on the calling thread
  std::vector<std::u16string> ignored;  // names of folders passed over as if not there
  const StopToken* stop = nullptr;      // ends the walk once stopped, leaving the list short
  // For a preview: on a network file system, each folder's rights to rename
  // in are read while the walk has it open, not asked again by the preview.
  bool preview = false;
};

}  // namespace quennet

#endif  // QUENNET_ENGINE_WALK_OPTIONS_H_
