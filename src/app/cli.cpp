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

// [-n | --dry-run] --undo RECORD, with --undo at `at`: the word after it is
// the record, whatever it looks like.
Request ParseUndo(const std::vector<std::u16string>& arguments, std::size_t at) {
  Request request;
  if (at + 1 == arguments.size()) return Wrong(Message::kNoRecordAfterUndo);
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i == at || i == at + 1) continue;
    if (arguments[i] == u"--record") {
      if (i + 1 == arguments.size() || i + 1 == at) return Wrong(Message::kNoFileAfterRecord);
      request.record_file = arguments[++i];
      if (request.record_file.empty()) return Wrong(Message::kEmptyRecordName);
      continue;
    }
    if (arguments[i] != u"-n" && arguments[i] != u"--dry-run") {
      return Wrong(Message::kDoesNotGoWithUndo, arguments[i]);
    }
    request.mode = Mode::kPreview;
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
  // for help or the version: "./-h" or "-- -h" reaches a folder "-h".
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
    // Should it be no folder either, it was likely meant as an option.
    for (std::u16string_view option :
         {u"--undo", u"-n", u"--dry-run", u"--", u"--ignore", u"--windows-names", u"--record"}) {
      if (word == option) request.folder_note = LoneOptionText(word);
    }
  }
  // "--undo" alone is a folder, as any one word is.
  for (std::size_t i = 0; arguments.size() > 1 && i < arguments.size() && arguments[i] != u"--";
       ++i) {
    if (arguments[i] == u"--undo") return ParseUndo(arguments, i);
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
      request.record_file = arguments[i];
      if (request.record_file.empty()) return Wrong(Message::kEmptyRecordName);
    } else if (word == u"--windows-names") {
      request.windows_names = true;
    } else if (word == u"--ignore") {
      // The word after it is the name, whatever it looks like.
      if (++i == arguments.size()) return Wrong(Message::kNoNameAfterIgnore);
      const std::u16string& name = arguments[i];
      if (name.empty()) return Wrong(Message::kEmptyFolderName);
      bool path =
          std::any_of(name.begin(), name.end(), [&](char16_t c) { return IsSeparator(c, style); });
      if (name == u"." || name == u".." || path) {
        return Wrong(Message::kNotAFolderName, name);
      }
      request.ignored.push_back(name);
    } else if (word == u"--help" || word == u"-h" || word == u"--version") {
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
