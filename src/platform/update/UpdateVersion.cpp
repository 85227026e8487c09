/*
 * Walks the dot-separated pieces of both versions in step and lets the first unequal pair decide
 * the order, so a later piece counts only while the earlier ones tie.
 */
#include "platform/update/UpdateVersion.h"

#include <QStringList>

#include <algorithm>

namespace morvane::UpdateVersion {

namespace {

bool isDecimal(const QString& piece) {
    return !piece.isEmpty() && std::all_of(piece.begin(), piece.end(), [](QChar character) {
        return character >= u'0' && character <= u'9';
    });
}

// Compares decimal texts of any length without converting them, so no piece overflows.
int compareDecimal(QString left, QString right) {
    // Leading zeros go so that length can tell size, but the last digit stays: "000" ends as "0".
    while (left.size() > 1 && left.front() == u'0')
        left.remove(0, 1);
    while (right.size() > 1 && right.front() == u'0')
        right.remove(0, 1);
    // The longer number is now the larger one, "10" over "9"; at equal length the text order below
    // is the numeric order.
    if (left.size() != right.size())
        return left.size() < right.size() ? -1 : 1;
    return left.compare(right);
}

} // namespace

int compare(const QString& left, const QString& right) {
    const QStringList leftPieces = left.split(u'.');
    const QStringList rightPieces = right.split(u'.');
    const qsizetype count = std::max(leftPieces.size(), rightPieces.size());
    for (qsizetype index = 0; index < count; ++index) {
        const QString a = index < leftPieces.size() ? leftPieces[index] : QStringLiteral("0");
        const QString b = index < rightPieces.size() ? rightPieces[index] : QStringLiteral("0");
        const int order = isDecimal(a) && isDecimal(b) ? compareDecimal(a, b) : a.compare(b);
        if (order != 0)
            return order < 0 ? -1 : 1;
    }
    return 0;
}

} // namespace morvane::UpdateVersion
