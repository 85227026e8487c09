/*
 * Computes a piece's length and builds its text id from the source and both times, so moving
 * either end changes the id too.
 */
#include "audioreplace/AudioReplacementPiece.h"

#include "platform/NumberText.h"
#include "platform/Uuid.h"

namespace morvane {

double AudioReplacementPiece::duration() const {
    return end - start;
}

QString AudioReplacementPiece::id() const {
    return (sourceID ? Uuid::text(*sourceID) : QStringLiteral("original")) + u':' +
           QString::fromStdString(NumberText::shortest(start)) + u':' +
           QString::fromStdString(NumberText::shortest(end));
}

} // namespace morvane
