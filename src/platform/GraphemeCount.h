#pragma once

#include <QString>

namespace morvane {

// User-perceived characters (extended grapheme clusters): the unit of the length caps on names,
// texts and paths, so that a cap means the same for Cyrillic, accents and emoji.
qsizetype graphemeCount(const QString& text);

// Whether a text has at most `limit` user-perceived characters; stops counting past the limit.
bool hasAtMostGraphemes(const QString& text, qsizetype limit);

} // namespace morvane
