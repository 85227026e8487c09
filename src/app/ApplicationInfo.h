#pragma once

#include "platform/update/UpdateHost.h"

#include <QVariantMap>

namespace morvane {

// The program's information dictionary: the update channel's settings compiled in from
// resources/UpdateChannel.json, with the version keys "CFBundleShortVersionString" and
// "CFBundleVersion" of this build.
class ApplicationInfo {
public:
    static QVariantMap dictionary();

    // This program as the updater sees it: the dictionary, its version, the per-user install
    // layout, its arguments and the user's settings.
    static UpdateHost mainBundle();
};

} // namespace morvane
