// Reasons of quennet's own for leaving a folder or a file alone, carried as
// error codes beside the system's. Their words are in messages.cpp.
#ifndef QUENNET_CORE_REFUSAL_H_
#define QUENNET_CORE_REFUSAL_H_

#include <system_error>

namespace quennet {

enum class Refusal {
  kDotName = 1,         // the new name would be "." or "..", another folder
  kFolderLoop,          // the folder is its own ancestor
  kNotKeptAsPrinted,    // Windows would strip a trailing dot or space
  kForbiddenCharacter,  // Windows does not allow a character of the name
  kDeviceName,          // the name addresses a device, not a folder
  kUndecodedName,       // the name holds U+FFFD, bytes the system could not decode
  kReplaced,            // the folder there is not the one the walk listed
  kLeadingDash,         // the new name would begin with "-", which commands read as an option
  kLeadingDot,          // the new name would begin with ".", which hides the folder
  kNotTold,             // the record's "?" fits no folder there, or more than one
  kLinkInPlace,         // a link stands where the renamed folder was
  kForeignLink,         // a link of another user's lies in the path
  kNameRefused,         // the file system refused the new name, the folder still there
  kCaseTwin,            // a name that differs only in letter case is there, one name to Windows
  kLosesRenamed,        // the file system's driver loses what a renamed folder holds
  kIgnoredName,         // the new name is one that --ignore passes over
  kUnsettled,           // the record does not say whether its run renamed it, and no id tells
  kNotTheRunsFolder,    // the folder under the new name is not the one the run meant
  kNotAFile,            // a pipe, a device or the like where a file was to be read
};

const std::error_category& RefusalCategory();

[[nodiscard]] inline std::error_code MakeError(Refusal refusal) {
  return {static_cast<int>(refusal), RefusalCategory()};
}

}  // namespace quennet

#endif  // QUENNET_CORE_REFUSAL_H_
