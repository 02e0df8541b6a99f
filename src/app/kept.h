// The records kept in the user's state folder for jobs whose standard
// output may keep nothing.
#ifndef QUENNET_APP_KEPT_H_
#define QUENNET_APP_KEPT_H_

#include <string>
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

// The records kept in the user's state folder by their paths, oldest first;
// empty where there is no such folder.
std::vector<std::u16string> KeptRecords();

// Writes the list of kept records to standard output, the newest first and
// numbered from 1, as --undo-kept takes them; returns the status.
int ListKeptRecords();

}  // namespace quennet

#endif  // QUENNET_APP_KEPT_H_
