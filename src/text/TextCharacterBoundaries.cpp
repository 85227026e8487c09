/*
 * Tests cut positions by moving one Qt grapheme finder, kept between calls.
 */
#include "text/TextCharacterBoundaries.h"

namespace morvane {

TextCharacterBoundaries::TextCharacterBoundaries(const QString& text)
    : finder(QTextBoundaryFinder::Grapheme, text), length(text.size()) {}

bool TextCharacterBoundaries::contains(std::int64_t offset) {
    // Checked first because the finder pulls an outside position to the nearest end, which counts
    // as a boundary.
    if (offset < 0 || offset > length)
        return false;
    finder.setPosition(static_cast<qsizetype>(offset));
    return finder.isAtBoundary();
}

} // namespace morvane
