// The replacement analysis of four 10-minute recordings against a 60-minute video, against the
// decoding it cannot avoid.
//
// The video's sound: 60 minutes of pink noise switched at random between full and 1/20 level
// every 0.1 s (like speech and pauses), 48 kHz mono 16-bit WAV; the recordings: four
// 10-minute cuts of it (from 3, 15, 31 and 47 minutes), two of them at another level.
//   ours     AudioReplacementService::analyze of the four recordings into an empty folder: the
//            identities, the probes, five decodes to the 4 kHz analysis signal, the profiles,
//            the coarse (and, when weak, fine) searches and the checks after them
//   floor    five bare ffmpeg runs, one after another, with the analysis filter and output of
//            the same five files (what any analysis must decode)
//   again    the same analysis into the folder of `ours`: every signal is reused
// Each is timed once with the page cache warm. Targets: ours ≤ 1.3 × floor, again ≤ 0.05 ×
// floor. Run it on two cores as well: `taskset -c 0,1 build/ReplacementAnalysisBench`.

#include "BenchFfmpeg.h"
#include "BenchTask.h"
#include "audioreplace/AudioReplacementService.h"
#include "platform/CancellationToken.h"
#include "platform/TemporaryFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

#include <cstdio>
#include <vector>

using namespace morvane;

namespace {

const QString ffmpeg = QStringLiteral("/usr/bin/ffmpeg");
const QString ffprobe = QStringLiteral("/usr/bin/ffprobe");

bool analyse(const QString& video, const std::vector<QUrl>& takes, const QString& cache,
             int& matched) {
    return bench::completes([&]() -> QCoro::Task<void> {
        auto analysing =
            AudioReplacementService::analyze(QUrl::fromLocalFile(video), 0, 3600, takes, ffmpeg,
                                             ffprobe, cache, {}, CancellationToken::create());
        const AudioReplacementAnalysis analysis = co_await std::move(analysing);
        matched = 0;
        for (const AudioReplacementFile& file : analysis.files)
            matched += file.status == AudioReplacementMatch::matched;
    });
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    const QString video = folder.filePath(QStringLiteral("video.wav"));
    if (!bench::runFfmpeg({"-f", "lavfi", "-i",
                           "anoisesrc=d=3600:c=pink:r=48000:a=0.3:seed=5,asetnsamples=4800,"
                           "volume='if(lt(random(0),0.6),1,0.05)':eval=frame",
                           "-c:a", "pcm_s16le", video})) {
        std::fprintf(stderr, "ffmpeg could not make the video's sound\n");
        return 1;
    }
    std::vector<QUrl> takes;
    const int starts[] = {180, 900, 1860, 2820};
    const char* levels[] = {"volume=1", "volume=0.5", "volume=1", "volume=1.6"};
    for (int i = 0; i < 4; ++i) {
        const QString take = folder.filePath(QStringLiteral("take-%1.wav").arg(i));
        if (!bench::runFfmpeg({"-ss", QString::number(starts[i]), "-t", "600", "-i", video, "-af",
                               levels[i], "-c:a", "pcm_s16le", take}))
            return 1;
        takes.push_back(QUrl::fromLocalFile(take));
    }
    QStringList inputs{video};
    for (const QUrl& take : takes)
        inputs << take.toLocalFile();
    for (const QString& input : inputs)
        bench::warm(input);

    const QString cache = folder.filePath(QStringLiteral("cache"));
    int matched = 0;
    const double ours = bench::secondsOfRun([&] { return analyse(video, takes, cache, matched); });
    const double floor = bench::secondsOfRun([&] {
        for (const QString& input : inputs)
            if (!bench::runFfmpeg({"-i", input, "-map", "0:0", "-vn", "-sn", "-dn", "-af",
                                   "highpass=f=70,lowpass=f=1800,aresample=4000:first_pts=0", "-ac",
                                   "1", "-c:a", "pcm_f32le", "-f", "f32le",
                                   folder.filePath(QStringLiteral("floor.f32"))}))
                return false;
        return true;
    });
    int again = 0;
    const double second = bench::secondsOfRun([&] { return analyse(video, takes, cache, again); });
    std::printf("matched %d and %d of 4\n", matched, again);
    std::printf("ours %.2f s, floor %.2f s: %.2f × (target ≤ 1.3)\n", ours, floor, ours / floor);
    std::printf("again %.3f s: %.3f × floor (target ≤ 0.05)\n", second, second / floor);
    return ours > 0 && floor > 0 && second > 0 ? 0 : 1;
}
