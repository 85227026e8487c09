#pragma once

#include "support/MediaFixtures.h"

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace morvane::test::KeysJourney {

// 6 s of 640 × 360 testsrc2 at 30 frames a second with a 440 Hz tone, as `name`.
inline QString video(const QString& name) {
    return MediaFixtures::make(
        name, {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=6", "-f", "lavfi", "-i",
               "sine=frequency=440:sample_rate=48000:duration=6", "-c:v", "libx264", "-preset",
               "ultrafast", "-pix_fmt", "yuv420p", "-g", "30", "-c:a", "aac"});
}

// Runs xdotool on the display this process shows its windows on.
inline void xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    tool.waitForFinished(20000);
}

// The whole screen into the build folder as "<prefix><name>.png", for review.
inline void screenshot(const QString& prefix, const QString& name) {
    QProcess import;
    import.start(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                            QCoreApplication::applicationDirPath() + u'/' + prefix +
                                                name + QStringLiteral(".png")});
    import.waitForFinished(60000);
}

} // namespace morvane::test::KeysJourney
