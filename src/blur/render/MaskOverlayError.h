#pragma once

#include "platform/DescribedError.h"

#include <QString>

namespace morvane {

// A mask sequence of an export that cannot be written: one Russian sentence, shown to the user
// unchanged as the export's failure.
class MaskOverlayError : public DescribedError {
public:
    explicit MaskOverlayError(QString message) : text(std::move(message)) {}

    const QString& message() const { return text; }
    QString errorDescription() const override { return text; }

private:
    QString text;
};

} // namespace morvane
