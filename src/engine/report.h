// The lines quennet writes on standard error, one each, every one of them
// begun by a Message that a record's reader passes over.
#ifndef QUENNET_ENGINE_REPORT_H_
#define QUENNET_ENGINE_REPORT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>

#include "leaf.h"
#include "messages.h"
#include "status.h"

namespace quennet {

// Writes the line `message`, `rest` after it, as WriteStandardError does.
void ReportLine(Message message, std::u16string_view rest = {});

// Writes `text`, all that a job that only prints has to say, to standard
// output, or where it cannot, the line that says why; returns the status.
int Print(std::u16string_view text);

// How a line writes its paths: Printable for standard error, ExactText for
// the exact record, whose reader passes over these lines too.
using PathForm = std::u16string (*)(std::u16string_view);

// The lines below, each with its line end, their paths written by `form`.
// `more` follows the reason on the walk error's line.
std::u16string WalkProblemText(const WalkProblem& problem, PathForm form,
                               std::u16string_view more = {});
std::u16string RefusedRenameText(const std::u16string& from, const std::u16string& to,
                                 const std::error_code& error, PathForm form);
// A folder under neither its old nor its new name after its rename.
std::u16string FolderLostText(const std::u16string& from, const std::u16string& to, PathForm form);
// The folder made to hold a new name, that a failed rename could not remove.
std::u16string ReservationLeftText(const std::u16string& path, const std::error_code& why,
                                   PathForm form);

void ReportWalkProblem(const WalkProblem& problem, std::u16string_view more = {});
void ReportRefusedRename(const std::u16string& from, const std::u16string& to,
                         const std::error_code& error);
// A record that cannot be undone: its line `line` (from 1), or the record
// itself for 0.
void ReportRecordProblem(std::u16string_view record, std::size_t line, std::u16string_view why);

}  // namespace quennet

#endif  // QUENNET_ENGINE_REPORT_H_
