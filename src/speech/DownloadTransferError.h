#pragma once

#include "platform/DescribedError.h"

#include <QString>

namespace morvane {

// A download that the network ended: no connection, a time-out, a TLS failure, a body cut
// short. Carries the network layer's own reason.
class DownloadTransferError : public DescribedError {
public:
    DownloadTransferError(QString fileName, QString reason)
        : name(std::move(fileName)), why(std::move(reason)) {}

    const QString& reason() const { return why; }
    QString errorDescription() const override;

private:
    QString name;
    QString why;
};

} // namespace morvane
