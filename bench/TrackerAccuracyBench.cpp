// The object tracker against the hand-marked tracks of the tests' evaluation set
// (tests/data/tracks, see its README). Run it when the machine is quiet, on two cores:
// `taskset -c 0,1 build/TrackerAccuracyBench [--marks] [track …]`; --marks prints every mark
// with its sample.
// Each track is followed by VideoBlurTrackingService::track as a blur region is (canvas frames
// 30 times a second, 960 px at most, OpenCV on one thread), from its first mark's box to its
// last mark, and scored on its marks (the first sample on each marked frame):
// - error: the distance of the sample's centre from the marked centre on the frames where the
//   subject is visible, in frame widths (mean, 90th percentile, largest), and the share within
//   0.03 (target >= 90 %);
// - sure: the share of those frames whose sample is confident (target >= 85 %);
// - unsure: the share of the frames where the subject is hidden or gone whose sample is not
//   confident (target >= 90 %);
// - back: for each occlusion the subject comes back from, the seconds from its first visible
//   mark to the first confident sample on it (target <= 1 s);
// - astray: confident samples more than 0.1 of the width from the subject (target none);
// - step: the mean time from one step's end to the next one's (the follower, the checks and the
//   search; the decoding runs on its own thread beside it), and the run's wall time per frame.
// Then the calibration of the tracking step's gates: the box follower alone, seeded at each
// track's first mark and updated on every later frame, its confidence at the marks where its box
// is on the subject (visible, within 0.03) and where it is not (hidden, gone, or more than 0.1
// away), and what each gate keeps of both.

#include "platform/av/VideoFrameReader.h"
#include "platform/vision/OpenCvBoxFollower.h"
#include "platform/vision/OpenCvThreadScope.h"
#include "support/BenchAnalysisClip.h"
#include "support/TrackEvaluation.h"
#include "tracking/render/BlurTrackingStepper.h"

#include <QGuiApplication>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace morvane;
namespace tracks = morvane::evaluation::tracks;

