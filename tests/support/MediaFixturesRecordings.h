#pragma once

#include <QSize>
#include <QString>

#include <array>
#include <vector>

// Recordings as users bring them from phones and old cameras rather than clean test clips, made
// by ffmpeg on first use (kept with the other fixtures). Each is 4.5 s of lavfi testsrc2 (it
// changes every frame and shows its frame number) with one sound: a 500 Hz tone until file time
// 2 s and a 1 kHz tone after it, both at amplitude 0.2, with a 1 ms click at amplitude 0.9 at
// each of clickTimes (file times).
namespace morvane::test::MediaFixturesRecordings {

inline constexpr std::array<double, 5> clickTimes = {0.4, 0.9, 1.4, 3.4, 3.9};
inline constexpr double pitchChange = 2.0;
inline constexpr double lowPitch = 500;
inline constexpr double highPitch = 1000;

// The clickTimes inside a range from `start` of `length`, counted from `start`.
std::vector<double> clicksWithin(double start, double length);

// A phone's recording: H.264 in MP4 coded 320x180 and shown upright as 180x320 (a 90° display
// matrix), with a variable frame rate: frames every 1/30 s, every 1/24 s from 1 s to 2 s, none
// from 2.7 s to 2.95 s (the frame at 2.667 s lasts 0.3 s), timestamps at 1/90000 s that stray
// from the grid as a phone's clock does. AAC at 48 kHz, stereo, starting at 0.25 s (an edit
// list: the file's first 0.25 s has no sound).
QString phone();
inline constexpr double phoneSoundStart = 0.25;
inline constexpr QSize phoneShownSize{180, 320};

// A camera's recording whose picture begins after its sound: H.264 in MP4, 320x240 at 30 fps,
// from file time 0.5 s (the testsrc2 frames run on to 5 s), and AAC at 48 kHz, mono, from 0.
QString latePicture();
inline constexpr double latePictureStart = 0.5;

// A photo camera's AVI: MJPEG 320x240 at 30 fps with 16-bit PCM, mono, 44.1 kHz.
QString cameraAvi();
// An archived AVI: MPEG-4 Part 2 320x240 at 25 fps with two B-frames between references (the
// reference frames' packets carry no presentation time), with MP3, mono, 44.1 kHz.
QString archiveAvi();

} // namespace morvane::test::MediaFixturesRecordings
