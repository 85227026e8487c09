#pragma once

#include "support/MediaFixtures.h"

#include <QString>

namespace morvane::test {

// The video of the subtitle view tests: 30 s of small testsrc2 (160×120, 10 fps) with a 440 Hz
// tone, made once per build.
inline QString subtitleViewClip() {
    return MediaFixtures::make(QStringLiteral("subtitles-inspector-30s.mp4"),
                               {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("testsrc2=size=160x120:rate=10:duration=30"),
                                QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("sine=frequency=440:sample_rate=48000:duration=30"),
                                QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                                QStringLiteral("-c:a"), QStringLiteral("aac")});
}

} // namespace morvane::test
