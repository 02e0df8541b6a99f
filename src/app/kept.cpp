// The records kept in the user's state folder: made for a job, let go for
// their age, listed, and found by their number in the list.
#include "kept.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "console.h"
#include "fs.h"
#include "messages.h"
#include "path.h"
#include "record_file.h"
#include "record_format.h"
#include "record_locale.h"
#include "report.h"
#include "text.h"

namespace quennet {

namespace {

// The name of a kept record: the run's local time, to the
// millisecond, so that the names sort as the runs came; `take` counts the
// tries at one time.
std::u16string KeptRecordName(std::chrono::system_clock::time_point now, int take) {
  std::u16string name = MillisecondText(now, Clock::kLocal, "%Y-%m-%d_%H-%M-%S");
  if (take > 1) name += u"_" + DecimalText(take);
  return name + u".txt";
}

// Whether `name` is one KeptRecordName gives.
bool IsKeptRecordName(std::u16string_view name) {
  constexpr std::u16string_view kForm = u"0000-00-00_00-00-00.000";
  if (name.size() < kForm.size() + 4 || name.substr(name.size() - 4) != u".txt") return false;
  for (std::size_t i = 0; i < name.size() - 4; ++i) {
    bool digit = name[i] >= u'0' && name[i] <= u'9';
    if (i >= kForm.size()) {
      if (!(digit || (i == kForm.size() && name[i] == u'_'))) return false;
    } else if (kForm[i] == u'0' ? !digit : name[i] != kForm[i]) {
      return false;
    }
  }
  return true;
}

// The kept records in `folder`, by their names, oldest first; none where
// there is no such folder, and the reason where it cannot be listed.
std::error_code KeptRecordNames(const std::u16string& folder, std::vector<std::u16string>& names) {
  FolderListing listing;
  std::error_code error;
  names.clear();
  ListResult result = ListFolder(nullptr, folder, Keep::kOpen, Identify{}, listing, error);
  if (result == ListResult::kMissing) return {};
  if (result != ListResult::kListed) return error ? error : NoSuchFolder();
  if (std::error_code unlisted = ListAllNames(listing.handle, names)) return unlisted;
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const std::u16string& name) { return !IsKeptRecordName(name); }),
              names.end());
  std::sort(names.begin(), names.end());
  return {};
}

// Lets go of the records kept in `folder` older than kKeptDays, by the
// time in their names, and says so in one line: none ever goes unsaid.
void LetGoOfOldRecords(const std::u16string& folder, std::chrono::system_clock::time_point now) {
  std::u16string oldest_kept = KeptRecordName(now - std::chrono::hours(24 * kKeptDays), 1);
  std::size_t let_go = 0;
  std::vector<std::u16string> names;
  KeptRecordNames(folder, names);
  for (const std::u16string& name : names) {
    if (name >= oldest_kept) break;
    if (!RemoveFile(Joined(folder, name))) ++let_go;
  }
  if (let_go > 0) ReportLine(Message::kOldRecordsLetGo, OldRecordsText(let_go, kKeptDays, folder));
}

// What the record at `path`, whose text is `text`, says of its job.
KeptRecordFacts FactsOf(const std::u16string& path, std::u16string_view text) {
  KeptRecordFacts facts;
  facts.path = path;
  RecordHeader header;
  bool closed = false;
  for (std::size_t at = 0, number = 1; at < text.size(); ++number) {
    std::size_t end = std::min(text.find(u'\n', at), text.size());
    std::u16string_view line = text.substr(at, end - at);
    at = end + 1;
    if (number == 1 || ReadHeaderLine(line, header)) continue;
    // The closing line counts the renames; without one, a line each.
    RecordLine read = ReadLine(line);
    if (read.kind == RecordLine::kClosing) {
      facts.action = read.action;
      facts.renames = 0;
      for (char16_t c : line) {
        if (c < u'0' || c > u'9') break;
        facts.renames = facts.renames * 10 + (c - u'0');
      }
      closed = true;
    } else if (read.kind != RecordLine::kPassedOver && !closed) {
      ++facts.renames;
    }
  }
  if (!closed && !header.undo_of.empty()) facts.action = Action::kUndo;
  facts.started_in = header.started_in;
  facts.folders = header.folders;
  facts.undo_of = header.undo_of;
  // "2026-12-24_20-58-03.123.txt" reads "2026-12-24 20:58:03".
  std::u16string_view name = std::u16string_view(path).substr(NameStart(path));
  facts.time = std::u16string(name.substr(0, 10)) + u" " + std::u16string(name.substr(11, 8));
  for (std::size_t i = 11; i < facts.time.size(); ++i) {
    if (facts.time[i] == u'-') facts.time[i] = u':';
  }
  return facts;
}

}  // namespace

