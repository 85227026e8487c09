// Exporting the sound of a 60 s 1080p fragment with inserted videos that sound: two pieces of one
// video (gain 0.5, as after a split), a second video (gain 1.5) and a muted third one whose sound
// ducks an added 60 s clip by 12 dB. Both sides start from the same files with nothing prepared:
// - ours: the export's added-audio route for a sound-only fragment with an empty added-audio
//   cache: the probes, the clips made of the overlays, the preparation (each source's sound
//   decoded to PCM, the muted video's level curve, the ducked clip), the mix pass into AAC and
//   the publication;
// - ffmpeg: one process that decodes the same sources and mixes them with the same delays and
//   gains (`adelay`, `volume`, `sidechaincompress` keyed by the muted video, `amix …
//   normalize=0`) into AAC.
// Both timed on the wall clock, best of two; the ratio is ours / ffmpeg's, target at most 1.3.
// The probe count is taken once, first, through a counting wrapper of ffprobe. Run it on two
// cores as well: `taskset -c 0,1 build/MediaSoundExportBench`.

#include "BenchFfmpeg.h"
#include "BenchTask.h"
#include "audio/VideoAudioMixService.h"
#include "editor/assembly/StandardExportStages.h"
#include "media/render/VideoMediaExport.h"
#include "platform/CancellationToken.h"
#include "platform/TemporaryFolder.h"
#include "render/FragmentExporter.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QThread>

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <vector>

using namespace morvane;

