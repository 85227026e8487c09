#pragma once

#include "platform/update/UpdateFeedItem.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>

namespace morvane {

// The application's answers to the updater. All calls come on the GUI thread.
class UpdaterDelegate {
public:
    virtual ~UpdaterDelegate() = default;

    // The address of the release feed; none stops every check with an error.
    virtual std::optional<QString> feedURLString() = 0;
    // Refuses an offered release by throwing a DescribedError; returns to let it proceed.
    virtual void mayProceedWithUpdate(const UpdateFeedItem& item) = 0;
    // Asked right before installing and relaunching. True holds the installation until
    // `install` is called (once, from the event loop); false installs now.
    virtual bool shouldPostponeRelaunch(const UpdateFeedItem& item,
                                        std::function<void()> install) = 0;
    // Asked after installing: start the new program and quit now?
    virtual bool shouldRelaunchApplication() = 0;
    // The update session ended with an error (after it was shown to the user when the check
    // was the user's or a download had been chosen).
    virtual void didAbortWithError(const std::exception& error) = 0;
};

} // namespace morvane
