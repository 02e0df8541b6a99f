// The command line's words read as a request.
#include "cli.h"

#include <algorithm>

#include "messages.h"
#include "text.h"

namespace quennet {

namespace {

Request Wrong(Message message, std::u16string_view word = {}) {
  Request request;
  request.what = Request::kWrong;
  request.problem = std::u16string(Say(message)) + Printable(word);
  return request;
}

// The number of a kept record, 1 the newest; 0 for a word that is none.
std::size_t KeptNumber(std::u16string_view word) {
  std::size_t number = 0;
  for (char16_t c : word) {
    if (c < u'0' || c > u'9' || number > 1000000) return 0;
    number = number * 10 + (c - u'0');
  }
  return number;
}

// Takes `file`, the word after --record, as the request's record file;
// false, with `request` made the wrong one, where it cannot be.
bool TakeRecordFile(const std::u16string& file, Request& request) {
  if (!request.record_file.empty()) {
    request = Wrong(Message::kRecordGivenTwice, file);
  } else if (file.empty()) {
    request = Wrong(Message::kEmptyRecordName);
  } else if (file == u"-") {
    request = Wrong(Message::kRecordNotStandardOutput);
  } else {
    request.record_file = file;
    return true;
  }
  return false;
}

// [-n | --dry-run] --undo RECORD or --undo-kept NUMBER, with the option at
// `at`: the word after it is the record, whatever it looks like.
Request ParseUndo(const std::vector<std::u16string>& arguments, std::size_t at) {
  Request request;
  bool kept = arguments[at] == u"--undo-kept";
  if (at + 1 == arguments.size()) {
    return Wrong(kept ? Message::kNoNumberAfterUndoKept : Message::kNoRecordAfterUndo);
  }
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i == at || i == at + 1) continue;
    if (arguments[i] == u"--record") {
      if (i + 1 == arguments.size() || i + 1 == at) return Wrong(Message::kNoFileAfterRecord);
      if (!TakeRecordFile(arguments[++i], request)) return request;
      continue;
    }
    if (arguments[i] != u"-n" && arguments[i] != u"--dry-run") {
      return Wrong(kept ? Message::kDoesNotGoWithUndoKept : Message::kDoesNotGoWithUndo,
                   arguments[i]);
    }
    request.mode = Mode::kPreview;
  }
  if (kept) {
    request.kept = KeptNumber(arguments[at + 1]);
    if (request.kept == 0) return Wrong(Message::kNoNumberAfterUndoKept);
    request.what = Request::kUndo;
    return request;
  }
  request.record = arguments[at + 1];
  if (request.record.empty()) return Wrong(Message::kEmptyRecordName);
  request.what = Request::kUndo;
  return request;
}

}  // namespace

Request ParseArguments(const std::vector<std::u16string>& arguments, PathStyle style) {
  Request request;
  // One word alone is the folder, whatever it looks like, unless it asks
  // for help, the version or the kept records, which change nothing:
  // "./-h" or "-- -h" reaches a folder "-h".
  if (arguments.size() == 1) {
    const std::u16string& word = arguments[0];
    if (word == u"--help" || word == u"-h" || (style == PathStyle::kWindows && word == u"/?")) {
      request.what = Request::kHelp;
      return request;
    }
    if (word == u"--version") {
      request.what = Request::kVersion;
      return request;
    }
    if (word == u"--kept") {
      request.what = Request::kListKept;
      return request;
    }
    // Should it be no folder either, it was likely meant as an option.
    for (std::u16string_view option : {u"--undo", u"--undo-kept", u"-n", u"--dry-run", u"--",
                                       u"--ignore", u"--windows-names", u"--record"}) {
      if (word == option) request.folder_note = LoneOptionText(word);
    }
  }
  // "--undo" alone is a folder, as any one word is.
  for (std::size_t i = 0; arguments.size() > 1 && i < arguments.size() && arguments[i] != u"--";
       ++i) {
    if (arguments[i] == u"--undo" || arguments[i] == u"--undo-kept") return ParseUndo(arguments, i);
  }
  // Otherwise an option may stand anywhere before "--", so that a "-n"
  // typed after the folder still previews rather than renames.
  bool options_end = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::u16string& word = arguments[i];
    bool option = !options_end && arguments.size() > 1 && word.size() > 1 && word[0] == u'-';
    if (!option) {
      // "" would be the current folder to some calls and the root to others.
      if (word.empty()) return Wrong(Message::kEmptyFolderName);
      request.folders.push_back(word);
    } else if (word == u"--") {
      options_end = true;
    } else if (word == u"-n" || word == u"--dry-run") {
      request.mode = Mode::kPreview;
    } else if (word == u"--record") {
      // The word after it is the file, whatever it looks like.
      if (++i == arguments.size()) return Wrong(Message::kNoFileAfterRecord);
      if (!TakeRecordFile(arguments[i], request)) return request;
    } else if (word == u"--windows-names") {
      request.windows_names = true;
    } else if (word == u"--ignore") {
      // The word after it is the name, whatever it looks like.
      if (++i == arguments.size()) return Wrong(Message::kNoNameAfterIgnore);
      const std::u16string& name = arguments[i];
      if (name.empty()) return Wrong(Message::kEmptyIgnoredName);
      bool path =
          std::any_of(name.begin(), name.end(), [&](char16_t c) { return IsSeparator(c, style); });
      if (name == u"." || name == u".." || path) {
        return Wrong(Message::kNotAFolderName, name);
      }
      request.ignored.push_back(name);
    } else if (word == u"--help" || word == u"-h" || word == u"--version" || word == u"--kept") {
      return Wrong(Message::kTakesNoOtherArguments, word);
    } else {
      return Wrong(Message::kUnknownOption, word);
    }
  }
  if (request.folders.empty()) return Wrong(Message::kNoFolderGiven);
  request.what = Request::kRun;
  return request;
}

}  // namespace quennet
