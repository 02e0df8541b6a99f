/*
 * Turns the error codes that stop a rename into words for the user, in Japanese or English. A
 * refusal travels as a std::error_code of the category defined here, so it can share variables and
 * return paths with system errors. DescribeError tells the two apart by category, then takes both
 * wordings from WordsFor and lets Localized choose one.
 */
#include "refusal.h"

#include "platform.h"

namespace quennet {

namespace {

class RefusalCategoryImpl : public std::error_category {
 public:
  const char* name() const noexcept override { return "quennet"; }
  // The same text for every value; the specific reason comes from DescribeError.
  std::string message(int) const override { return "refused by quennet"; }
};

}  // namespace

const std::error_category& RefusalCategory() {
  // Categories compare equal by address, so all refusals must share this one object. It is built
  // on the first call, once even if threads race.
  static const RefusalCategoryImpl category;
  return category;
}

std::u16string_view Localized(std::u16string_view japanese, std::u16string_view english) {
  // Falls back to English as a whole if the Japanese cannot be shown. The result views an
  // argument, which must outlive it.
  return UserReadsJapanese() && CanShow(japanese) ? japanese : english;
}

std::error_code WriteLocalized(Stream stream, std::u16string_view japanese,
                               std::u16string_view english) {
  return Write(stream, Localized(japanese, english));
}

namespace {

// Views of string literals, so copies stay valid for the whole run.
struct Words {
  std::u16string_view japanese;
  std::u16string_view english;
};

Words WordsFor(Refusal refusal) {
  switch (refusal) {
    case Refusal::kDotName:
      return {u"新しい名前は「.」か「..」で、別のフォルダーを指します",
              u"the new name is \".\" or \"..\", which names another folder"};
    case Refusal::kFolderLoop:
      return {u"このフォルダーは自身の中にあります。もう一度は辿りません",
              u"the folder lies inside itself; not walked again"};
    case Refusal::kNotKeptAsPrinted:
      return {u"名前の末尾の「.」や空白はシステムに削られます",
              u"the system would strip the name's trailing dot or space"};
    case Refusal::kForbiddenCharacter:
      return {u"名前に使えない文字が含まれます",
              u"the name holds a character the system does not allow"};
    case Refusal::kDeviceName:
      return {u"名前がデバイス名になります", u"the name is a device name"};
    case Refusal::kUndecodedName:
      return {u"名前に読み取れなかった文字 (U+FFFD) が含まれます",
              u"the name holds U+FFFD, characters the system could not read"};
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
    case Refusal::kLinkInPlace:
      return {u"変更したフォルダーの場所にリンクがあります",
              u"a link stands where the renamed folder was"};
    case Refusal::kSplitsTwoWays:
      return {u"記録の行を元のパスと新しいパスに分ける所が 1 つに決まりません",
              u"the line splits into an old and a new path in more than one way"};
  }
  // Reached only by a value with no case above.
  return {u"?", u"?"};
}

}  // namespace

std::u16string DescribeError(const std::error_code& error) {
  // The number alone is ambiguous: a system error may have the same value as a Refusal.
  if (error.category() != RefusalCategory()) return SystemErrorText(error.value());
  Words words = WordsFor(static_cast<Refusal>(error.value()));
  return std::u16string(Localized(words.japanese, words.english));
}

}  // namespace quennet
