#pragma once

#include "platform/DescribedError.h"

#include <QString>

namespace morvane {

// The failure of an audio extraction: one fixed Russian text, which is what the user sees.
class AudioExtractionError : public DescribedError {
public:
    explicit AudioExtractionError(QString message) : text(std::move(message)) {}

    const QString& message() const { return text; }
    QString errorDescription() const override { return text; }

private:
    QString text;
};

} // namespace morvane
