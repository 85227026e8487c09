#pragma once

#include <QString>

namespace morvane::AppPaths {

// ~/.local/share: where shared application data lives (the speech folder, imported media).
QString applicationSupport();

// ~/.cache/Morvane: caches that can be rebuilt.
QString caches();

// The program's resource folder: <prefix>/share/morvane when installed, else the source
// tree's resources/ folder (running from the build folder).
QString resources();

} // namespace morvane::AppPaths
