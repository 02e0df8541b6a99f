// The records kept in the user's state folder, or noted there where
// --record keeps them elsewhere, so that every run can be taken back by its
// number.
#ifndef QUENNET_APP_KEPT_H_
#define QUENNET_APP_KEPT_H_

#include <string>
#include <system_error>
#include <vector>

#include "finish.h"

namespace quennet {

// How long a kept record stays: one older is removed, with a line that says so.
constexpr int kKeptDays = 90;

// Keeps the record of `job` where the user's state folder knows of it: the record named by
// --record, which stays where it is, is noted there; else the record is made there, named by the
// job's time in UTC. Records older than kKeptDays are removed first. False, with the reason in
// `why`, where there is no such folder or it cannot take it.
bool KeepRecordInStateFolder(Job& job, std::u16string& why);

// Whether `path` is a record kept in the user's state folder or noted
// there; true too where that folder cannot be listed.
bool IsKeptRecord(const std::u16string& path);

// The path of the kept run of `number`, 1 the newest, as the list numbers
// it; empty where there is none. `listed` is false, with the line written,
// where the state folder cannot be listed, or a newer record cannot be read.
std::u16string KeptRunPath(std::size_t number, bool& listed);

// Writes the kept runs to standard output, the newest first and numbered
// from 1 as --undo-kept takes them, each with whether an undo has taken it
// back; returns the status.
int ListKeptRecords();

}  // namespace quennet

#endif  // QUENNET_APP_KEPT_H_
