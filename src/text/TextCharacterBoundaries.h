#pragma once

#include <QString>
#include <QTextBoundaryFinder>

#include <cstdint>

namespace morvane {

// Where a text may be cut without splitting a user-perceived character (an extended grapheme
// cluster: a surrogate pair, a letter with its accents, an emoji sequence). Offsets are UTF-16
// code units, as QString indexes and as colour ranges count.
class TextCharacterBoundaries {
public:
    explicit TextCharacterBoundaries(const QString& text);

    // Whether `offset` lies in 0…length and on a character boundary (both ends always do).
    bool contains(std::int64_t offset);

private:
    QTextBoundaryFinder finder;
    std::int64_t length;
};

} // namespace morvane