namespace {

constexpr double duration = 60;

VideoMediaOverlay inserted(const QString& path, double start, double end, double offset) {
    VideoMediaOverlay overlay;
    overlay.id = QUuid::createUuid();
    overlay.name = QFileInfo(path).completeBaseName();
    overlay.kind = VideoMediaKind::video;
    overlay.sourcePath = path;
    overlay.sourceDuration = 20;
    overlay.sourceWidth = 1920;
    overlay.sourceHeight = 1080;
    overlay.sourceOffset = offset;
    overlay.start = start;
    overlay.end = end;
    return overlay;
}

// A wrapper of ffprobe that counts its runs in "<folder>/ffprobe.runs".
QString countingProbe(const QString& folder, const QString& ffprobe) {
    const QString path = QDir(folder).filePath(QStringLiteral("ffprobe"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("the probe wrapper cannot be written");
    file.write(QStringLiteral("#!/bin/bash\necho run >> \"$0.runs\"\nexec '%1' \"$@\"\n")
                   .arg(ffprobe)
                   .toUtf8());
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

int runsOf(const QString& wrapper) {
    QFile file(wrapper + QStringLiteral(".runs"));
    return file.open(QIODevice::ReadOnly) ? int(file.readAll().count('\n')) : 0;
}

void clearCache() {
    QDir(VideoAudioMixService::defaultCacheDirectory()).removeRecursively();
}

} // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    const QString source = folder.filePath(QStringLiteral("1080p.mp4"));
    QStringList videos;
    for (int i = 0; i < 3; ++i)
        videos << folder.filePath(QStringLiteral("inserted-%1.mp4").arg(i));
    const QString music = folder.filePath(QStringLiteral("music.wav"));
    bool made =
        bench::makeLongGopClip(QStringLiteral("1920x1080"), int(duration), source) &&
        bench::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=500:sample_rate=48000:duration=60",
                          "-ac", "2", "-c:a", "pcm_f32le", music});
    for (const QString& video : videos)
        made = made && bench::makeLongGopClip(QStringLiteral("1920x1080"), 20, video);
    const MediaTools tools = ToolLocator::locateMediaTools();
    if (!made || !tools.isComplete()) {
        std::fprintf(stderr, "ffmpeg or ffprobe is missing, or the test files cannot be made\n");
        return 1;
    }
    try {
        VideoMediaOverlay first = inserted(videos[0], 2, 12, 0);
        VideoMediaOverlay second = inserted(videos[0], 14, 22, 10);
        first.audioGain = second.audioGain = 0.5;
        VideoMediaOverlay louder = inserted(videos[1], 25, 43, 1);
        louder.audioGain = 1.5;
        VideoMediaOverlay muted = inserted(videos[2], 40, 58, 0);
        muted.muted = true;
        const std::vector<VideoMediaOverlay> media{first, second, louder, muted};
        VideoAudioClip clip;
        clip.id = QUuid::createUuid();
        clip.name = QStringLiteral("Музыка");
        clip.sourcePath = music;
        clip.sourceDuration = duration;
        clip.end = duration;
        clip.ducking.enabled = true;
        clip.ducking.source = VideoAudioDuckingSource::audioClip(muted.id);

        // The probes of one export's media sound, before anything is remembered.
        const QString wrapper = countingProbe(folder.path(), *tools.ffprobe);
        const CancellationTokenPtr token = CancellationToken::create();
        const std::size_t heard =
            QCoro::waitFor(VideoMediaExport::audioClips(media, wrapper, token)).size();
        QCoro::waitFor(VideoMediaExport::sidechainClips({muted}, wrapper, token));

        const double ours = bench::bestOfTwo([&] {
            clearCache();
            FragmentExportRequest request;
            request.stages = standardExportStages();
            request.mediaAudio = standardMediaAudio();
            request.executable = *tools.ffmpeg;
            request.input = source;
            request.output = folder.filePath(QStringLiteral("ours.m4a"));
            request.duration = duration;
            request.audioOnly = true;
            request.audioStreamIndex = 1;
            request.sourceDuration = duration;
            request.audioClips = std::vector<VideoAudioClip>{clip};
            request.videoMedia = media;
            bench::complete([&request] {
                return FragmentExporter::exportFragment(request, CancellationToken::create());
            });
        });

        const auto delay = [](const VideoMediaOverlay& overlay) {
            return QStringLiteral("atrim=start=%1:duration=%2,asetpts=PTS-STARTPTS,adelay=%3S:"
                                  "all=1")
                .arg(overlay.sourceOffset)
                .arg(overlay.end - overlay.start)
                .arg(VideoAudioClip::audioFrame(overlay.start));
        };
        QStringList arguments{"-i", source,    "-i", videos[0], "-i", videos[0],
                              "-i", videos[1], "-i", videos[2], "-i", music};
        const QString graph =
            QStringLiteral("[1:a]%1,volume=0.5[a1];[2:a]%2,volume=0.5[a2];[3:a]%3,volume=1.5[a3];"
                           "[4:a]%4,apad[key];[5:a][key]sidechaincompress=threshold=0.0178:"
                           "ratio=20:attack=80:release=350[ducked];[0:a][a1][a2][a3][ducked]"
                           "amix=inputs=5:duration=first:dropout_transition=0:normalize=0[mix]")
                .arg(delay(first), delay(second), delay(louder), delay(muted));
        arguments << "-t" << QString::number(duration) << "-filter_complex" << graph << "-map"
                  << "[mix]"
                  << "-c:a"
                  << "aac"
                  << "-b:a"
                  << "192k" << folder.filePath(QStringLiteral("ffmpeg.m4a"));
        const double theirs = bench::bestOfTwo([&] {
            if (!bench::runFfmpeg(arguments))
                throw std::runtime_error("ffmpeg's amix command failed");
        });
        double load = 0;
        if (QFile loadavg(QStringLiteral("/proc/loadavg")); loadavg.open(QIODevice::ReadOnly))
            load = loadavg.readAll().split(' ').value(0).toDouble();
        std::printf("1080p, 60 s, 4 overlays of 3 files (%zu heard clips), 1 ducked clip, %d "
                    "cores: ffprobe runs %d; media sound export %.2f s, one ffmpeg command %.2f "
                    "s, ratio %.2f (target <= 1.3), load %.1f\n",
                    heard, QThread::idealThreadCount(), runsOf(wrapper), ours, theirs,
                    ours / theirs, load);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
