/*
 * Gives tests a list of recordings to run over, built from what the machine has: files of the
 * opencv-doc package are looked up at their fixed place, and the others are made through
 * MediaFixtures.
 */
#include "support/DocRecordings.h"

#include "support/ExportTestSupport.h"
#include "support/MediaFixtures.h"

#include <QFile>
#include <QStringList>

namespace morvane::test::DocRecordings {

QString path(const char* name) {
    return QStringLiteral("/usr/share/doc/opencv-doc/examples/data/") + QLatin1String(name);
}

bool installed() {
    return QFile::exists(path("Megamind.avi")) && QFile::exists(path("Megamind_bugy.avi"));
}

QString megamindMp4() {
    // "-map 0" takes along every stream of the input, and "-c copy" leaves the packets as they
    // were encoded.
    return MediaFixtures::make(QStringLiteral("megamind-remuxed.mp4"),
                               {QStringLiteral("-i"), path("Megamind.avi"), QStringLiteral("-map"),
                                QStringLiteral("0"), QStringLiteral("-c"), QStringLiteral("copy")});
}

// Each entry holds a function instead of a path, so building the list makes no file; the remux
// runs only when its path() is called. Without the package the list has one entry.
std::vector<Recording> withBFrames() {
    std::vector<Recording> recordings;
    if (installed())
        recordings = {{"Megamind.avi", [] { return path("Megamind.avi"); }, true},
                      {"Megamind_bugy.avi", [] { return path("Megamind_bugy.avi"); }, false},
                      {"Megamind in MP4", megamindMp4, true}};
    recordings.push_back({"x264 B-frames in MP4", reorderedMp4, true});
    return recordings;
}

} // namespace morvane::test::DocRecordings
