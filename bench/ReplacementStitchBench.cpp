// The stitch of a 60-minute replacement sound of 12 pieces from three recordings, against the
// decoding and measuring it cannot avoid.
//
// The video's sound and three recordings: 60 minutes of pink noise each (other seeds, the
// recordings at three levels), 48 kHz mono 16-bit WAV. The recordings lie at video time 0 and
// take turns every 5 minutes (A, B, C, A, …), so the plan has 12 pieces of 5 minutes, four from
// each recording, joined by crossfades.
//   ours     AudioReplacementService::render with the gaps confirmed: the identity checks, three
//            channel probes, three decodes to 48 kHz stereo float, three loudness
//            measurements, twelve cuts, the stitch into an RF64-capable WAV and the final move
//   floor    bare ffmpeg, one run after another: each recording decoded with the same arguments
//            as ours, then the same loudness measurement of each decoded file
// Each is timed once with the page cache warm. Target: ours ≤ 1.5 × floor. Run it on two cores
// as well: `taskset -c 0,1 build/ReplacementStitchBench`.

#include "BenchFfmpeg.h"
#include "BenchTask.h"
#include "audio/AudioLoudnessNormalizer.h"
#include "audio/AudioReplacementService.h"
#include "audioreplace/AudioReplacementService.h"
#include "platform/CancellationToken.h"
#include "platform/TemporaryFolder.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <functional>

using namespace morvane;

namespace {

const QString ffmpeg = QStringLiteral("/usr/bin/ffmpeg");

bool noise(int seed, double level, const QString& output) {
    return bench::runFfmpeg(
        {"-f", "lavfi", "-i",
         QStringLiteral("anoisesrc=d=3600:c=pink:r=48000:a=%1:seed=%2").arg(level).arg(seed),
         "-c:a", "pcm_s16le", output});
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    AudioReplacementAnalysis analysis;
    const QString video = folder.filePath(QStringLiteral("video.wav"));
    if (!noise(1, 0.2, video))
        return 1;
    analysis.referenceURL = QUrl::fromLocalFile(video);
    analysis.referenceIdentity = AudioReplacementService::identity(analysis.referenceURL);
    analysis.duration = 3600;
    const double levels[] = {0.1, 0.3, 0.05};
    for (int r = 0; r < 3; ++r) {
        const QString take = folder.filePath(QStringLiteral("take-%1.wav").arg(r));
        if (!noise(2 + r, levels[r], take))
            return 1;
        bench::warm(take);
        AudioReplacementFile file;
        file.url = QUrl::fromLocalFile(take);
        file.sourceDuration = 3600;
        file.status = AudioReplacementMatch::matched;
        file.alignedStart = 0;
        file.confidence = 1;
        for (int k = 0; k < 4; ++k)
            file.activeRanges.push_back(
                {double(k * 900 + r * 300), double(k * 900 + r * 300 + 300)});
        file.sourceIdentity = AudioReplacementService::identity(file.url);
        analysis.files.push_back(file);
    }
    std::printf("%zu pieces\n", analysis.plan().pieces.size());

    const QString output = folder.filePath(QStringLiteral("out.wav"));
    const double ours = bench::secondsOfRun([&] {
        return bench::completes([&]() -> QCoro::Task<void> {
            auto rendering =
                AudioReplacementService::render(analysis, QUrl::fromLocalFile(output), true, ffmpeg,
                                                {}, CancellationToken::create());
            co_await std::move(rendering);
        });
    });
    QFile::remove(output);
    const double floor = bench::secondsOfRun([&] {
        for (const AudioReplacementFile& file : analysis.files) {
            const QString decoded = folder.filePath(QStringLiteral("floor.caf"));
            if (!bench::runFfmpeg({"-i", file.url.toLocalFile(), "-map", "0:0", "-vn", "-sn", "-dn",
                                   "-af",
                                   "pan=stereo|c0=c0|c1=c0,aresample=48000:first_pts=0,"
                                   "aformat=channel_layouts=stereo",
                                   "-c:a", "pcm_f32le", decoded}) ||
                !bench::runFfmpeg({"-i", decoded, "-map", "0:0", "-af",
                                   AudioLoudnessNormalizer::preparation + u',' +
                                       AudioLoudnessNormalizer::target +
                                       QStringLiteral(":print_format=json"),
                                   "-f", "null", "-"}))
                return false;
        }
        return true;
    });
    std::printf("ours %.1f s, floor %.1f s: %.2f × (target ≤ 1.5)\n", ours, floor, ours / floor);
    return ours > 0 && floor > 0 ? 0 : 1;
}
