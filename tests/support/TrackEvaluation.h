#pragma once

#include "core/ReframeSample.h"
#include "tracking/render/VideoBlurTrackingService.h"

#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The tracker's evaluation set, shared by the tests and the accuracy benchmark: subjects of real
// footage marked by hand (tests/data/tracks, see its README), each followed by the tracking
// service as a blur region is, and scored against its marks. The clips the set makes (a close-up,
// a screencast) are made into a folder the caller names (made once, kept there). The tests
// assert the targets on some tracks, bench/TrackerAccuracyBench prints every track's figures.
namespace morvane::evaluation::tracks {

// Centres within this part of the frame's width are on the subject.
constexpr double centreTolerance = 0.03;
// A confident sample this far from the subject (part of the frame's width) is on another one.
constexpr double astrayDistance = 0.1;
// The targets of every track.
constexpr double leastShareWithin = 0.9;
constexpr double leastShareConfident = 0.85;
constexpr double leastShareUnsure = 0.9;
constexpr double longestRefinding = 1.0;

struct Mark {
    enum class Seen { visible, hidden, gone };

    // The frame's place in the clip (0 first, in presentation order).
    int frame = 0;
    Seen seen = Seen::visible;
    // In the clip's pixels; where the subject is believed to stand when hidden; none when gone.
    std::optional<QRectF> box;
};

struct Track {
    QString name;
    QSize size;
    // The video followed: a recording of opencv-doc, or a clip the set makes.
    QString clip;
    std::vector<Mark> marks;
    // The presentation time of each frame of the clip, seconds.
    std::vector<double> frameTimes;

    // The mark's frame time.
    double time(const Mark& mark) const;
    // The subject's box normalised to the frame at a marked frame, or between two marks with
    // boxes (straight between them); none before the first, after the last, or next to a gone
    // mark.
    std::optional<QRectF> subjectAt(double time) const;
};

// The names of the set's tracks, in file order.
QStringList names();
// Reads a track and makes its clip into `folder` when the set makes it. Throws
// std::runtime_error when the data cannot be read, a recording is missing or a clip cannot be
// made.
Track load(const QString& name, const QString& folder);

// The first of the samples taken while the mark's frame is shown; none when no sample falls on it.
const ReframeSample* sampleAt(const Track& track, const std::vector<ReframeSample>& samples,
                              const Mark& mark);

struct Run {
    // One per canvas frame followed, from the first mark's frame to the last's.
    std::vector<ReframeSample> samples;
    // The run's wall time, and the steps' mean time (from one step's end to the next one's).
    double seconds = 0;
    double stepSeconds = 0;
};
// Follows the track's subject from its first mark (its seed box) to its last mark with the
// service as a blur region is followed (canvas frames 30 times a second, 960 pixels at most),
// OpenCV on one thread.
Run follow(const Track& track, const VideoBlurTrackingService& service);

struct Score {
    // The centre errors of the visible marks, in frame widths.
    std::vector<double> errors;
    double meanError = 0;
    double p90Error = 0;
    double maxError = 0;
    // Shares of the visible marks whose centre lies within the tolerance, and whose sample is
    // confident.
    double within = 0;
    double confident = 0;
    // The share of the hidden and gone marks whose sample is not confident; none without such
    // marks.
    std::optional<double> unsure;
    // For each occlusion the subject comes back from: the seconds from the first visible mark
    // after it to the first sample confident within the tolerance of the subject (infinity when
    // none comes).
    std::vector<double> refinding;
    // Confident samples farther than `astrayDistance` from the subject on visible marks.
    int astray = 0;

    // Whether every target of the track holds.
    bool meetsTargets() const;
};
Score score(const Track& track, const std::vector<ReframeSample>& samples);

} // namespace morvane::evaluation::tracks
