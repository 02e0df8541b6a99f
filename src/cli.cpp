#include "cli.h"

#include "platform.h"
#include "record.h"
#include "refusal.h"

namespace quennet {

std::error_code WriteUsage() {
  return WriteLocalized(Stream::kError,
                        u"使用方法\n"
                        u"\tquennet [フォルダー名]\n"
                        u"\tquennet [-n | --dry-run] [--] フォルダー名...\n"
                        u"\tquennet [-n | --dry-run] --undo 記録\n"
                        u"\tquennet --help | --version\n",
                        u"Usage:\n"
                        u"\tquennet [folder]\n"
                        u"\tquennet [-n | --dry-run] [--] folder...\n"
                        u"\tquennet [-n | --dry-run] --undo record\n"
                        u"\tquennet --help | --version\n");
}

std::error_code WriteHelp() {
  return WriteLocalized(
      Stream::kOut,
      u"使用方法\n"
      u"\tquennet [-n | --dry-run] [--] フォルダー名...\n"
      u"\tquennet [-n | --dry-run] --undo 記録\n"
      u"\tquennet --help | --version\n"
      u"\n"
      u"フォルダー名の下の末端のフォルダー (サブフォルダーのないフォルダー) の名前にある\n"
      u"全角の英数字と記号を半角に、全角の空白を半角の空白に直して名前を変更します。\n"
      u"変更ごとに元のパスと新しいパスを 1 行に表示し、最後に変更した数を表示します。\n"
      u"フォルダー名を複数指定すると、すべてを辿ってから指定した順に変更し、最後の数は\n"
      u"全体で 1 つです。複数のフォルダー名から辿れるフォルダーは 1 度だけ変更します。\n"
      u"この標準出力が記録です。残しておけば (quennet フォルダー名 > rec.txt) 元に戻せます。\n"
      u"\n"
      u"  -n, --dry-run  名前を変更せず、変更される内容と断られる変更を表示します。\n"
      u"                 終了ステータスは実際の実行と同じです "
      u"(試みて初めて分かる入出力エラーを除く)。\n"
      u"  --undo 記録    記録の変更を最後の行から順に元に戻し、戻すごとに今のパスと元のパスを\n"
      u"                 1 行に表示します。記録が「-」なら標準入力から読みます。記録の相対パスは\n"
      u"                 記録した実行を始めたフォルダーからのパスなので、そこで実行してください。\n"
      u"                 -n を付けると確認だけします。\n"
      u"  -h, --help     この説明を表示します。\n"
      u"  --version      版を表示します。\n"
      u"  --             その後の引数をすべてフォルダー名とします (\"-\" で始まる名前に)。\n"
      u"\n"
      u"終了ステータス:\n"
      u"  0  完了しました。\n"
      u"  1  引数が正しくないか、記録を元に戻せません。何も変更していません。\n"
      u"  2  変更できないか辿れないフォルダーがあったか (指定したフォルダーがない、\n"
      u"     フォルダーでない、読めない場合も)、出力を書き込めなかったか、\n"
      u"     メモリーが足りなくなりました。\n"
      u"  130 など  中断されました (シグナルによる終了。Windows では 0xC000013A)。\n",
      u"Usage:\n"
      u"\tquennet [-n | --dry-run] [--] folder...\n"
      u"\tquennet [-n | --dry-run] --undo record\n"
      u"\tquennet --help | --version\n"
      u"\n"
      u"Renames every leaf folder (one with no subfolders) below each folder, folding the\n"
      u"full-width letters, digits and punctuation in its name to ASCII and U+3000 to a space.\n"
      u"Prints one line per rename, old path and new path, then how many folders changed.\n"
      u"Several folders are all walked first, then renamed in the order given, with one\n"
      u"count at the end; a folder reached from two of them is renamed once.\n"
      u"That output is the record: keep it (quennet folder > rec.txt) to take the run back.\n"
      u"\n"
      u"  -n, --dry-run  rename nothing; print the lines and refusals a real run would print.\n"
      u"                 Its status is the real run's, except for what only the attempt\n"
      u"                 can show (an I/O error).\n"
      u"  --undo record  rename the folders of a record back, from its last line to its first,\n"
      u"                 printing the path now and the path restored for each. \"-\" reads the\n"
      u"                 record from standard input. Relative paths in a record are relative to\n"
      u"                 the folder the recorded run started in: undo from there. With -n,\n"
      u"                 only check.\n"
      u"  -h, --help     print this help.\n"
      u"  --version      print the version.\n"
      u"  --             every argument after it is a folder (for names that begin with \"-\").\n"
      u"\n"
      u"Exit status:\n"
      u"  0  the run completed.\n"
      u"  1  wrong arguments, or a record that cannot be undone; nothing was touched.\n"
      u"  2  some folder could not be renamed or walked (a given folder among them that is\n"
      u"     missing, not a folder or unreadable), the output could not be written, or\n"
      u"     memory ran out.\n"
      u"  130 and others  interrupted (death by the signal; 0xC000013A on Windows).\n");
}

namespace {

Request Wrong(std::u16string_view japanese, std::u16string_view english,
              std::u16string_view word = {}) {
  Request request;
  request.what = Request::kWrong;
  request.problem = std::u16string(Localized(japanese, english)) + Printable(word);
  return request;
}

// What a walk error of the one folder given goes on to say where that word
// names an option: it was likely meant as one.
std::u16string LoneOptionNote(const std::u16string& word) {
  return std::u16string(
      Localized(u"。" + word + u" はオプションで、後に引数が要ります (quennet --help を参照)",
                u"; " + word + u" is an option and needs more words (see quennet --help)"));
}

// [-n | --dry-run] --undo RECORD, with --undo at `at`: the word after it is
// the record, whatever it looks like.
Request ParseUndo(const std::vector<std::u16string>& arguments, std::size_t at) {
  Request request;
  if (at + 1 == arguments.size()) {
    return Wrong(u"--undo の後に記録がありません", u"--undo needs a record");
  }
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i == at || i == at + 1) continue;
    if (arguments[i] != u"-n" && arguments[i] != u"--dry-run") {
      return Wrong(u"--undo と一緒には使えません: ", u"does not go with --undo: ", arguments[i]);
    }
    request.mode = Mode::kPreview;
  }
  request.record = arguments[at + 1];
  if (request.record.empty()) return Wrong(u"記録の名前が空です", u"empty record name");
  request.what = Request::kUndo;
  return request;
}

}  // namespace

