/*
 * Gives each reason for failure its Russian message.
 */
#include "tools/TrackingFrameTimelineError.h"

namespace morvane {

QString TrackingFrameTimelineError::errorDescription() const {
    switch (which) {
    case Case::unavailable:
        return QStringLiteral(
            "Не удалось прочитать точные времена видеокадров для переноса привязки.");
    // The million in this text repeats maximumFrameCount and has to change together with it.
    case Case::tooManyFrames:
        return QStringLiteral("Перенос привязки ограничен миллионом исходных кадров на один "
                              "экспорт. Разделите длинный диапазон.");
    }
    return {};
}

} // namespace morvane
