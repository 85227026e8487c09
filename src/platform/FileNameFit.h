#pragma once

#include <QString>

// File names that the file systems of the system take: every name the program proposes or
// makes from a user's name (a source, a fragment, a project) is fitted here.
namespace morvane::FileNameFit {

// The longest name a file system of the system takes, in bytes of its UTF-8 form.
inline constexpr qsizetype maximumNameBytes = 255;

// The longest start of `text` whose UTF-8 form has at most `limit` bytes and that ends on a
// boundary between user-perceived characters (a letter with its combining marks, an emoji
// sequence joined by zero-width joiners), so that no character is cut in two.
QString cutToUtf8Bytes(const QString& text, qsizetype limit);

// `stem` + `tail` (an ending, a numbering and an extension such as "_00-00-04.mp3" or "_2.mp4",
// kept whole), the stem cut by cutToUtf8Bytes until the whole name fits maximumNameBytes.
QString fittingName(const QString& stem, const QString& tail);

} // namespace morvane::FileNameFit
