#pragma once

#include <QString>

namespace morvane::TextCharacters {

// Number of user-perceived characters (extended grapheme clusters) of a text: the unit of the
// length limits on names and texts, so that a limit means the same for Cyrillic, accents and
// emoji.
qsizetype count(const QString& text);

} // namespace morvane::TextCharacters
