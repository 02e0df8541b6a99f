// The width folding of a folder's own name, character by character.
#ifndef QUENNET_CORE_FOLD_H_
#define QUENNET_CORE_FOLD_H_

namespace quennet {

// The full-width characters of U+FF01..U+FF5D that are never folded: their
// ASCII forms are not allowed in Windows names (* / : < > ? \ |) or are
// special to Windows' command shells (% & ( ) { }).
inline constexpr char16_t KeepFullWidth[14] = {
    u'％', u'＆', u'（', u'）', u'＊', u'／', u'：',
    u'＜', u'＞', u'？', u'＼', u'｛', u'｜', u'｝',
};

// What the fold makes of `c`: the ASCII form of a full-width one outside
// KeepFullWidth, a space for U+3000, else `c` itself.
char16_t FoldChar(char16_t c);

// The one character that FoldChar turns into `c`, other than `c` itself;
// 0 where none does.
char16_t UnfoldChar(char16_t c);

// Folds, in place up to the terminating zero, each character as FoldChar
// does. True if anything changed.
bool FoldToHalfWidth(char16_t* name);

}  // namespace quennet

#endif  // QUENNET_CORE_FOLD_H_
