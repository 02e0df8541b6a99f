// The record: what quennet writes about each folder it renames or leaves
// alone, line by line, in words that stay safe to print.
#ifndef QUENNET_RECORD_H_
#define QUENNET_RECORD_H_

#include <string>
#include <string_view>
#include <system_error>

#include "quennet.h"

namespace quennet {

// `path` as it may be printed: every character that could forge a line or
// drive the terminal becomes "?". Only the printing changes; the folders
// keep their real names.
std::u16string Printable(std::u16string_view path);

std::u16string DecimalText(long long value);

// The line of one rename: the path before, one space, the path after.
std::u16string RenameLine(const ParentFolder& parent, std::u16string_view from,
                          std::u16string_view to);

// One line on standard error each.
void ReportWalkProblem(const WalkProblem& problem);
void ReportRefusedRename(const std::u16string& from, const std::u16string& to,
                         const std::error_code& error);

}  // namespace quennet

#endif  // QUENNET_RECORD_H_
