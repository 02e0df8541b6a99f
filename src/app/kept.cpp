// The records kept in the user's state folder: made for a job, let go for
// their age, listed, and found by their number in the list.
#include "kept.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "console.h"
#include "fs.h"
#include "leaf.h"
#include "messages.h"
#include "path.h"
#include "record_file.h"
#include "record_format.h"
#include "record_locale.h"
#include "report.h"
#include "text.h"
#include "utf8.h"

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

// The name of the note that names a record kept elsewhere (--record): the
// record's own name with this end in place of ".txt".
constexpr std::u16string_view kNoteEnd = u".where";

// Whether `name` is one KeptRecordName gives, or its note's; `note` says which.
bool IsKeptRecordName(std::u16string_view name, bool& note) {
  constexpr std::u16string_view kForm = u"0000-00-00_00-00-00.000";
  note = name.size() > kNoteEnd.size() && name.substr(name.size() - kNoteEnd.size()) == kNoteEnd;
  std::size_t end = note ? kNoteEnd.size() : 4;
  if (name.size() < kForm.size() + end || (!note && name.substr(name.size() - 4) != u".txt")) {
    return false;
  }
  for (std::size_t i = 0; i < name.size() - end; ++i) {
    bool digit = name[i] >= u'0' && name[i] <= u'9';
    if (i >= kForm.size()) {
      if (!(digit || (i == kForm.size() && name[i] == u'_'))) return false;
    } else if (kForm[i] == u'0' ? !digit : name[i] != kForm[i]) {
      return false;
    }
  }
  return true;
}

// The path a note names; empty where its text is none a note holds.
std::u16string NotedPath(const std::string& bytes) {
  std::u16string text = DecodeName(bytes);
  std::u16string path;
  if (text.empty() || text.back() != u'\n') return {};
  text.pop_back();
  if (!FromExactText(text, path) || RootLength(path) == 0) return {};
  return path;
}

// One entry of the state folder that stands for a kept record.
struct KeptEntry {
  std::u16string name;    // in the state folder
  std::u16string record;  // the record's path: the entry's own, or the one its note names
  bool note = false;      // a note of a record kept elsewhere, which is never removed for it
};

// The kept records in `folder`, oldest first; none where there is no such
// folder, and the reason where it cannot be listed. A note that cannot be
// read names itself, so that it is listed all the same.
std::error_code KeptEntries(const std::u16string& folder, std::vector<KeptEntry>& entries) {
  FolderListing listing;
  std::error_code error;
  entries.clear();
  ListResult result = ListFolder(nullptr, folder, Keep::kOpen, Identify{}, listing, error);
  if (result == ListResult::kMissing) return {};
  if (result != ListResult::kListed) return error ? error : NoSuchFolder();
  std::vector<std::u16string> names;
  if (std::error_code unlisted = ListAllNames(listing.handle, names)) return unlisted;
  std::sort(names.begin(), names.end());
  for (std::u16string& name : names) {
    bool note = false;
    if (!IsKeptRecordName(name, note)) continue;
    KeptEntry& entry = entries.emplace_back();
    entry.record = Joined(folder, name);
    entry.note = note;
    if (note) {
      std::string bytes;
      std::u16string noted;
      if (!ReadWholeFile(entry.record, bytes)) noted = NotedPath(bytes);
      if (!noted.empty()) entry.record = std::move(noted);
    }
    entry.name = std::move(name);
  }
  return {};
}

// Lets go of the records kept in `folder` older than kKeptDays, by the
// time in their names, and says so in one line: none ever goes unsaid. Of
// a record kept elsewhere only the note goes: the file is the user's.
void LetGoOfOldRecords(const std::u16string& folder, std::chrono::system_clock::time_point now) {
  std::u16string oldest_kept = KeptRecordName(now - std::chrono::hours(24 * kKeptDays), 1);
  std::size_t let_go = 0;
  std::vector<KeptEntry> entries;
  // What cannot be listed now is let go another time.
  if (KeptEntries(folder, entries)) return;
  for (const KeptEntry& entry : entries) {
    if (entry.name >= oldest_kept) break;
    if (!RemoveFile(Joined(folder, entry.name))) ++let_go;
  }
  if (let_go > 0) ReportLine(Message::kOldRecordsLetGo, OldRecordsText(let_go, kKeptDays, folder));
}

