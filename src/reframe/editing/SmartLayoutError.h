#pragma once

#include "platform/DescribedError.h"

#include <QString>

namespace morvane {

// A smart layout job could not store its result: the text says why.
class SmartLayoutError : public DescribedError {
public:
    static inline const QString planChanged = QStringLiteral(
        "Не удалось записать раскладку в вертикальный кадр: план изменился или стал недопустимым.");
    static inline const QString layoutTooLarge =
        QStringLiteral("Предложенная раскладка сцен превышает допустимые пределы. Сократите "
                       "диапазон и повторите анализ.");

    explicit SmartLayoutError(QString message);

    QString errorDescription() const override;

private:
    QString message;
};

} // namespace morvane
