#pragma once

#include "platform/DescribedError.h"

#include <QString>

namespace morvane {

// A failure of the audio-replacement service: one Russian text, which is what the user sees.
class AudioReplacementError : public DescribedError {
public:
    explicit AudioReplacementError(QString message) : text(std::move(message)) {}

    const QString& message() const { return text; }
    QString errorDescription() const override { return text; }

private:
    QString text;
};

} // namespace morvane
