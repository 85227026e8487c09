#pragma once

#include "platform/DescribedError.h"

namespace morvane {

// A text that follows its object through another canvas cannot be exported: the exact frames
// it is placed on are not known.
class TextTrackingExportError : public DescribedError {
public:
    QString errorDescription() const override {
        return QStringLiteral("Трекинг текста не рассчитан для этого диапазона или раскладки. "
                              "Выберите объект заново в разделе «Текст».");
    }
};

} // namespace morvane
