// The stitch of a 60-minute replacement sound of 12 pieces from three recordings, against the
// decoding and levelling it cannot avoid.
//
// The video's sound and three recordings: 60 minutes of pink noise each (other seeds, the
// recordings at three levels, the quietest with a click every second, so that one gain would take
// its peaks past the ceiling and its levelling needs the peak limiter), 48 kHz mono 16-bit WAV.
// The recordings lie at video time 0 and take turns every 5 minutes (A, B, C, A, …), so the plan
// has 12 pieces of 5 minutes, four from each recording, joined by crossfades.
//   ours     AudioReplacementService::render with the gaps confirmed: the identity checks, three
//            channel probes, three decodes to 48 kHz stereo float, each levelled whole by the
//            loudness normaliser (a probe, a measurement and a correction run, the quietest's
//            through the limiter at 192 kHz), twelve cuts, the stitch into an RF64-capable WAV
//            and the final move
//   floor    bare ffmpeg, one run after another: each recording decoded with the same arguments
//            as ours, the same loudness measurement of each decoded file and the same
//            correction run of it, with the filter its measurement gives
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
#include <QProcess>

#include <cstdio>
#include <functional>

using namespace morvane;

namespace {

const QString ffmpeg = QStringLiteral("/usr/bin/ffmpeg");

bool noise(int seed, double level, bool clicks, const QString& output) {
    QString source =
        QStringLiteral("anoisesrc=d=3600:c=pink:r=48000:a=%1:seed=%2").arg(level).arg(seed);
    if (clicks)
        source += QStringLiteral(",aeval=val(0)+0.9*lt(mod(n+24000\\,48000)\\,2):c=same");
    return bench::runFfmpeg({"-f", "lavfi", "-i", source, "-c:a", "pcm_s16le", output});
}

// The measurement log of `decoded`, as the normaliser's first pass writes it; empty on failure.
QString measured(const QString& decoded) {
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(ffmpeg,
                  {"-hide_banner", "-nostdin", "-v", "info", "-nostats", "-i", decoded, "-map",
                   "0:0", "-af",
                   AudioLoudnessNormalizer::preparation + u',' + AudioLoudnessNormalizer::target +
                       QStringLiteral(":print_format=json"),
                   "-f", "null", "-"});
    if (!process.waitForFinished(1800000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardError());
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    AudioReplacementAnalysis analysis;
    const QString video = folder.filePath(QStringLiteral("video.wav"));
    if (!noise(1, 0.2, false, video))
        return 1;
    analysis.referenceURL = QUrl::fromLocalFile(video);
    analysis.referenceIdentity = AudioReplacementService::identity(analysis.referenceURL);
    analysis.duration = 3600;
    const double levels[] = {0.1, 0.3, 0.05};
    for (int r = 0; r < 3; ++r) {
        const QString take = folder.filePath(QStringLiteral("take-%1.wav").arg(r));
        if (!noise(2 + r, levels[r], r == 2, take))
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
                                   "-c:a", "pcm_f32le", decoded}))
                return false;
            const QString measurement = measured(decoded);
            if (measurement.isEmpty())
                return false;
            const QString correction = AudioLoudnessNormalizer::filter(measurement);
            std::printf("%s levelled by %s\n", qPrintable(file.url.fileName()),
                        qPrintable(correction));
            if (!bench::runFfmpeg({"-i", decoded, "-map", "0:0", "-c:a", "pcm_f32le", "-ar",
                                   "48000", "-ac", "2", "-af",
                                   AudioLoudnessNormalizer::preparation + u',' + correction +
                                       QStringLiteral(",apad=whole_dur=3600,atrim=duration=3600"),
                                   folder.filePath(QStringLiteral("floor-levelled.caf"))}))
                return false;
        }
        return true;
    });
    std::printf("ours %.1f s, floor %.1f s: %.2f × (target ≤ 1.5)\n", ours, floor, ours / floor);
    return ours > 0 && floor > 0 ? 0 : 1;
}
