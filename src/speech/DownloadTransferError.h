#pragma once

#include "platform/DescribedError.h"

#include <QString>

#include <optional>

namespace morvane {

// A download that the network ended: no connection, a time-out, a TLS failure, a body cut
// short. Carries the network layer's own reason and, when the server could not be reached at
// all (its name did not resolve, nothing answered, the network is down), that server's host:
// the computer is then taken to have no connection, and the message says so in place of the
// network's reason, with what the set-up downloads and how to do without it.
class DownloadTransferError : public DescribedError {
public:
    DownloadTransferError(QString fileName, QString reason,
                          std::optional<QString> unreachableHost = std::nullopt)
        : name(std::move(fileName)), why(std::move(reason)), offline(std::move(unreachableHost)) {}

    const QString& reason() const { return why; }
    bool isUnreachable() const { return offline.has_value(); }
    QString errorDescription() const override;

private:
    QString name;
    QString why;
    std::optional<QString> offline;
};

} // namespace morvane
