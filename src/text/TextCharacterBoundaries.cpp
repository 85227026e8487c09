#include "text/TextCharacterBoundaries.h"

namespace morvane {

TextCharacterBoundaries::TextCharacterBoundaries(const QString& text)
    : finder_(QTextBoundaryFinder::Grapheme, text), length_(text.size()) {}

bool TextCharacterBoundaries::contains(std::int64_t offset) {
    if (offset < 0 || offset > length_)
        return false;
    finder_.setPosition(static_cast<qsizetype>(offset));
    return finder_.isAtBoundary();
}

} // namespace morvane
