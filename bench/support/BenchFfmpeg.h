#pragma once

#include <QRectF>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace morvane::bench {

// Runs the ffmpeg program with the arguments (after "-hide_banner -loglevel error -nostdin -y")
// and waits up to half an hour; true when it ran and exited with 0.
bool runFfmpeg(const QStringList& arguments);

// Makes `output`: `seconds` of testsrc2 at `size` ("WxH") and 30 frames a second with a 1 kHz
// tone, H.264 (ultrafast) with a key frame every 10 s, AAC. The encoder's thread count is fixed,
// since its pictures depend on it: runs on two cores and on eight measure the same file.
bool makeLongGopClip(const QString& size, int seconds, const QString& output);

// Makes `output`: ten minutes of 1080p30 testsrc2 with a 1 kHz tone, H.264 with a key frame
// every 10 s, by encoding one minute into `minute` and repeating it by stream copy.
bool makeTenMinutes1080p(const QString& minute, const QString& output);

// Makes `output`: one hour of a 60 s clip (640 × 360 H.264 at about 1 Mbit/s, a key frame every
// 10 s, AAC at `rate` in stereo: a 1 kHz tone loud for 2 s and quiet for 2 s), written to
// `clip` and looped 60 times by stream copy, so that the file is laid out like a recording.
bool makeLoopedHour(const QString& clip, int rate, const QString& output);

// The encoding of the export's compatible mode (H.264 "fast" at CRF 18 in yuv420p, AAC at
// 192 kbit/s, fast start) ending in `output`: what a hand-written command gives ffmpeg so that
// both sides encode alike.
QStringList compatibleEncoding(const QString& output);

// The tracking benches' subject: a 160-pixel textured square over 60 s of 1920 × 1080 testsrc2
// at 30 frames a second, moving right by 20 pixels a second from x = 300 and up and down on a
// sine of 200 pixels around y = 400 every 20 s.
QRectF movingSquareAt(double time);
// Makes `output`: that clip, H.264 (ultrafast, x264's default key frame interval of 250 frames:
// the long groups of pictures of a camera).
bool makeMovingSquareClip(const QString& output);
// Makes that clip in `folder`, reads it once and prints the machine's cores and the clip; none,
// with a message, when it could not be made.
std::optional<QString> preparedMovingSquareClip(const QString& folder);

// The background removal bench's subject: a 960 × 540 testsrc2 card, a quarter of the frame,
// over 60 s of a 1920 × 1080 green backdrop at 30 frames a second; its top is at 270 pixels and
// its left edge (in pixels) drifts from 240 to 720 and back every 60 s.
double driftingCardLeft(double time);
// Makes that clip in `folder` unless it is there (H.264, ultrafast), reads it once and prints the
// machine's cores and the clip; none, with a message, when it could not be made.
std::optional<QString> preparedDriftingCardClip(const QString& folder);

// The wall-clock seconds `work` takes.
double timed(const std::function<void()>& work);

// Decodes the first audio stream of `source` to `output` as the audio replacement's analysis
// signal (4 kHz mono float through "highpass=f=70,lowpass=f=1800,aresample=4000:first_pts=0"),
// with the arguments the service uses.
bool decodeAnalysisSignal(const QString& source, const QString& output);

// Reads a file once so that every measured run finds it in the page cache.
void warm(const QString& path);

// The middle value (the upper one of an even count); 0 for none.
double median(std::vector<double> values);

// The wall-clock seconds of one run of `work`, which tells whether it succeeded; -1 when not.
double secondsOfRun(const std::function<bool()>& work);
// The wall-clock seconds of one run of `work`, and the CPU seconds it took in this process and
// its children (the ffmpeg runs).
// CPU seconds used so far by this process (RUSAGE_SELF) or its waited-for children
// (RUSAGE_CHILDREN).
double cpuSeconds(int who);
// The CPU seconds of one run of a child program, its output dropped; -1 when it failed.
double childCpu(const QString& program, const QStringList& arguments);

struct CpuSample {
    double wall = 0;
    double cpu = 0;
};
CpuSample measureCpu(const std::function<void()>& work);

// The best wall-clock seconds of two runs of `work`.
double bestOfTwo(const std::function<void()>& work);

} // namespace morvane::bench
