/*
 * Counts by stepping a grapheme finder from boundary to boundary until it reports -1, so an empty
 * text gives 0.
 */
#include "text/TextCharacters.h"

#include <QTextBoundaryFinder>

namespace morvane::TextCharacters {

qsizetype count(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype characters = 0;
    while (finder.toNextBoundary() != -1)
        ++characters;
    return characters;
}

} // namespace morvane::TextCharacters
