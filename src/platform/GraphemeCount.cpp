#include "platform/GraphemeCount.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace morvane {

namespace {

// No printable ASCII character joins a cluster with another: such a text has a cluster per unit.
bool isPrintableAscii(const QString& text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x7f; });
}

} // namespace

qsizetype graphemeCount(const QString& text) {
    if (isPrintableAscii(text))
        return text.size();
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
    if (isPrintableAscii(text))
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1) {
        if (++count > limit)
            return false;
    }
    return true;
}

} // namespace morvane
