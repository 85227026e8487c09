/*
 * Shortens names by their UTF-8 size, cutting only between grapheme clusters.
 */
#include "platform/FileNameFit.h"

#include <QTextBoundaryFinder>

namespace morvane::FileNameFit {

QString cutToUtf8Bytes(const QString& text, qsizetype limit) {
    if (text.toUtf8().size() <= limit)
        return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    qsizetype bytes = 0;
    for (qsizetype boundary = graphemes.toNextBoundary(); boundary > 0;
         boundary = graphemes.toNextBoundary()) {
        // Only the cluster just passed is encoded: with a limit of 5, "жжж" counts 2, 4, then 6
        // bytes and keeps two letters.
        bytes += QStringView(text).sliced(kept, boundary - kept).toUtf8().size();
        if (bytes > limit)
            break;
        kept = boundary;
    }
    return text.left(kept);
}

QString fittingName(const QString& stem, const QString& tail) {
    // The 4-byte tail ".mp4" leaves the stem 251 bytes.
    return cutToUtf8Bytes(stem, maximumNameBytes - tail.toUtf8().size()) + tail;
}

} // namespace morvane::FileNameFit
