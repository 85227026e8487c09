#pragma once

#include <QString>

namespace morvane {

// Whether a text has at most `limit` user-perceived characters (grapheme clusters), the unit
// of the length caps on names and paths.
bool hasAtMostGraphemes(const QString& text, qsizetype limit);

} // namespace morvane
