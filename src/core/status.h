// What kind of run this is, and the statuses a run ends with: the words
// every layer above the seam shares, with nothing to link.
#ifndef QUENNET_CORE_STATUS_H_
#define QUENNET_CORE_STATUS_H_

namespace quennet {

// What a job does: a run renames what a walk found, an undo takes a run back
// from its record.
enum class Action { kRun, kUndo };

enum class Mode {
  kRename,
  kPreview,  // rename nothing; report what a real run would, as far as can be known
};

// Exit statuses.
constexpr int kCompleted = 0;
constexpr int kUsage = 1;  // wrong arguments, or a record that cannot be undone: nothing touched
constexpr int kIncomplete = 2;  // something could not be walked or renamed

}  // namespace quennet

#endif  // QUENNET_CORE_STATUS_H_