Request ParseArguments(const std::vector<std::u16string>& arguments) {
  Request request;
  // One word alone is the folder, whatever it looks like, unless it asks
  // for help or the version: "./-h" or "-- -h" reaches a folder "-h".
  if (arguments.size() == 1) {
    const std::u16string& word = arguments[0];
    if (word == u"--help" || word == u"-h" || IsSystemHelpOption(word)) {
      request.what = Request::kHelp;
      return request;
    }
    if (word == u"--version") {
      request.what = Request::kVersion;
      return request;
    }
    if (word == u"--undo" || word == u"-n" || word == u"--dry-run" || word == u"--") {
      request.folder_note = LoneOptionNote(word);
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
  for (const std::u16string& word : arguments) {
    bool option = !options_end && arguments.size() > 1 && word.size() > 1 && word[0] == u'-';
    if (!option) {
      // "" would be the current folder to some calls and the root to others.
      if (word.empty()) return Wrong(u"フォルダー名が空です", u"empty folder name");
      request.folders.push_back(word);
    } else if (word == u"--") {
      options_end = true;
    } else if (word == u"-n" || word == u"--dry-run") {
      request.mode = Mode::kPreview;
    } else if (word == u"--help" || word == u"-h" || word == u"--version") {
      return Wrong(u"他の引数と一緒には使えません: ", u"takes no other arguments: ", word);
    } else {
      return Wrong(u"不明なオプションです: ", u"unknown option: ", word);
    }
  }
  if (request.folders.empty()) return Wrong(u"フォルダー名がありません", u"no folder given");
  request.what = Request::kRun;
  return request;
}

}  // namespace quennet
