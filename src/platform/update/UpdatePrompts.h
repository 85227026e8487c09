#pragma once

#include "platform/update/UpdateChoice.h"
#include "platform/update/UpdateFeedItem.h"
#include "platform/update/UpdateState.h"

#include <QString>

#include <functional>

namespace morvane {

// The windows of the standard user driver as replaceable closures: dialogs() shows plain Qt
// dialogs; tests put their own answers here.
struct UpdatePrompts {
    // "A newer release is available": install it or not now.
    std::function<UpdateChoice(const UpdateFeedItem& item, const UpdateState& state)> updateFound;
    // "Downloaded and verified": install and relaunch now, or not.
    std::function<UpdateChoice()> readyToInstall;
    std::function<void(const QString& message)> information;
    std::function<void(const QString& message)> error;
    // Shows or advances the download progress; closeProgress() hides it.
    std::function<void(qint64 received, qint64 total)> progress;
    std::function<void()> closeProgress;

    static UpdatePrompts dialogs();
};

} // namespace morvane
