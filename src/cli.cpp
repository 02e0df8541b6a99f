#include "cli.h"

#include "platform.h"
#include "refusal.h"

namespace quennet {

void WriteUsage() {
  WriteLocalized(Stream::kOut, u"使用方法\n\tquennet [フォルダー名]\n",
                 u"Usage:\n\tquennet [folder]\n");
}

void WriteHelp() {
  WriteLocalized(
      Stream::kOut,
      u"使用方法\n"
      u"\tquennet [-n | --dry-run] [--] フォルダー名\n"
      u"\tquennet --help | --version\n"
      u"\n"
      u"フォルダー名の下の末端のフォルダー (サブフォルダーのないフォルダー) の名前にある\n"
      u"全角の英数字と記号を半角に、全角の空白を半角の空白に直して名前を変更します。\n"
      u"変更ごとに元のパスと新しいパスを 1 行に表示し、最後に変更した数を表示します。\n"
      u"\n"
      u"  -n, --dry-run  名前を変更せず、変更される内容と断られる変更を表示します。\n"
      u"                 終了ステータスは実際の実行と同じです "
      u"(試みて初めて分かる入出力エラーを除く)。\n"
      u"  --help         この説明を表示します。\n"
      u"  --version      版を表示します。\n"
      u"  --             その次の引数をフォルダー名とします (\"-\" で始まる名前に)。\n"
      u"\n"
      u"終了ステータス:\n"
      u"  0  完了しました。\n"
      u"  1  引数が正しくありません。何も変更していません。\n"
      u"  2  変更できないか辿れないフォルダーがあったか、出力を書き込めませんでした。\n"
      u"  130 など  中断されました (シグナルによる終了。Windows では 0xC000013A)。\n",
      u"Usage:\n"
      u"\tquennet [-n | --dry-run] [--] folder\n"
      u"\tquennet --help | --version\n"
      u"\n"
      u"Renames every leaf folder (one with no subfolders) below the folder, folding the\n"
      u"full-width letters, digits and punctuation in its name to ASCII and U+3000 to a space.\n"
      u"Prints one line per rename, old path and new path, then how many folders changed.\n"
      u"\n"
      u"  -n, --dry-run  rename nothing; print the lines and refusals a real run would print.\n"
      u"                 Its status is the real run's, except for what only the attempt\n"
      u"                 can show (an I/O error).\n"
      u"  --help         print this help.\n"
      u"  --version      print the version.\n"
      u"  --             the next argument is the folder (for names that begin with \"-\").\n"
      u"\n"
      u"Exit status:\n"
      u"  0  the run completed.\n"
      u"  1  wrong arguments; nothing was touched.\n"
      u"  2  some folder could not be renamed or walked, or the output could not be written.\n"
      u"  130 and others  interrupted (death by the signal; 0xC000013A on Windows).\n");
}

Request ParseArguments(const std::vector<std::u16string>& arguments) {
  Request request;
  // One word alone is the folder, whatever it looks like, unless it asks
  // for help or the version.
  if (arguments.size() == 1) {
    const std::u16string& word = arguments[0];
    if (word == u"--help" || IsSystemHelpOption(word)) {
      request.what = Request::kHelp;
    } else if (word == u"--version") {
      request.what = Request::kVersion;
    } else {
      request.what = Request::kRun;
      request.folder = word;
    }
    return request;
  }
  std::size_t at = 0;
  if (at < arguments.size() && (arguments[at] == u"-n" || arguments[at] == u"--dry-run")) {
    request.mode = Mode::kPreview;
    ++at;
  }
  if (at < arguments.size() && arguments[at] == u"--") ++at;
  // Options, then exactly the folder; "--" alone is no folder.
  if (at > 0 && at + 1 == arguments.size()) {
    request.what = Request::kRun;
    request.folder = arguments[at];
  }
  return request;
}

}  // namespace quennet
