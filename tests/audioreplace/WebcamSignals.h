#pragma once

#include <QString>

namespace morvane::test {

// Camera recordings of the screencast's sound (ReplacementSignals::screencastSound), made once
// with ffmpeg: each passed through another equaliser and laid over quiet room noise, as a
// separate camera hears the same room.
namespace WebcamSignals {

// The screencast's 12–40 s only (28 s).
QString middle();
// 3 s of room noise, then the whole screencast (63 s).
QString earlier();
// The camera restarted: the screencast's 5–25 s, then its 30–55 s (45 s).
QString restarted();

// The screencast's first 8 s, 8 s of digital silence, then its 8–16 s (24 s), and its camera,
// which heard loud noise while the screencast was silent.
QString silentMiddle();
QString silentMiddleCamera();

// The screencast's first 8 s, `pause` seconds of digital silence, then its 8–20 s; and its
// camera, which restarted during the pause: the first 8 s, 2 s of loud noise, then the rest from
// the pause on (camera time = screencast time + 2 from 8 s on).
QString pausedAtEight(double pause);
QString pausedAtEightCamera(double pause);

} // namespace WebcamSignals
} // namespace morvane::test
