#pragma once

#include "platform/DescribedError.h"

#include <QString>

namespace morvane {

// An outside program could not be started at all: missing, not executable, or refused by the
// system. `reason` is the system's own text.
class ProcessLaunchError : public DescribedError {
public:
    ProcessLaunchError(QString executable, QString reason);

    const QString& executable() const { return program; }
    const QString& reason() const { return why; }
    QString errorDescription() const override;

private:
    QString program;
    QString why;
};

} // namespace morvane
