#pragma once

#include "support/MediaFixtures.h"

#include <QString>

namespace morvane::test {

// A film whose own soundtrack is the shared sound of a webcam recording and its screencast.
inline QString webcamFilm() {
    return QStringLiteral("/usr/share/doc/opencv-doc/examples/data/Megamind.avi");
}

// 30 s of 320x240 testsrc2 whose sound (AAC) is webcamFilm()'s soundtrack from 5.0 s on and
// silence before and after it: the screencast the film, taken as the camera, belongs to.
inline QString webcamScreencast() {
    return MediaFixtures::make(QStringLiteral("webcam-film-screencast.mp4"),
                               {QStringLiteral("-f"),
                                QStringLiteral("lavfi"),
                                QStringLiteral("-i"),
                                QStringLiteral("testsrc2=size=320x240:rate=30:duration=30"),
                                QStringLiteral("-i"),
                                webcamFilm(),
                                QStringLiteral("-filter_complex"),
                                QStringLiteral("[1:a]adelay=5000:all=1,apad,atrim=0:30[a]"),
                                QStringLiteral("-map"),
                                QStringLiteral("0:v"),
                                QStringLiteral("-map"),
                                QStringLiteral("[a]"),
                                QStringLiteral("-c:v"),
                                QStringLiteral("libx264"),
                                QStringLiteral("-preset"),
                                QStringLiteral("veryfast"),
                                QStringLiteral("-g"),
                                QStringLiteral("30"),
                                QStringLiteral("-pix_fmt"),
                                QStringLiteral("yuv420p"),
                                QStringLiteral("-c:a"),
                                QStringLiteral("aac"),
                                QStringLiteral("-t"),
                                QStringLiteral("30")});
}

} // namespace morvane::test
