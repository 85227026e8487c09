#pragma once

namespace morvane {

// Where an offered update stands when it is presented. The values are fixed: the stage in
// which the update is being installed is 2.
struct UpdateState {
    enum class Stage {
        // Found in the feed; nothing downloaded yet.
        notDownloaded = 0,
        // Downloaded, verified and unpacked.
        downloaded = 1,
        // Being installed: its installation waits for the application's go-ahead.
        installing = 2,
    };

    Stage stage = Stage::notDownloaded;
    bool userInitiated = false;
};

} // namespace morvane
