// The records kept in the user's state folder for jobs whose standard
// output may keep nothing.
#ifndef QUENNET_APP_KEPT_H_
#define QUENNET_APP_KEPT_H_

#include <string>
#include <system_error>
#include <vector>

#include "finish.h"

namespace quennet {

// How long a kept record stays: one older is let go, with a line that says so.
constexpr int kKeptDays = 90;

// For a job whose standard output is no file: a record in the user's state
// folder, named by the job's local time. Records older than kKeptDays are
// let go first. Where the folder cannot take it, one line on standard error
// says so, and the job goes on without a record.
void KeepRecordInStateFolder(Job& job);

// The records kept in the user's state folder by their paths, oldest first,
// runs and undos alike; none where there is no such folder, and the reason
// where it cannot be listed.
[[nodiscard]] std::error_code KeptRecords(std::vector<std::u16string>& paths);

// Says on standard error that the state folder cannot be listed, and why.
void ReportKeptUnlisted(const std::error_code& error);

// The path of the kept run of `number`, 1 the newest, as the list numbers
// it; empty where there is none. `listed` is false, with the line written,
// where the state folder cannot be listed.
std::u16string KeptRunPath(std::size_t number, bool& listed);

// Writes the kept runs to standard output, the newest first and numbered
// from 1 as --undo-kept takes them, each with whether an undo has taken it
// back; returns the status.
int ListKeptRecords();

}  // namespace quennet

#endif  // QUENNET_APP_KEPT_H_
