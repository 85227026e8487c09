#include "audioreplace/AudioReplacementRange.h"

#include "platform/NumberText.h"

namespace morvane {

double AudioReplacementRange::duration() const {
    const double difference = end - start;
    // Written so that a difference that is not a number fails the test and gives 0.
    return difference >= 0 ? difference : 0;
}

QString AudioReplacementRange::id() const {
    return QString::fromStdString(NumberText::shortest(start) + ':' + NumberText::shortest(end));
}

} // namespace morvane
