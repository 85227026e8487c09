#include "platform/GraphemeCount.h"

#include <QTextBoundaryFinder>

namespace morvane {

qsizetype graphemeCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

bool hasAtMostGraphemes(const QString& text, qsizetype limit) {
    // A cluster holds at least one UTF-16 unit, so short texts need no segmentation.
    if (text.size() <= limit)
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        if (++count > limit)
            return false;
    }
    return true;
}

} // namespace morvane
