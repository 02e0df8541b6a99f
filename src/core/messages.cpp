// Every Japanese and English text of quennet, and the choice between them.
#include "messages.h"

#include <algorithm>
#include <iterator>

#include "path.h"
#include "refusal.h"
#include "text.h"

namespace quennet {

namespace {

struct Entry {
  Words words;
  ErrorLine error_line;
};

// In the order of Message.
constexpr Entry kEntries[] = {
    {{u"名前を変更できません: ", u"cannot rename: "}, ErrorLine::kStarts},
    {{u"フォルダーを辿れません: ", u"cannot walk folder: "}, ErrorLine::kStarts},
    {{u"一覧を読めないため、末端のフォルダーとして扱いました: ",
      u"could not be listed; taken as a leaf: "},
     ErrorLine::kStarts},
    {{u"標準出力に書き込めません: ", u"cannot write to standard output: "}, ErrorLine::kStarts},
    {{u"元に戻せません。何も変更していません: ", u"cannot undo; nothing was renamed: "},
     ErrorLine::kStarts},
    {{u"--undo の後に記録がありません", u"--undo needs a record"}, ErrorLine::kWhole},
    {{u"--undo と一緒には使えません: ", u"does not go with --undo: "}, ErrorLine::kStarts},
    {{u"--undo-kept と一緒には使えません: ", u"does not go with --undo-kept: "},
     ErrorLine::kStarts},
    {{u"記録の名前が空です", u"empty record name"}, ErrorLine::kWhole},
    {{u"フォルダー名が空です", u"empty folder name"}, ErrorLine::kWhole},
    {{u"他の引数と一緒には使えません: ", u"takes no other arguments: "}, ErrorLine::kStarts},
    {{u"不明なオプションです: ", u"unknown option: "}, ErrorLine::kStarts},
    {{u"フォルダー名がありません", u"no folder given"}, ErrorLine::kWhole},
    {{u"--ignore の後にフォルダーの名前がありません", u"--ignore needs a folder's name"},
     ErrorLine::kWhole},
    {{u"--record の後にファイル名がありません", u"--record needs a file"}, ErrorLine::kWhole},
    {{u"--ignore にはパスでなくフォルダーの名前を指定します: ",
      u"--ignore takes a folder's name, not a path: "},
     ErrorLine::kStarts},
    {{u"--undo-kept の後に残した記録の番号がありません (quennet --kept で一覧を表示します)",
      u"--undo-kept needs the number of a kept record (quennet --kept lists them)"},
     ErrorLine::kWhole},
    {{u"1 回しか指定できません: ", u"may be given only once: "}, ErrorLine::kStarts},
    // Standard output holds the record already, in the locale's encoding;
    // the exact one beside it would garble both.
    {{u"--record には「-」でなくファイル名を指定します (標準出力はすでに記録です)",
      u"--record takes a file, not \"-\" (standard output is the record already)"},
     ErrorLine::kWhole},
    {{u"--ignore の後のフォルダーの名前が空です",
      u"--ignore needs a folder's name, not an empty word"},
     ErrorLine::kWhole},
    // A whole line is matched whole: a folder may well be called
    // "interrupted".
    {{u"中断しました", u"interrupted"}, ErrorLine::kWhole},
    {{u"空いているファイル記述子が足りず、フォルダーを辿れません (ulimit -n)",
      u"too few file descriptors are free to walk the folder (ulimit -n)"},
     ErrorLine::kWhole},
    {{u"ロケールを設定できません。表示できない文字は ? になります: ",
      u"cannot set the locale; what it cannot show prints as \"?\": "},
     ErrorLine::kStarts},
    {{u"メモリーが足りません。何も変更していません", u"out of memory; nothing was renamed"},
     ErrorLine::kWhole},
    {{u"メモリーが足りません。次の変更の前で止めました",
      u"out of memory; stopped before the next rename"},
     ErrorLine::kWhole},
    {{u"名前を変えたフォルダーが元の名前にも新しい名前にもありません。これ以上変更しません: ",
      u"the folder is under neither its old nor its new name; no further rename was made: "},
     ErrorLine::kStarts},
    {{u"新しい名前を取っておくために作った空のフォルダーを削除できず、残っています: ",
      u"the empty folder made to hold the new name could not be removed and stays: "},
     ErrorLine::kStarts},
    {{u"このファイルシステムのドライバーは名前を変えたフォルダーの中身を失うため、何も変更していま"
      u"せん: ",
      u"this file system's driver loses what a renamed folder holds; nothing was renamed: "},
     ErrorLine::kStarts},
    {{u"記録のファイルを作れません。何も変更していません: ",
      u"cannot make the record file; nothing was renamed: "},
     ErrorLine::kStarts},
    {{u"記録のファイルに書き込めません: ", u"cannot write to the record file: "},
     ErrorLine::kStarts},
    {{u"変更の行がない記録のファイルを削除できず、残っています: ",
      u"the record file, which holds no rename, could not be removed and stays: "},
     ErrorLine::kStarts},
    {{u"記録を残せません。記録は標準出力だけです: ",
      u"cannot keep the record; standard output alone holds it: "},
     ErrorLine::kStarts},
    {{u"記録を残せないため、何も変更していません: ",
      u"cannot keep the record, so nothing was renamed: "},
     ErrorLine::kStarts},
    {{u"記録の場所を状態フォルダーに書けません。--kept の一覧に載りません: ",
      u"cannot note the record in the state folder; --kept will not list it: "},
     ErrorLine::kStarts},
    {{u"記録を残しました: ", u"record kept in "}, ErrorLine::kStarts},
    {{u"古くなった記録を手放しました: ", u"kept records let go for their age: "},
     ErrorLine::kStarts},
    {{u"変更を断ったフォルダー: ", u"folders refused: "}, ErrorLine::kStarts},
    {{u"元に戻せなかったフォルダー: ", u"folders not restored: "}, ErrorLine::kStarts},
    {{u"その番号の記録は残っていません (quennet --kept で一覧を表示します): ",
      u"no kept record has that number (quennet --kept lists them): "},
     ErrorLine::kStarts},
    {{u"それより新しい残した記録を読めず、その番号がどの実行か確かではないため、何も変更していませ"
      u"ん"
      u" (quennet --kept で一覧を表示します): ",
      u"a newer kept record cannot be read, so the number may not name the run meant; nothing "
      u"was renamed (quennet --kept lists them): "},
     ErrorLine::kStarts},
    {{u"残した記録の一覧を読めません: ", u"cannot list the kept records: "}, ErrorLine::kStarts},
    {{u"すでに元の名前なので、そのままにしたフォルダー: ",
      u"folders left as they are, under their old name already: "},
     ErrorLine::kStarts},
    {{u"記録の最後の行が途中で切れています。その行の変更はそのままです: ",
      u"the record's last line is cut short; its rename, if any, stays as it is: "},
     ErrorLine::kStarts},
    {{u"記録の相対パスの多くが見つかりません。実行を始めたフォルダーで元に戻してください",
      u"most of the record's relative paths are not there: undo in the folder the run started in"},
     ErrorLine::kWhole},
    {{u"quennet が書く行ではありません: ", u"not a line quennet writes: "}, ErrorLine::kNone},
    {{u"元に戻したときの記録です。変更をやり直すには、"
      u"そのフォルダーにもう一度 quennet を実行してください",
      u"this is the record of an undo; to redo the renames, run quennet on the folder again"},
     ErrorLine::kNone},
    {{u"-n による確認の記録で、元に戻す変更はありません",
      u"this is the record of a preview (-n), which renamed nothing"},
     ErrorLine::kNone},
    {{u"quennet の記録ではありません", u"this is not a record of quennet"}, ErrorLine::kNone},
    {{u"QUENNET_RECORD_ENCODING の文字コードはこのシステムにありません: ",
      u"QUENNET_RECORD_ENCODING names no encoding this system has: "},
     ErrorLine::kNone},
    {{u"記録した実行を始めたフォルダーがありません: ",
      u"the folder the recorded run started in is not there: "},
     ErrorLine::kNone},
    {{u"残した記録はありません", u"no record is kept"}, ErrorLine::kNone},
    {{u"Enter キーを押すと閉じます", u"Press Enter to close"}, ErrorLine::kNone},
    {{u"利用者の状態フォルダーを示す環境変数がありません",
      u"no environment variable names the user's state folder"},
     ErrorLine::kNone},
    {{u"使用方法", u"Usage:"}, ErrorLine::kWhole},
    // No line of a record begins with a tab: it prints as "?".
    {{u"\tquennet ", u"\tquennet "}, ErrorLine::kStarts},
    {{u"フォルダー名", u"folder"}, ErrorLine::kNone},
    {{u"名前", u"name"}, ErrorLine::kNone},
    {{u"ファイル", u"file"}, ErrorLine::kNone},
    {{u"記録", u"record"}, ErrorLine::kNone},
    {{u"番号", u"number"}, ErrorLine::kNone},
    // Each option's help, its lines as they stand after the help's column of
    // names.
    // -n, --dry-run
    {{u"名前を変更せず、変更される内容と断られる変更を表示します。\n"
      u"終了ステータスは実際の実行と同じです (試みて初めて分かる入出力エラーを除く)。\n",
      u"rename nothing; print the lines and refusals a real run would print.\n"
      u"Its status is the real run's, except for what only the attempt\n"
      u"can show (an I/O error).\n"},
     ErrorLine::kNone},
    // --undo record
    {{u"記録の変更を最後の行から順に元に戻し、戻すごとに今のパスと元のパスを\n"
      u"1 行に表示します。記録が「-」なら標準入力から読みます。--record や自動で\n"
      u"残した記録は実行を始めたフォルダーを覚えていて、どこからでも戻せます。\n"
      u"標準出力を保存した記録の相対パスは、その実行を始めたフォルダーで戻します。\n"
      u"-n を付けると確認だけします。\n",
      u"rename the folders of a record back, from its last line to its first,\n"
      u"printing the path now and the path restored for each. \"-\" reads the\n"
      u"record from standard input. A record of --record or one kept knows the\n"
      u"folder its run started in, and undoes from any folder; in a saved\n"
      u"standard output, relative paths are relative to the folder the run\n"
      u"started in: undo from there. With -n, only check.\n"},
     ErrorLine::kNone},
    // --kept
    {{u"自動で残した記録を新しい順に番号を付けて表示します (日時、フォルダー、\n"
      u"変更した数、元に戻したかどうか)。記録は 90 日残します。\n",
      u"list the kept records, the newest first and numbered: when, which\n"
      u"folders, how many renames, whether an undo has run. Each is kept 90 days.\n"},
     ErrorLine::kNone},
    // --undo-kept number
    {{u"--kept の番号の記録を元に戻します。1 が最新の実行です。\n",
      u"undo the kept record of that number; 1 is the newest run.\n"},
     ErrorLine::kNone},
    // --record file
    {{u"記録をファイルにも書きます。名前はロケールによらずそのままです。\n"
      u"ファイルがすでにあれば何も変更しません。\n",
      u"write the record to the file too, every name exact in any locale.\n"
      u"A file that is there already is never replaced.\n"},
     ErrorLine::kNone},
    // --windows-names
    {{u"Windows が使えない名前 (末尾の「.」や空白、\"<>:|?* などの文字、CON\n"
      u"などのデバイス名、大文字と小文字だけが違う名前) への変更を断ります。\n"
      u"FAT、exFAT、NTFS のボリュームでは指定しなくてもそうします。\n",
      u"refuse new names that Windows cannot use (a trailing dot or space,\n"
      u"characters such as \"<>:|?*, device names such as CON, a name that\n"
      u"differs from another only in letter case). Always so on FAT, exFAT\n"
      u"and NTFS volumes.\n"},
     ErrorLine::kNone},
    // --ignore name
    {{u"その名前のフォルダーを辿らず変更もせず、親を末端でなくすこともしません\n"
      u"(NAS の @eaDir、.AppleDouble、#recycle など)。何度でも指定できます。\n",
      u"a folder of that name is neither walked nor renamed, and does not\n"
      u"keep its parent from being a leaf (a NAS's @eaDir, .AppleDouble,\n"
      u"#recycle). May be given more than once.\n"},
     ErrorLine::kNone},
    // -h, --help
    {{u"この説明を表示します。\n", u"print this help.\n"}, ErrorLine::kNone},
    // --version
    {{u"版を表示します。\n", u"print the version.\n"}, ErrorLine::kNone},
    // --
    {{u"その後の引数をすべてフォルダー名とします (\"-\" で始まる名前に)。\n",
      u"every argument after it is a folder (for names that begin with \"-\").\n"},
     ErrorLine::kNone},
    // What quennet does, and its statuses: the help before and after the
    // options.
    {{u"フォルダー名の下の末端のフォルダー (サブフォルダーのないフォルダー) の名前にある\n"
      u"全角の英数字と記号を半角に、全角の空白を半角の空白に直して名前を変更します。\n"
      u"変更ごとに元のパスと新しいパスを 1 行に表示し、最後に変更した数を表示します。\n"
      u"フォルダー名を複数指定すると、すべてを辿ってから指定した順に変更し、最後の数は\n"
      u"全体で 1 つです。複数のフォルダー名から辿れるフォルダーは 1 度だけ変更します。\n"
      u"この標準出力が記録です。実行はどれも記録を利用者の状態フォルダーに自動で残し、\n"
      u"標準出力がファイルでないか行が欠けたときは最後の行で場所を示します。\n"
      u"--record で残すと、そのファイルが記録で、状態フォルダーはその場所を覚えます。\n"
      u"記録を残せなければ何も変更しません。\n",
      u"Renames every leaf folder (one with no subfolders) below each folder, folding the\n"
      u"full-width letters, digits and punctuation in its name to ASCII and U+3000 to a space.\n"
      u"Prints one line per rename, old path and new path, then how many folders changed.\n"
      u"Several folders are all walked first, then renamed in the order given, with one\n"
      u"count at the end; a folder reached from two of them is renamed once.\n"
      u"That output is the record. Every run also keeps its record in the user's state\n"
      u"folder, and says where on its last line where standard output is no file or lacks\n"
      u"lines. With --record, that file is the record, and the state folder notes where.\n"
      u"Where no record can be kept, nothing is renamed.\n"},
     ErrorLine::kNone},
    {{u"終了ステータス:\n"
      u"  0  完了しました。\n"
      u"  1  引数が正しくないか、記録を元に戻せません。何も変更していません。\n"
      u"  2  変更できないか辿れないフォルダーがあったか (指定したフォルダーがない、\n"
      u"     フォルダーでない、読めない場合も)、出力を書き込めなかったか、\n"
      u"     空いているファイル記述子かメモリーが足りなくなりました。\n"
      u"  130 など  中断されました (シグナルによる終了。Windows では 0xC000013A)。\n",
      u"Exit status:\n"
      u"  0  the run completed.\n"
      u"  1  wrong arguments, or a record that cannot be undone; nothing was touched.\n"
      u"  2  some folder could not be renamed or walked (a given folder among them that is\n"
      u"     missing, not a folder or unreadable), the output could not be written, or\n"
      u"     too few file descriptors were free, or memory ran out.\n"
      u"  130 and others  interrupted (death by the signal; 0xC000013A on Windows).\n"},
     ErrorLine::kNone},
};
static_assert(std::size(kEntries) == static_cast<std::size_t>(Message::kCount));

Words RefusalWords(Refusal refusal) {
  switch (refusal) {
    case Refusal::kDotName:
      return {u"新しい名前は「.」か「..」で、別のフォルダーを指します",
              u"the new name is \".\" or \"..\", which names another folder"};
    case Refusal::kFolderLoop:
      return {u"このフォルダーは自身の中にあります。もう一度は辿りません",
              u"the folder lies inside itself; not walked again"};
    case Refusal::kNotKeptAsPrinted:
      return {u"名前の末尾の「.」や空白は Windows に削られます",
              u"Windows would strip the name's trailing dot or space"};
    case Refusal::kForbiddenCharacter:
      return {u"名前に Windows で使えない文字が含まれます",
              u"the name holds a character Windows does not allow"};
    case Refusal::kDeviceName:
      return {u"名前が Windows のデバイス名になります", u"the name is a device name on Windows"};
    case Refusal::kUndecodedName:
      return {u"名前に読み取れなかった文字 (U+FFFD) が含まれます",
              u"the name holds U+FFFD, characters that could not be read"};
    case Refusal::kReplaced:
      return {u"フォルダーが走査の後で置き換えられました",
              u"the folder was replaced since the walk"};
    case Refusal::kLeadingDash:
      return {u"新しい名前は「-」で始まり、コマンドにオプションとして読まれます",
              u"the new name would begin with \"-\", which commands read as an option"};
    case Refusal::kLeadingDot:
      return {u"新しい名前は「.」で始まり、フォルダーが隠れます",
              u"the new name would begin with \".\", which hides the folder"};
    case Refusal::kForeignLink:
      return {u"パスの途中に別の利用者のリンクがあります",
              u"a link of another user's lies in the path"};
    case Refusal::kNotTold:
      return {u"記録の「?」からはどのフォルダーか分かりません",
              u"the record's \"?\" does not tell which folder it was"};
    case Refusal::kNameRefused:
      return {u"ファイルシステムが新しい名前を受け付けませんでした",
              u"the file system refused the new name"};
    case Refusal::kCaseTwin:
      return {u"大文字と小文字だけが違う名前があり、Windows では区別できません",
              u"a name that differs only in letter case is there, which Windows cannot tell apart"};
    case Refusal::kLosesRenamed:
      return {u"このファイルシステムのドライバーは名前を変えたフォルダーの中身を失います",
              u"this file system's driver loses what a renamed folder holds"};
    case Refusal::kIgnoredName:
      return {u"新しい名前は --ignore で飛ばす名前です",
              u"the new name is one that --ignore passes over"};
    case Refusal::kLinkInPlace:
      return {u"変更したフォルダーの場所にリンクがあります",
              u"a link stands where the renamed folder was"};
    case Refusal::kUnsettled:
      return {
          u"記録からは実行がこの名前を変えたか分からず、このファイルシステムには確かめる"
          u"フォルダーの番号がありません。確かめてから手で戻してください",
          u"the record does not say whether the run renamed it, and this file system keeps "
          u"no folder ids to tell; check it and rename it by hand"};
    case Refusal::kNotTheRunsFolder:
      return {u"新しい名前のフォルダーは実行が名前を変えたものではありません",
              u"the folder of the new name is not the one the run renamed"};
    case Refusal::kNotAFile:
      return {u"ファイルではなく、パイプやデバイスなどです",
              u"not a file, but a pipe, a device or the like"};
  }
  return {u"?", u"?"};
}

// What follows the count in each closing line.
Words ClosingWords(Action action, Mode mode) {
  bool preview = mode == Mode::kPreview;
  if (action == Action::kUndo) {
    return preview ? Words{u"個のフォルダーを元に戻します。", u" folder(s) would be restored."}
                   : Words{u"個のフォルダーを元に戻しました。", u" folder(s) restored."};
  }
  return preview ? Words{u"個のフォルダーを変更します。", u" folder(s) would be changed."}
                 : Words{u"個のフォルダーを変更しました。", u" folder(s) changed."};
}

bool StartsWith(std::u16string_view text, std::u16string_view start) {
  return text.substr(0, start.size()) == start;
}

}  // namespace

namespace {

Audience audience;

}  // namespace

void SetAudience(const Audience& told) { audience = told; }

namespace {

// Whether the user is to read `japanese` rather than its English.
bool InJapanese(std::u16string_view japanese) {
  bool japanese_read = !audience.reads_japanese || audience.reads_japanese();
  return japanese_read && (!audience.can_show || audience.can_show(japanese));
}

}  // namespace

std::u16string Localized(std::u16string_view japanese, std::u16string_view english) {
  return std::u16string(InJapanese(japanese) ? japanese : english);
}

std::u16string_view Localized(const Words& words) {
  return InJapanese(words.japanese) ? words.japanese : words.english;
}

const Words& WordsOf(Message message) { return kEntries[static_cast<int>(message)].words; }

ErrorLine ErrorLineOf(Message message) { return kEntries[static_cast<int>(message)].error_line; }

std::u16string_view Say(Message message) { return Localized(WordsOf(message)); }

std::u16string DescribeError(const std::error_code& error) {
  if (error.category() != RefusalCategory()) {
    if (audience.system_error) return audience.system_error(error.value());
    return DecimalText(error.value());
  }
  return std::u16string(Localized(RefusalWords(static_cast<Refusal>(error.value()))));
}

std::u16string ClosingLine(Action action, Mode mode, long long count) {
  Words words = ClosingWords(action, mode);
  std::u16string number = DecimalText(count);
  return std::u16string(Localized(number + std::u16string(words.japanese) + u"\n",
                                  number + std::u16string(words.english) + u"\n"));
}

bool IsClosingLine(std::u16string_view line, Action& action, Mode& mode) {
  std::size_t digits = 0;
  while (digits < line.size() && line[digits] >= u'0' && line[digits] <= u'9') ++digits;
  if (digits == 0) return false;
  std::u16string_view rest = line.substr(digits);
  for (Action a : {Action::kRun, Action::kUndo}) {
    for (Mode m : {Mode::kRename, Mode::kPreview}) {
      Words words = ClosingWords(a, m);
      if (rest == words.japanese || rest == words.english) {
        action = a;
        mode = m;
        return true;
      }
    }
  }
  return false;
}

std::u16string LostLinesText(const std::error_code& error, Action action, Mode mode,
                             long long count, long long lost) {
  // The count the closing line would have given, and the lines lost of it.
  Words words = ClosingWords(action, mode);
  std::u16string reason = DescribeError(error);
  std::u16string number = DecimalText(count);
  std::u16string missing = DecimalText(lost);
  std::u16string_view english = words.english.substr(0, words.english.size() - 1);  // no full stop
  return std::u16string(Localized(reason + u"。" + number + std::u16string(words.japanese) +
                                      u"そのうち" + missing + u"個の行がありません",
                                  reason + u"; " + number + std::u16string(english) + u", " +
                                      missing + u" of them have no line"));
}

std::u16string LoneOptionText(std::u16string_view word) {
  std::u16string option(word);
  return std::u16string(
      Localized(u"。" + option + u" はオプションで、後に引数が要ります (quennet --help を参照)",
                u"; " + option + u" is an option and needs more words (see quennet --help)"));
}

namespace {

// `word` quoted for the system's shell, so that it pastes as it stands.
std::u16string Quoted(std::u16string_view word) {
  if (kNativeStyle == PathStyle::kWindows) return u"\"" + std::u16string(word) + u"\"";
  std::u16string quoted = u"'";
  for (char16_t c : word) quoted += c == u'\'' ? std::u16string(u"'\\''") : std::u16string(1, c);
  return quoted + u"'";
}

}  // namespace

std::u16string RecordKeptText(std::u16string_view path, std::u16string_view program) {
  // A path that prints otherwise than it is names no file once pasted.
  auto shown_as_is = [](std::u16string_view text) {
    return Printable(text) == text && (!audience.can_show || audience.can_show(text));
  };
  std::u16string command =
      program.empty() || !shown_as_is(program) ? std::u16string(u"quennet") : Quoted(program);
  command += shown_as_is(path) ? u" --undo " + Quoted(path) : std::u16string(u" --undo-kept 1");
  return Printable(path) +
         std::u16string(Localized(u" (元に戻すには: ", u" (to take the run back: ")) + command +
         u")";
}

std::u16string RecordFailedText(const std::error_code& error, Action action, Mode mode,
                                long long count) {
  Words words = ClosingWords(action, mode);
  std::u16string reason = DescribeError(error);
  std::u16string number = DecimalText(count);
  std::u16string_view english = words.english.substr(0, words.english.size() - 1);  // no full stop
  return std::u16string(Localized(
      reason + u"。" + number + std::u16string(words.japanese) + u"どれも記録に行があります",
      reason + u"; " + number + std::u16string(english) + u", each with its line in the record"));
}

std::u16string RecordRemovedText(const std::error_code& error) {
  std::u16string reason = DescribeError(error);
  return Localized(reason + u"。何も変更していないので、記録を削除しました",
                   reason + u"; nothing was renamed, so the record was removed");
}

std::u16string LostLinesNote(bool pipe, std::u16string_view record) {
  std::u16string note;
  if (pipe) {
    note += Localized(u"。パイプの読み手が先に終わったなら、その前に書いた行も読まれていません",
                      u"; a reader of the pipe that quit may not have read the lines before "
                      u"either");
  }
  if (!record.empty()) {
    std::u16string where = Printable(record);
    note += Localized(u"。すべての行は記録にあります: " + where,
                      u"; the record has every line: " + where);
  }
  return note;
}

std::u16string RefusedCountLine(Action action, long long count, bool in_record) {
  Message message = action == Action::kUndo ? Message::kNotRestoredCount : Message::kRefusedCount;
  std::u16string number = DecimalText(count);
  return std::u16string(Say(message)) +
         std::u16string(in_record ? Localized(number + u" (上の行と記録にあります)",
                                              number + u" (each is listed above and in the record)")
                                  : Localized(number + u" (上の行にあります)",
                                              number + u" (each is listed above)")) +
         u"\n";
}

std::u16string NoRecordText(std::u16string_view why) {
  return std::u16string(why) +
         std::u16string(Localized(u" (--record ファイル で別の場所に残せます)",
                                  u" (--record file keeps it elsewhere)"));
}

std::u16string OldRecordsText(std::size_t count, int days, std::u16string_view folder) {
  std::u16string number = DecimalText(static_cast<long long>(count));
  std::u16string age = DecimalText(days);
  std::u16string where = Printable(folder);
  return std::u16string(Localized(age + u" 日より古い " + number + u" 個 (" + where + u")",
                                  number + u" older than " + age + u" days, in " + where));
}

std::u16string KeptRecordText(const KeptRecordFacts& facts, std::size_t count) {
  std::u16string number = DecimalText(static_cast<long long>(facts.number));
  std::size_t width = DecimalText(static_cast<long long>(count)).size();
  if (number.size() < width) number.insert(0, width - number.size(), u' ');
  std::u16string renames = DecimalText(static_cast<long long>(facts.renames));
  std::u16string what = std::u16string(Localized(u"変更した数 " + renames, renames + u" renamed"));
  std::u16string where;
  for (const std::u16string& folder : facts.folders) {
    if (!where.empty()) where += u", ";
    where += Printable(folder);
  }
  bool relative = std::any_of(facts.folders.begin(), facts.folders.end(),
                              [](const std::u16string& folder) { return RootLength(folder) == 0; });
  if (relative && !facts.started_in.empty()) {
    // The words alone are chosen: a path the locale cannot show makes no
    // line English.
    where += u" (" + std::u16string(Localized(u"実行した場所: ", u"in ")) +
             Printable(facts.started_in) + u")";
  }
  std::u16string undone;
  if (facts.undone && facts.restored >= facts.renames) {
    undone = Localized(u"  元に戻し済み", u"  undone");
  } else if (facts.undone) {
    std::u16string part = DecimalText(static_cast<long long>(facts.restored)) + u" / " + renames;
    undone =
        Localized(u"  一部を元に戻し済み (" + part + u")", u"  undone in part (" + part + u")");
  }
  return number + u"  " + facts.time + u"  " + what + u"  " + where + undone + u"\n" +
         std::u16string(width + 2, u' ') + Printable(facts.path) + u"\n";
}

std::u16string NotKeptRecordsText(const std::vector<NotAKeptRecord>& others) {
  if (others.empty()) return {};
  std::u16string text(Localized(u"記録でないもの (番号はありません):\n",
                                u"named like kept records, but none (no number):\n"));
  for (const NotAKeptRecord& other : others) {
    std::u16string why;
    switch (other.reason) {
      case NotAKeptRecord::kRecord:
        continue;
      case NotAKeptRecord::kFolder:
        why = Localized(u"フォルダーです", u"a folder");
        break;
      case NotAKeptRecord::kNotAFile:
        why = DescribeError(MakeError(Refusal::kNotAFile));
        break;
      case NotAKeptRecord::kEmpty:
        why = Localized(u"空です", u"empty");
        break;
      case NotAKeptRecord::kForeign:
        why = Say(Message::kNotARecord);
        break;
      case NotAKeptRecord::kUnreadable:
        why = std::u16string(Localized(u"読めません: ", u"cannot be read: ")) +
              DescribeError(other.error);
        break;
    }
    text += u"   " + Printable(other.path) + u": " + why + u"\n";
  }
  return text;
}

std::u16string ReadAsText(std::u16string_view encoding) {
  std::u16string name(encoding);
  return std::u16string(
      Localized(u" (記録を " + name +
                    u" として読みました。別の文字コードで読むには QUENNET_RECORD_ENCODING "
                    u"を設定します)",
                u" (the record was read as " + name +
                    u"; set QUENNET_RECORD_ENCODING to read it in another encoding)"));
}

std::u16string RecordLineText(std::size_t line) {
  std::u16string number = DecimalText(static_cast<long long>(line));
  return std::u16string(Localized(u"記録の" + number + u"行目", u"line " + number));
}

std::u16string WalkProgressText(std::size_t folders, std::size_t leaves) {
  std::u16string walked = DecimalText(static_cast<long long>(folders));
  std::u16string found = DecimalText(static_cast<long long>(leaves));
  return std::u16string(Localized(u"走査中: フォルダー " + walked + u" 個、末端 " + found + u" 個",
                                  u"walking: " + walked + u" folders, " + found + u" leaves"));
}

std::u16string RenameProgressText(Mode mode, long long done, long long total) {
  std::u16string counts = DecimalText(done) + u" / " + DecimalText(total);
  return std::u16string(mode == Mode::kPreview
                            ? Localized(u"確認中: " + counts, u"checking: " + counts)
                            : Localized(u"変更中: " + counts, u"renaming: " + counts));
}

bool IsOwnErrorLine(std::u16string_view line) {
  for (const Entry& entry : kEntries) {
    const Words& words = entry.words;
    switch (entry.error_line) {
      case ErrorLine::kStarts:
        if (StartsWith(line, words.japanese) || StartsWith(line, words.english)) return true;
        break;
      case ErrorLine::kWhole:
        if (line == words.japanese || line == words.english) return true;
        break;
      case ErrorLine::kNone:
        break;
    }
  }
  return false;
}

}  // namespace quennet
