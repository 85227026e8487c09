#pragma once

#include "platform/DescribedError.h"

#include <QString>

namespace morvane {

// Why a transcript cut was refused: one Russian sentence, shown to the user unchanged.
class TranscriptMontageError : public DescribedError {
public:
    explicit TranscriptMontageError(QString message) : text(std::move(message)) {}

    const QString& message() const { return text; }
    QString errorDescription() const override { return text; }

private:
    QString text;
};

} // namespace morvane
