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

// The screencast's first 7.7 s, 8.6 s of digital silence, then its 7.7–15.7 s (24 s), and its
// camera, which heard loud noise while the screencast was silent.
QString silentMiddle();
QString silentMiddleCamera();

// The screencast with `pauseLength` seconds of faint hiss inserted at `pauseStart` (up to
// 20.86 s); and its camera, which restarted during the pause (room noise, no other equaliser): 2 s
// of silence there, so that from the pause on camera time = screencast time + 2.
inline constexpr double pauseLength = 0.86;
QString pausedAtEight(double pauseStart);
QString pausedAtEightCamera(double pauseStart);

} // namespace WebcamSignals
} // namespace morvane::test
