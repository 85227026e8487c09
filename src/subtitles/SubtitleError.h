#pragma once

#include "platform/DescribedError.h"

#include <QString>

namespace morvane {

// The error of the subtitle features: one Russian sentence, shown to the user unchanged.
class SubtitleError : public DescribedError {
public:
    explicit SubtitleError(QString message) : text(std::move(message)) {}

    const QString& message() const { return text; }
    QString errorDescription() const override { return text; }

private:
    QString text;
};

} // namespace morvane
