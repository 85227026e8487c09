// The blur masks on the masks' evaluation set (tests/data/masks/): how well the text masks cover
// the words of a screen recording and the object masks the outline of a subject. Run it as
// `build/MaskAccuracyBench`; on two cores too: `taskset -c 0,1 build/MaskAccuracyBench` (the
// figures must not change, the times may).
//
// Every mask is made by VideoBlurMaskAnalysisService::analyze with the real finders (Tesseract,
// GrabCut), as the editor makes it, and placed over the frame as the preview and the export place
// it. Printed:
// - text, on the login form's screen recording (a pointer sweeping over it, a password typed and
//   a hint gone halfway): per frame the share of glyph pixels masked and of masked pixels outside
//   every word box (least, mean and greatest over the frames), how many frames' masks differ
//   from the frame before while the words stay, and the time of the analysis. Targets: at least
//   0.9 of the glyphs and at most 0.05 outside the words, in every frame.
// - objects: the head on a plain wall in a box around the head (against the head, hair to chin)
//   and in a box around the whole figure (against the figure), and the three faces marked on
//   Megamind.avi: the intersection over union (least and mean) and the edge flicker, the mean
//   absolute change of the stored masks within 3 cells of their outlines from one mask to the
//   next. Targets: IoU at least 0.75 on the head, 0.6 on the faces.

#include "BenchAccuracy.h"
#include "support/MaskEvaluation.h"
#include "tracking/render/VideoBlurMaskAnalysisService.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

using namespace morvane;

namespace {

double secondsSince(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e9;
}

void measureText(const QString& folder) {
    const evaluation::Screencast cast = evaluation::loginScreencast(folder);
    QElapsedTimer clock;
    clock.start();
    const VideoBlurRegion region =
        VideoBlurMaskAnalysisService().analyze(evaluation::formRequest(cast), {}, {});
    const double seconds = secondsSince(clock);
    double leastCoverage = 1;
    double meanCoverage = 0;
    double mostOutside = 0;
    double meanOutside = 0;
    int unmasked = 0;
    int changed = 0;
    const auto& samples = region.maskSamples->vector();
    const std::size_t frames = samples.size() - 1;
    for (std::size_t i = 0; i < frames; ++i) {
        const VideoBlurMaskSample& sample = samples[i];
        if (!sample.png) {
            ++unmasked;
            leastCoverage = 0;
            continue;
        }
        const evaluation::TextMaskScore score = evaluation::textScore(
            evaluation::placedMask(
                *sample.png,
                region.pixelRect(cast.size.width(), cast.size.height(), sample.time, false, true),
                cast.size),
            cast.screenAt(sample.time), cast.form);
        leastCoverage = std::min(leastCoverage, score.glyphCoverage);
        mostOutside = std::max(mostOutside, score.outsideWords);
        meanCoverage += score.glyphCoverage / double(frames);
        meanOutside += score.outsideWords / double(frames);
        const bool wordsStay =
            i > 0 && (sample.time < cast.changeTime) == (samples[i - 1].time < cast.changeTime);
        changed += wordsStay && sample.png != samples[i - 1].png;
    }
    std::printf("text, login form with a moving pointer (%zu frames, %d without a mask): glyph "
                "coverage least %.3f mean %.3f (target >= 0.9), masked outside the words most "
                "%.3f mean %.3f (target <= 0.05), %d masks changed while the words stayed; "
                "%.1f s\n",
                frames, unmasked, leastCoverage, meanCoverage, mostOutside, meanOutside, changed,
                seconds);
    std::fflush(stdout);
}

void measureHead(const QString& folder) {
    const evaluation::HeadOnWall head = evaluation::headOnWall(folder);
    struct Case {
        const char* name;
        QRect part;
    };
    for (const Case& c : {Case{"head on a plain wall, a box around the head", head.head},
                          Case{"head on a plain wall, a box around the figure",
                               evaluation::maskBounds(head.truth(0))}}) {
        QElapsedTimer clock;
        clock.start();
        const VideoBlurRegion analysed =
            VideoBlurMaskAnalysisService().analyze(evaluation::headRequest(head, c.part), {}, {});
        const double seconds = secondsSince(clock);
        const evaluation::ObjectMaskScore score = evaluation::headScore(head, analysed, c.part);
        std::printf("%s: IoU least %.3f mean %.3f (target >= 0.75), edge flicker %.4f; %.1f s\n",
                    c.name, score.leastIou, score.meanIou, score.edgeFlicker, seconds);
        std::fflush(stdout);
    }
}

void measureFaces() {
    for (const evaluation::MarkedFace& face : evaluation::megamindFaces()) {
        const evaluation::ObjectMaskScore score = evaluation::faceScore(face);
        std::printf("face on Megamind.avi, %s (frame %d): IoU %.3f (target >= 0.6), edge "
                    "flicker %.4f\n",
                    face.name.toUtf8().constData(), face.frame, score.leastIou, score.edgeFlicker);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    return bench::runAccuracyBench(argc, argv, [](const QString& folder) {
        measureText(folder);
        measureHead(folder);
        measureFaces();
    });
}