std::error_code KeptRecords(std::vector<std::u16string>& paths) {
  paths.clear();
  std::u16string folder = UserStateFolder();
  if (folder.empty()) return {};
  std::vector<std::u16string> names;
  std::error_code error = KeptRecordNames(folder, names);
  for (const std::u16string& name : names) paths.push_back(Joined(folder, name));
  return error;
}

void KeepRecordInStateFolder(Job& job) {
  KeptRecord& record = job.record;
  std::u16string folder = UserStateFolder();
  std::error_code error = folder.empty() ? NoSuchFolder() : MakeFolders(folder);
  if (!error) {
    auto now = std::chrono::system_clock::now();
    LetGoOfOldRecords(folder, now);
    for (int take = 1; take <= 100; ++take) {
      record.file =
          RecordFile::Create(Joined(folder, KeptRecordName(now, take)), job.header, error);
      if (record.file || error != AlreadyExists()) break;
    }
  }
  if (!record.file) {
    ReportLine(Message::kCannotKeepRecord, folder.empty()
                                               ? std::u16string(Say(Message::kNoStateFolder))
                                               : Printable(folder) + u": " + DescribeError(error));
    return;
  }
  record.in_state_folder = true;
}

namespace {

// The kept runs, the newest first and numbered from 1, each with what the
// kept undos of it restored; false, with the line written, where the
// state folder cannot be listed.
bool KeptRuns(std::vector<KeptRecordFacts>& runs) {
  std::vector<std::u16string> paths;
  if (std::error_code error = KeptRecords(paths)) {
    ReportLine(Message::kCannotListKept,
               Printable(UserStateFolder()) + u": " + DescribeError(error));
    return false;
  }
  std::vector<KeptRecordFacts> kept;
  for (const std::u16string& path : paths) {
    // One that cannot be read is listed all the same, by its time.
    std::string bytes;
    if (ReadWholeFile(path, bytes)) bytes.clear();
    kept.push_back(FactsOf(path, DecodeRecord(bytes)));
  }
  runs.clear();
  for (std::size_t i = kept.size(); i-- > 0;) {
    if (kept[i].action != Action::kRun) continue;
    KeptRecordFacts& run = runs.emplace_back(std::move(kept[i]));
    run.number = runs.size();
    for (const KeptRecordFacts& undo : kept) {
      if (undo.action == Action::kUndo && undo.undo_of == run.path) {
        run.undone = true;
        run.restored += undo.renames;
      }
    }
  }
  return true;
}

}  // namespace

std::u16string KeptRunPath(std::size_t number, bool& listed) {
  std::vector<KeptRecordFacts> runs;
  listed = KeptRuns(runs);
  return listed && number >= 1 && number <= runs.size() ? runs[number - 1].path : u"";
}

int ListKeptRecords() {
  std::vector<KeptRecordFacts> runs;
  if (!KeptRuns(runs)) return kIncomplete;
  std::u16string text;
  for (const KeptRecordFacts& run : runs) text += KeptRecordText(run, runs.size());
  if (runs.empty()) text = std::u16string(Say(Message::kNoRecordsKept)) + u"\n";
  return Print(text);
}

}  // namespace quennet