// What the record at `path`, whose text is `text`, says of its job.
KeptRecordFacts FactsOf(const KeptEntry& entry, std::u16string_view text) {
  KeptRecordFacts facts;
  facts.path = entry.record;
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
  std::u16string_view name = entry.name;
  facts.time = std::u16string(name.substr(0, 10)) + u" " + std::u16string(name.substr(11, 8));
  for (std::size_t i = 11; i < facts.time.size(); ++i) {
    if (facts.time[i] == u'-') facts.time[i] = u':';
  }
  return facts;
}

}  // namespace

namespace {

// KeepRecordInStateFolder in `folder`; the reason where it cannot.
std::error_code KeepRecordIn(const std::u16string& folder, Job& job) {
  KeptRecord& record = job.record;
  std::error_code error = MakeFolders(folder);
  if (error) return error;
  auto now = std::chrono::system_clock::now();
  LetGoOfOldRecords(folder, now);
  // A record named already is kept where it is, and the folder notes
  // where: the note alone is made here.
  const bool named = record.file != nullptr;
  std::u16string noted;
  if (named) {
    noted = record.file->path();
    if (RootLength(noted) == 0) noted = Joined(job.header.started_in, noted);
  }
  for (int take = 1; take <= 100; ++take) {
    std::u16string name = KeptRecordName(now, take);
    if (named) {
      name.replace(name.size() - 4, 4, kNoteEnd);
      std::u16string path = Joined(folder, name);
      std::unique_ptr<NewFile> note = NewFile::Create(path, error);
      if (!note && error == AlreadyExists()) continue;
      if (!note) return error;
      error = note->Append(EncodeName(ExactText(noted) + u"\n"));
      if (!error) error = note->Sync();
      note.reset();
      // A note cut short names no record.
      if (error) {
        (void)RemoveFile(path);
        return error;
      }
      record.note = path;
      return {};
    }
    record.file = RecordFile::Create(Joined(folder, name), job.header, error);
    if (record.file || error != AlreadyExists()) break;
  }
  if (named || !record.file) return error;
  record.in_state_folder = true;
  return {};
}

}  // namespace

bool KeepRecordInStateFolder(Job& job, std::u16string& why) {
  std::u16string folder = UserStateFolder();
  if (folder.empty()) {
    why = Say(Message::kNoStateFolder);
    return false;
  }
  std::error_code error = KeepRecordIn(folder, job);
  if (error) why = Printable(folder) + u": " + DescribeError(error);
  return !error;
}

namespace {

// The kept records, oldest first; false, with the line written, where the
// state folder cannot be listed.
bool ListedEntries(std::vector<KeptEntry>& entries) {
  entries.clear();
  std::u16string folder = UserStateFolder();
  if (folder.empty()) return true;
  if (std::error_code error = KeptEntries(folder, entries)) {
    ReportLine(Message::kCannotListKept, Printable(folder) + u": " + DescribeError(error));
    return false;
  }
  return true;
}

// The kept runs, the newest first and numbered from 1, each with what the
// kept undos of it restored; false, with the line written, where the
// state folder cannot be listed.
bool KeptRuns(std::vector<KeptRecordFacts>& runs) {
  std::vector<KeptEntry> entries;
  if (!ListedEntries(entries)) return false;
  std::vector<KeptRecordFacts> kept;
  for (const KeptEntry& entry : entries) {
    // One that cannot be read is listed all the same, by its time.
    std::string bytes;
    if (ReadWholeFile(entry.record, bytes)) bytes.clear();
    kept.push_back(FactsOf(entry, DecodeRecord(bytes)));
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

bool IsKeptRecord(const std::u16string& path) {
  std::vector<KeptEntry> entries;
  std::u16string folder = UserStateFolder();
  // Where the folder cannot be listed, the undo keeps its record all the
  // same: one too many does no harm, one missing leaves its run listed as
  // never undone.
  if (folder.empty() || KeptEntries(folder, entries)) return true;
  return std::any_of(entries.begin(), entries.end(),
                     [&](const KeptEntry& entry) { return entry.record == path; });
}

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
  return Write(Stream::kOut, text) ? kIncomplete : kCompleted;
}

}  // namespace quennet
