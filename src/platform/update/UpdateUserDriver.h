#pragma once

#include "platform/update/UpdateChoice.h"
#include "platform/update/UpdateFeedItem.h"
#include "platform/update/UpdateState.h"

#include <QString>

#include <functional>

namespace morvane {

// What the updater shows to the user and asks of the user. A reply may be given at once or
// later, at most once counts; the updater goes on from the event loop after a reply.
class UpdateUserDriver {
public:
    using Reply = std::function<void(UpdateChoice)>;

    virtual ~UpdateUserDriver() = default;

    // A newer release was found (or, at the installing stage, one waits to be installed).
    virtual void showUpdateFound(const UpdateFeedItem& item, const UpdateState& state,
                                 Reply reply) = 0;
    // A check started by the user found nothing newer.
    virtual void showUpdateNotFound() = 0;
    // Bytes of the archive received so far of `total` (0 when unknown).
    virtual void showDownloadProgress(qint64 received, qint64 total) = 0;
    // The update is downloaded, verified and unpacked: install it and relaunch now?
    virtual void showReadyToInstallAndRelaunch(Reply reply) = 0;
    virtual void showUpdaterError(const QString& message) = 0;
    // The update session ended without installing; close whatever is still shown.
    virtual void dismissUpdateInstallation() = 0;
};

} // namespace morvane
