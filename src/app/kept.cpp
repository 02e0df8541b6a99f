// The records kept in the user's state folder, or noted there where they
// lie elsewhere: made for a job, removed for their age, listed, and found by
// their number in the list.
#include "kept.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "console.h"
#include "fs.h"
#include "leaf.h"
#include "messages.h"
#include "path.h"
#include "record_file.h"
#include "record_format.h"
#include "record_locale.h"
#include "refusal.h"
#include "report.h"
#include "text.h"
#include "utf8.h"

namespace quennet {

namespace {

// The name of a kept record: the run's time in UTC, to the millisecond,
// with a "Z" to tell it from the local time that older versions named
// records by, so that the names sort as the runs came in any time zone and
// across the hour a change of daylight saving repeats; `take` counts the
// tries at one time.
std::u16string KeptRecordName(std::chrono::system_clock::time_point now, int take) {
  std::u16string name = MillisecondText(now, Clock::kUtc, "%Y-%m-%d_%H-%M-%S") + u"Z";
  if (take > 1) name += u"_" + DecimalText(take);
  return name + u".txt";
}

// The name of the note that names a record kept elsewhere (--record): the
// record's own name with this end in place of ".txt".
constexpr std::u16string_view kNoteEnd = u".where";

// When a kept record's job ran, as its name says.
struct KeptStamp {
  long long millis = 0;  // since 1970 in UTC; a local time read in today's time zone
  int take = 1;
  bool utc = false;    // named in UTC; else in local time, as older versions named it
  int fields[7] = {};  // year, month, day, hour, minute, second, millisecond as named
};

// Days from 1970-01-01 to the date, in the proleptic Gregorian calendar.
long long DaysFromCivil(long long year, int month, int day) {
  year -= month <= 2;
  long long era = (year >= 0 ? year : year - 399) / 400;
  long long of_era = year - era * 400;
  long long of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  long long of_cycle = of_era * 365 + of_era / 4 - of_era / 100 + of_year;
  return era * 146097 + of_cycle - 719468;
}

// Reads `name` as one KeptRecordName gives, or its note's (`note`), or one
// an older version gave in local time; false for any other name.
bool ReadKeptName(std::u16string_view name, KeptStamp& stamp, bool& note) {
  constexpr std::u16string_view kForm = u"0000-00-00_00-00-00.000";
  note = name.size() > kNoteEnd.size() && name.substr(name.size() - kNoteEnd.size()) == kNoteEnd;
  std::size_t end = name.size() - (note ? kNoteEnd.size() : 4);
  if (name.size() < kForm.size() + 4 || end < kForm.size() ||
      (!note && name.substr(end) != u".txt")) {
    return false;
  }
  auto digit = [&](std::size_t i) { return name[i] >= u'0' && name[i] <= u'9'; };
  for (std::size_t i = 0, field = 0; i < kForm.size(); ++i) {
    if (kForm[i] != u'0') {
      if (name[i] != kForm[i]) return false;
      ++field;
    } else if (!digit(i)) {
      return false;
    } else {
      stamp.fields[field] = stamp.fields[field] * 10 + (name[i] - u'0');
    }
  }
  std::size_t at = kForm.size();
  stamp.utc = at < end && name[at] == u'Z';
  if (stamp.utc) ++at;
  // Older versions took any digits here, after one "_" or none.
  if (at < end && name[at] == u'_') ++at;
  int take = 0;
  for (; at < end; ++at) {
    if (!digit(at) || take > 100000) return false;
    take = take * 10 + (name[at] - u'0');
  }
  stamp.take = std::max(take, 1);
  const int* f = stamp.fields;
  long long seconds = 0;
  if (stamp.utc) {
    seconds = DaysFromCivil(f[0], f[1], f[2]) * 86400 + f[3] * 3600 + f[4] * 60 + f[5];
  } else {
    // A local hour that came twice is read as one of them: the names of
    // older versions cannot tell which.
    std::tm local = {};
    local.tm_year = f[0] - 1900;
    local.tm_mon = f[1] - 1;
    local.tm_mday = f[2];
    local.tm_hour = f[3];
    local.tm_min = f[4];
    local.tm_sec = f[5];
    local.tm_isdst = -1;
    seconds = static_cast<long long>(std::mktime(&local));
  }
  stamp.millis = seconds * 1000 + f[6];
  return true;
}

// "2026-12-24 20:58:03": when the job of `stamp` ran, in local time.
std::u16string LocalTimeText(const KeptStamp& stamp) {
  char text[32];
  const int* f = stamp.fields;
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f[0], f[1], f[2], f[3], f[4],
                f[5]);
  if (stamp.utc) {
    std::time_t seconds = static_cast<std::time_t>(stamp.millis / 1000);
    if (const std::tm* local = std::localtime(&seconds)) {
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
    }
  }
  return std::u16string(text, text + std::strlen(text));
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
  std::u16string name;     // in the state folder
  std::u16string record;   // the record's path: the entry's own, or the one its note names
  bool note = false;       // a note of a record kept elsewhere, which is never removed for it
  KeptStamp stamp;         // when its job ran
  bool folder = false;     // a folder named like a record, which no record is
  bool elsewhere = false;  // `record` is the one its note names, not the entry itself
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
  std::vector<std::u16string_view> folders;
  for (const Subfolder& subfolder : listing.subfolders) {
    folders.push_back(
        std::u16string_view(listing.names).substr(subfolder.name_offset, subfolder.name_length));
  }
  for (std::u16string& name : names) {
    bool note = false;
    KeptStamp stamp;
    if (!ReadKeptName(name, stamp, note)) continue;
    KeptEntry& entry = entries.emplace_back();
    entry.stamp = stamp;
    entry.record = Joined(folder, name);
    entry.note = note;
    entry.folder = std::find(folders.begin(), folders.end(), name) != folders.end();
    if (note && !entry.folder) {
      std::string bytes;
      std::u16string noted;
      if (!ReadWholeFile(entry.record, bytes)) noted = NotedPath(bytes);
      if (!noted.empty()) {
        entry.record = std::move(noted);
        entry.elsewhere = true;
      }
    }
    entry.name = std::move(name);
  }
  std::sort(entries.begin(), entries.end(), [](const KeptEntry& a, const KeptEntry& b) {
    if (a.stamp.millis != b.stamp.millis) return a.stamp.millis < b.stamp.millis;
    if (a.stamp.take != b.stamp.take) return a.stamp.take < b.stamp.take;
    return a.name < b.name;
  });
  return {};
}

// Removes the records kept in `folder` older than kKeptDays, by the
// time in their names, and says so in one line: none ever goes unsaid. Of
// a record kept elsewhere only the note goes: the file is the user's.
void RemoveOldRecords(const std::u16string& folder, std::chrono::system_clock::time_point now) {
  auto oldest_kept = std::chrono::duration_cast<std::chrono::milliseconds>(
                         (now - std::chrono::hours(24 * kKeptDays)).time_since_epoch())
                         .count();
  std::size_t removed = 0;
  std::vector<KeptEntry> entries;
  // What cannot be listed now is removed another time.
  if (KeptEntries(folder, entries)) return;
  for (const KeptEntry& entry : entries) {
    if (entry.stamp.millis >= oldest_kept) break;
    if (!RemoveFile(Joined(folder, entry.name))) ++removed;
  }
  if (removed > 0) {
    ReportLine(Message::kOldRecordsRemoved, OldRecordsText(removed, kKeptDays, folder));
  }
}

// What the record at `path`, whose text is `text`, says of its job.
KeptRecordFacts FactsOf(const KeptEntry& entry, std::u16string_view text) {
  KeptRecordFacts facts;
  facts.path = entry.record;
  RecordHeader header;
  bool closed = false;
  std::size_t through = 0;
  std::vector<std::size_t> not_done;
  for (std::size_t at = 0, number = 1; at < text.size(); ++number) {
    std::size_t end = std::min(text.find(u'\n', at), text.size());
    std::u16string_view line = text.substr(at, end - at);
    at = end + 1;
    if (number == 1 || ReadHeaderLine(line, header)) continue;
    // The lines that settle the lines ahead of their renames name none,
    // and those not done take their lines back from the count.
    if (ReadDoneLine(line, through) || ReadNotDoneLine(line, not_done)) continue;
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
  if (!closed && header.lines_ahead) {
    // Stopped before its closing line: the renames its done lines settle as
    // made. The lines after them were written ahead of renames that may not
    // have begun.
    std::size_t settled = std::min(facts.renames, through);
    facts.renames = settled - static_cast<std::size_t>(std::count_if(
                                  not_done.begin(), not_done.end(),
                                  [&](std::size_t number) { return number <= settled; }));
  }
  if (!closed && !header.undo_of.empty()) facts.action = Action::kUndo;
  facts.started_in = header.started_in;
  facts.folders = header.folders;
  facts.undo_of = header.undo_of;
  facts.time = LocalTimeText(entry.stamp);
  return facts;
}

}  // namespace

namespace {

// KeepRecordInStateFolder in `folder`; the reason where it cannot.
std::error_code KeepRecordIn(const std::u16string& folder, Job& job) {
  JobRecord& record = job.record;
  std::error_code error = MakeFolders(folder);
  if (error) return error;
  auto now = std::chrono::system_clock::now();
  RemoveOldRecords(folder, now);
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
      // Not waited onto the device: FILE is the record, and a power cut that
      // loses the note loses only its place in the list of kept runs.
      error = note->Append(EncodeName(ExactText(noted) + u"\n"));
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

// Why `entry`, whose file holds `bytes` or could not be read for `error`,
// is no record to list; kRecord where it is one.
NotAKeptRecord::Reason WhyNoRecord(const KeptEntry& entry, const std::string& bytes,
                                   const std::error_code& error, std::u16string_view text) {
  if (entry.folder) return NotAKeptRecord::kFolder;
  // quennet keeps no record as a pipe or a device, so such an entry was no
  // run; a note's record that became one is a run's record that is lost.
  if (error == MakeError(Refusal::kNotAFile) && !entry.elsewhere) return NotAKeptRecord::kNotAFile;
  if (error) return NotAKeptRecord::kUnreadable;
  if (bytes.empty()) return NotAKeptRecord::kEmpty;
  std::u16string_view first = text.substr(0, text.find(u'\n'));
  if (!first.empty() && first.back() == u'\r') first.remove_suffix(1);
  return first == kExactHeader ? NotAKeptRecord::kRecord : NotAKeptRecord::kForeign;
}

// The kept runs, the newest first and numbered from 1, each with what the
// kept undos of it restored, and what is named like a kept record but is
// none, which takes no number; false, with the line written, where the
// state folder cannot be listed.
bool KeptRuns(std::vector<KeptRecordFacts>& runs, std::vector<NotAKeptRecord>* others = nullptr) {
  std::vector<KeptEntry> entries;
  if (!ListedEntries(entries)) return false;
  std::vector<KeptRecordFacts> kept;
  for (std::size_t place = 0; place < entries.size(); ++place) {
    const KeptEntry& entry = entries[place];
    std::string bytes;
    std::error_code error = entry.folder ? std::error_code() : ReadWholeFile(entry.record, bytes);
    std::u16string text = DecodeRecord(bytes);
    NotAKeptRecord other{entry.record, WhyNoRecord(entry, bytes, error, text), error, place};
    if (other.reason == NotAKeptRecord::kRecord) {
      kept.push_back(FactsOf(entry, text));
      kept.back().place = place;
    } else if (others) {
      others->push_back(std::move(other));
    }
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
  std::vector<NotAKeptRecord> others;
  listed = KeptRuns(runs, &others);
  if (!listed || number < 1 || number > runs.size()) return u"";
  // A record that cannot be read takes no number, but may be a newer run's:
  // the number would then name an older run than the one counted.
  for (const NotAKeptRecord& other : others) {
    if (other.reason == NotAKeptRecord::kUnreadable && other.place > runs[number - 1].place) {
      ReportLine(Message::kNewerKeptUnreadable,
                 Printable(other.path) + u": " + DescribeError(other.error));
      listed = false;
      return u"";
    }
  }
  return runs[number - 1].path;
}

int ListKeptRecords() {
  std::vector<KeptRecordFacts> runs;
  std::vector<NotAKeptRecord> others;
  if (!KeptRuns(runs, &others)) return kIncomplete;
  std::u16string text;
  for (const KeptRecordFacts& run : runs) text += KeptRecordText(run, runs.size());
  if (runs.empty()) text = std::u16string(Say(Message::kNoRecordsKept)) + u"\n";
  text += NotKeptRecordsText(others);
  return Print(text);
}

}  // namespace quennet
