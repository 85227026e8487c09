// Time to the 24 thumbnails of the main strip of a 1080p H.264 source with a key frame every
// 8 s (64 s of testsrc2 at 30 fps, libx264 veryfast), measured in the editor model from the
// refresh to the publication of the decoded strip (the load itself is not included):
//   unedited  the whole source, frames within a second of each slot accepted; the source's
//             modification time is moved before each run, so no cached frame serves
//   edited    the first 0.1 … 0.5 s cut off, so every slot needs its exact frame and none of
//             the previous run's frames can serve
// Each is run five times; the mean, the fastest and the slowest are printed. Run it under
// `taskset -c 0,1` for the two-core figure.

#include "BenchEventLoop.h"
#include "BenchFfmpeg.h"
#include "editor/EditorViewModel.h"
#include "editor/assembly/StandardEditorComponents.h"
#include "platform/TemporaryFolder.h"
#include "platform/av/NullAudioOutput.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace morvane;

namespace {

// A new modification time: the file's identity changes, so its cached frames stop serving.
bool touch(const QString& path, int run) {
    struct stat facts {};
    if (::stat(QFile::encodeName(path).constData(), &facts) != 0)
        return false;
    const timespec times[2] = {facts.st_atim, {facts.st_mtim.tv_sec + 60 * (run + 1), 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

void print(const char* what, const std::vector<double>& seconds) {
    double sum = 0;
    for (double s : seconds)
        sum += s;
    std::printf("  %-10s %6.2f s mean, %6.2f s fastest, %6.2f s slowest\n", what,
                sum / double(seconds.size()), *std::min_element(seconds.begin(), seconds.end()),
                *std::max_element(seconds.begin(), seconds.end()));
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    const QString source = folder.filePath(QStringLiteral("1080p-gop240.mp4"));
    if (!bench::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=64",
                           "-c:v", "libx264", "-preset", "veryfast", "-g", "240", "-keyint_min",
                           "240", "-sc_threshold", "0", "-pix_fmt", "yuv420p", source})) {
        std::fprintf(stderr, "ffmpeg could not make the 1080p file\n");
        return 1;
    }

    EditorViewModel::Options options;

    options.components = standardEditorComponents();
    options.recordRecentDocuments = false;
    options.preferences = nullptr;
    options.audioOutput = std::make_unique<av::NullAudioOutput>();
    EditorViewModel model(std::move(options));
    const auto decoding = [&] {
        return model.mappedBaseThumbnails().baseMediaThumbnailTask().has_value();
    };
    model.openVideo(source);
    if (!bench::runUntil([&] {
            return !model.loadJob() && !model.isLoadingVideo && !model.isAnalyzingKeyframes &&
                   !decoding();
        }) ||
        !model.baseTimeline->has_value()) {
        std::fprintf(stderr, "the source did not load\n");
        return 1;
    }
    const BaseTimeline identity = *model.baseTimeline.get();

    // One refresh, timed to the publication of its decoded strip.
    const auto refresh = [&](const BaseTimeline& timeline) {
        QElapsedTimer clock;
        clock.start();
        model.storeBaseTimeline(timeline);
        model.refreshBaseTimelineArtifacts();
        if (!decoding() || !bench::runUntil([&] { return !decoding(); }))
            std::fprintf(stderr, "a refresh decoded nothing\n");
        return double(clock.nsecsElapsed()) / 1e9;
    };

    std::printf("24 thumbnails of 64 s of 1920x1080 H.264, a key frame every 8 s:\n");
    std::vector<double> unedited;
    std::vector<double> edited;
    for (int run = 0; run < 5; ++run) {
        if (!touch(source, run)) {
            std::fprintf(stderr, "the source's time could not be changed\n");
            return 1;
        }
        unedited.push_back(refresh(identity));
        edited.push_back(refresh(identity.removing(0, 0.1 * (run + 1))->after));
    }
    print("unedited", unedited);
    print("edited", edited);
    return 0;
}