namespace {

QString percent(double share) {
    return QString::number(100 * share, 'f', 0) + QStringLiteral(" %");
}

QString refindingText(const std::vector<double>& refinding) {
    if (refinding.empty())
        return QStringLiteral("-");
    QStringList parts;
    for (const double seconds : refinding)
        parts << (std::isinf(seconds) ? QStringLiteral("never")
                                      : QString::number(seconds, 'f', 2) + QStringLiteral(" s"));
    return parts.join(QStringLiteral(", "));
}

const char* seenText(tracks::Mark::Seen seen) {
    switch (seen) {
    case tracks::Mark::Seen::visible:
        return "visible";
    case tracks::Mark::Seen::hidden:
        return "hidden";
    case tracks::Mark::Seen::gone:
        return "gone";
    }
    return "";
}

// Each mark with its sample: where the subject is, where the sample puts it, and whether it is
// sure of it, in the clip's pixels.
void printMarks(const tracks::Track& track, const std::vector<ReframeSample>& samples) {
    for (const tracks::Mark& mark : track.marks) {
        const ReframeSample* sample = tracks::sampleAt(track, samples, mark);
        std::printf("  frame %4d %-8s", mark.frame, seenText(mark.seen));
        if (const auto subject = track.subjectAt(track.time(mark)))
            std::printf(" subject %5.0f, %5.0f", subject->center().x() * track.size.width(),
                        subject->center().y() * track.size.height());
        else
            std::printf(" subject     -       ");
        if (sample)
            std::printf("  sample %5.0f, %5.0f %s\n", sample->centerX * track.size.width(),
                        sample->centerY * track.size.height(),
                        sample->confident ? "sure" : "unsure");
        else
            std::printf("  no sample\n");
    }
}

// The distance between two normalised centres in frame widths.
double widths(const QPointF& a, const QPointF& b, const QSize& size) {
    return std::hypot(a.x() - b.x(), (a.y() - b.y()) * size.height() / size.width());
}

// The follower alone over a track: its confidences at the marks where its box is on the subject,
// and where it is not.
struct Confidences {
    std::vector<double> on;
    std::vector<double> off;
};

void addFollowerAnswers(const tracks::Track& track, Confidences& confidences) {
    av::VideoFrameReader::Options options;
    options.maximumSize = QSize(960, 960);
    av::VideoFrameReader reader(track.clip, options);
    vision::OpenCvBoxFollower follower;
    const double start = track.time(track.marks.front());
    const double end = track.time(track.marks.back()) + 1e-3;
    bool seeded = false;
    reader.readForward(start, end, [&](av::VideoFrame&& frame) {
        if (frame.time < start - 1e-4)
            return true;
        if (!seeded) {
            follower.seed(frame.image, *track.subjectAt(start));
            seeded = true;
            return true;
        }
        const auto answer = follower.update(frame.image);
        const auto mark = std::find_if(track.marks.begin(), track.marks.end(), [&](const auto& m) {
            return std::abs(track.time(m) - frame.time) < 1e-4;
        });
        if (mark == track.marks.end() || !answer)
            return true;
        const auto subject = track.subjectAt(frame.time);
        const double error =
            subject ? widths(answer->box.center(), subject->center(), track.size) : 1;
        if (mark->seen == tracks::Mark::Seen::visible && error <= tracks::centreTolerance)
            confidences.on.push_back(answer->confidence);
        else if (mark->seen != tracks::Mark::Seen::visible || error > tracks::astrayDistance)
            confidences.off.push_back(answer->confidence);
        return true;
    });
}

void printSpread(const char* what, std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto at = [&](double share) {
        return values.empty()
                   ? 0.0
                   : values[std::min(values.size() - 1, std::size_t(share * values.size()))];
    };
    std::printf("  %-44s %4zu answers: 10th %.2f, median %.2f, 90th %.2f\n", what, values.size(),
                at(0.1), at(0.5), at(0.9));
}

double shareAtLeast(const std::vector<double>& values, double gate) {
    return values.empty() ? 0
                          : double(std::count_if(values.begin(), values.end(),
                                                 [&](double v) { return v >= gate; })) /
                                double(values.size());
}

void printCalibration(const QStringList& names, const QString& folder) {
    const vision::OpenCvThreadScope oneThread;
    Confidences confidences;
    for (const QString& name : names)
        addFollowerAnswers(tracks::load(name, folder), confidences);
    std::printf("\nThe gates on the follower's confidence (the follower alone on every track):\n");
    printSpread("on the subject (visible, within 0.03)", confidences.on);
    printSpread("not on it (hidden, gone, or 0.1 away)", confidences.off);
    for (const double gate : {0.1, 0.2, 0.3, 0.35, 0.45, 0.55, 0.65, 0.75, 0.85})
        std::printf("  gate %.2f keeps %s of the answers on the subject and %s of the others%s\n",
                    gate, qPrintable(percent(shareAtLeast(confidences.on, gate))),
                    qPrintable(percent(shareAtLeast(confidences.off, gate))),
                    gate == BlurTrackingStepper::consideredConfidence ? "  (the considered gate)"
                    : gate == BlurTrackingStepper::strongConfidence   ? "  (the strong gate)"
                                                                      : "");
}

} // namespace

int main(int argc, char* argv[]) {
    // The screencast's pictures are drawn with Qt's fonts, offscreen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    // The clips the set makes are kept with the benches' media.
    const QString folder = bench::benchMediaFolder();
    QStringList names = application.arguments().mid(1);
    const bool marks = names.removeAll(QStringLiteral("--marks")) > 0;
    if (names.isEmpty())
        names = tracks::names();
    const VideoBlurTrackingService service;
    std::printf("%-27s %-25s %7s %6s %7s  %-18s %6s %11s\n", "track", "error mean/p90/max",
                "within", "sure", "unsure", "back", "astray", "step / frame");
    int met = 0;
    for (const QString& name : names) {
        const tracks::Track track = tracks::load(name, folder);
        const tracks::Run run = tracks::follow(track, service);
        const tracks::Score score = tracks::score(track, run.samples);
        met += score.meetsTargets();
        if (marks)
            printMarks(track, run.samples);
        std::printf("%-27s %.3f / %.3f / %.3f %8s %6s %7s  %-18s %6d %5.1f /%4.1f ms%s\n",
                    qPrintable(name), score.meanError, score.p90Error, score.maxError,
                    qPrintable(percent(score.within)), qPrintable(percent(score.confident)),
                    score.unsure ? qPrintable(percent(*score.unsure)) : "-",
                    qPrintable(refindingText(score.refinding)), score.astray,
                    1000 * run.stepSeconds, 1000 * run.seconds / double(run.samples.size()),
                    score.meetsTargets() ? "" : "  (misses)");
    }
    std::printf("%d of %lld tracks meet every target\n", met, static_cast<long long>(names.size()));
    printCalibration(names, folder);
    return 0;
}
