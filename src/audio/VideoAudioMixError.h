#pragma once

#include "platform/DescribedError.h"

#include <QString>

namespace morvane {

// The audio engine's failure: one Russian text, which is what the user sees.
class VideoAudioMixError : public DescribedError {
public:
    explicit VideoAudioMixError(QString message) : text(std::move(message)) {}

    const QString& message() const { return text; }
    QString errorDescription() const override { return text; }

private:
    QString text;
};

} // namespace morvane
