#pragma once

#include "platform/DescribedError.h"

#include <QString>

namespace morvane {

// The error of the speech runtime's set-up: one Russian sentence, shown to the user unchanged.
class GigaAMSetupError : public DescribedError {
public:
    explicit GigaAMSetupError(QString message) : text(std::move(message)) {}

    // This build carries no address or expected digest for what it would download.
    static GigaAMSetupError unconfiguredBuild();

    const QString& message() const { return text; }
    QString errorDescription() const override { return text; }

private:
    QString text;
};

} // namespace morvane
