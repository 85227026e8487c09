// The smart scene analysis on the scenes' evaluation set (tests/data/scenes/): how well it finds
// the cuts and the camera window of real footage. Run it as `build/SceneAccuracyBench`; on two
// cores too: `taskset -c 0,1 build/SceneAccuracyBench` (the figures must not change, the times
// may).
//
// Each case: SmartSceneAnalyzer::analyze over the whole stretch with the editor's observers
// (OpenCV people, faces, rectangles, signature, baked camera and frame jumps), subjects "tracked"
// by a scripted tracker that returns at once (tracking has its own measures). Printed per case:
// - cut sets (three stretches of the street camera joined; the film with its shots marked by
//   hand; the whole street and tree recordings, continuous): the cuts found, invented and missed
//   (a true cut takes the nearest found one within 0.5 s), each found cut's offset in frames,
//   and the time of the analysis. Targets: every offset within 1.1 frames, none invented, none
//   missed.
// - the screen recording with a small camera window: the share of its time under a scene whose
//   first panel is the camera's, and the largest edge distance of that panel's source from the
//   window. Target: the whole recording, within 0.01.

#include "BenchAccuracy.h"
#include "platform/av/VideoFrameReader.h"
#include "support/SceneEvaluation.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace morvane;

namespace {

struct Analysed {
    SmartLayout layout;
    double seconds = 0;
};

Analysed analysed(const QString& file, double end, QSize size) {
    const SmartSceneAnalyzer analyzer =
        evaluation::stillSubjectsAnalyzer(QThread::idealThreadCount());
    SmartSceneAnalyzer::Request request;
    request.url = file;
    request.end = end;
    request.initial = SmartLayout::make({SmartPanel{}});
    request.sourceWidth = size.width();
    request.sourceHeight = size.height();
    QElapsedTimer clock;
    clock.start();
    Analysed result{analyzer.analyze(request, {}, {}), 0};
    result.seconds = double(clock.nsecsElapsed()) / 1e9;
    return result;
}

std::vector<double> cutsOf(const SmartLayout& layout) {
    std::vector<double> cuts;
    if (layout.scenes)
        for (std::size_t i = 0; i + 1 < layout.scenes->size(); ++i)
            cuts.push_back(layout.scenes->at(i).end);
    return cuts;
}

void printCuts(const char* name, const Analysed& result, const std::vector<double>& truth,
               double rate) {
    const evaluation::CutScore score = evaluation::scoreCuts(cutsOf(result.layout), truth, rate);
    double worst = 0;
    QString offsets;
    for (const double offset : score.offsets) {
        offsets += QStringLiteral(" %1").arg(offset, 0, 'f', 2);
        worst = std::max(worst, std::abs(offset));
    }
    std::printf("%s: %zu true cuts, %d found, %d invented, %d missed; offsets in frames:%s "
                "(largest %.2f, target <= 1.1); %.1f s\n",
                name, truth.size(), score.found, score.invented, score.missed,
                offsets.isEmpty() ? " none" : offsets.toUtf8().constData(), worst, result.seconds);
    std::fflush(stdout);
}

void measureCuts(const QString& folder) {
    const evaluation::JoinedStretches street = evaluation::joinedStreet(folder);
    printCuts("three stretches of the street camera joined",
              analysed(street.video, street.duration, street.size), street.cuts, street.rate);
    for (const evaluation::MarkedCuts& marked : evaluation::markedCuts()) {
        av::VideoFrameReader reader(marked.file);
        const av::PacketIndex& index = reader.index();
        std::vector<double> truth;
        for (const std::size_t frame : marked.firstFramesOfShots)
            truth.push_back(index.seconds(index.entries()[frame].pts));
        printCuts(marked.name.toUtf8().constData(),
                  analysed(marked.file, reader.asset().duration(), reader.track().naturalSize()),
                  truth, reader.track().frameRate);
    }
}

void measureCamera(const QString& folder) {
    const evaluation::WebcamRecording recording = evaluation::screenWithWebcam(folder);
    const Analysed webcam = analysed(recording.video, recording.duration, recording.size);
    double covered = 0;
    double farthest = 0;
    const SubjectBox window{double(recording.camera.x()) / recording.size.width(),
                            double(recording.camera.y()) / recording.size.height(),
                            double(recording.camera.width()) / recording.size.width(),
                            double(recording.camera.height()) / recording.size.height()};
    for (const SmartScene& scene : webcam.layout.scenes.value_or(std::vector<SmartScene>{}))
        if (!scene.panels.empty() && scene.panels[0].title == QStringLiteral("Вебкамера")) {
            covered += scene.end - scene.start;
            const SubjectBox& box = scene.panels[0].source;
            farthest = std::max({farthest, std::abs(box.x - window.x), std::abs(box.y - window.y),
                                 std::abs(box.x + box.width - window.x - window.width),
                                 std::abs(box.y + box.height - window.y - window.height)});
        }
    std::printf("screen recording with a small camera window: the camera panel over %.1f %% of "
                "it (target 100 %%), its source within %.4f of the window (target <= 0.01); "
                "%.1f s\n",
                100 * covered / recording.duration, farthest, webcam.seconds);
}

} // namespace

int main(int argc, char* argv[]) {
    return bench::runAccuracyBench(argc, argv, [](const QString& folder) {
        measureCuts(folder);
        measureCamera(folder);
    });
}
