// Opening long 1080p files (H.264 at about 8 Mbit/s with AAC sound, 1, 10 and 60 minutes, in
// MP4 and the same streams in Matroska, whose packet index is read from the heads of every
// block, and in Matroska copied as to a pipe, without a seek index (Cues), whose end is sought
// through the key frames the heads name, one walk over them before the first picture and one
// for the index after it) against `melt FILE out=0 -consumer
// null terminate_on_pause=1` (Debian's melt: it opens the file and renders its first frame to
// nothing; without terminate_on_pause it holds that frame and never exits). Every side is a new
// process, timed from start to exit:
// - ours: this program with --open FILE opens the file as the editor's engine does: the asset,
//   the first picture decoded straight from the container (what the window shows while the
//   index is read) and the file's end where it is known without the index (the window shows
//   the file once it has its length), then the packet index and the first frame decoded exactly
//   to RGBA through the one opening; then the key frames and the real end, both from that index.
//   It reports when the first picture and the end were ready and how many bytes it read
//   (rchar), held against the file's size;
// - the editor also runs `ffprobe -show_format -show_streams` first (the header only): timed
//   on its own and added for the editor's time to the first picture;
// - for comparison, `ffprobe -show_packets`, the key-frame listing the editor used to run on
//   top of reading the index itself.
// - the window as a user has it: this program with --window FILE starts the way the program
//   does (the start-up settings, the application and its interface language, the editor with
//   its standard components and the launch-time look for the speech runtime, the main window)
//   and opens the file; timed from the exec of that process to the first picture painted on the
//   player's surface (it prints a line then), and on to the 24 thumbnails decoded. Beside the
//   time, the processor time the process and its children (the probe) had spent by the first
//   picture, and the bytes the process read (rchar) from the launch of the file to that first
//   still (the start-up's own reads before the launch are left out). It runs on the display of the
//   environment (offscreen without one): run the benchmark under `xvfb-run` to include the X
//   server's drawing;
// - melt, as above, has no window: it only opens and decodes; its processor time is its own
//   and its children's.
// The window and melt take turns, five runs each, and the medians are compared; the other
// figures are the median of three runs. The last lines give, for each length, the rows the
// targets are held against: the Matroska window's bytes read by its first still against the
// same streams' in MP4 (a remux of the same packets), and each window's first picture against
// melt's open. The load average is given beside them, since other
// work on the machine stretches every side. The files are made once and kept in the private
// temporary folder ("bench-media"). Run it on two cores as well:
// `taskset -c 0,1 build/OpenTimeBench`; lengths in minutes may be given: `OpenTimeBench 10`.

#include "BenchFfmpeg.h"
#include "BenchWindowProcess.h"
#include "app/InterfaceLanguage.h"
#include "app/MorvaneApp.h"
#include "editor/EditorViewModel.h"
#include "editor/assembly/StandardEditorComponents.h"
#include "platform/ProcessIo.h"
#include "platform/TemporaryFolder.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/OpeningPicture.h"
#include "platform/av/PacketIndex.h"
#include "platform/av/PayloadSkippingInput.h"
#include "platform/av/Player.h"
#include "platform/av/RefusedPictureSize.h"
#include "platform/av/VideoFrameReader.h"
#include "platform/av/VideoSurface.h"
#include "speech/editing/SpeechRuntimeEditing.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include <sys/resource.h>

using namespace morvane;

namespace {

// The --open mode: prints "<ms to the first picture> <bytes read>".
int openAsTheEditorDoes(const QString& file) {
    QElapsedTimer clock;
    clock.start();
    const std::int64_t before = ProcessIo::bytesRead();
    // Opened once, as the player item opens it: the asset, the index and the first picture all
    // come through one input.
    const av::RefusedPictureSize refused;
    auto input = std::make_unique<av::PayloadSkippingInput>(file);
    const av::MediaAsset asset = av::MediaAsset::open(file, *input->format(), refused);
    // The picture shown while the index is read, decoded straight from the container.
    const QImage opening = av::OpeningPicture::decode(*input, *asset.firstVideoTrack());
    const std::optional<double> endAtHand = asset.readableEndAtHand(*input);
    const double firstPicture = double(clock.nsecsElapsed()) / 1e6;
    av::PacketIndex::load(*input, asset.firstVideoTrack()->streamIndex);
    av::VideoFrameReader reader(asset, std::move(input), {});
    reader.frameAt(0);
    const auto keyFrames = asset.packetIndex(asset.firstVideoTrack()->id)->keyFrameTimes();
    const double end = asset.readableEnd();
    std::printf("%.1f %lld\n", firstPicture,
                static_cast<long long>(ProcessIo::bytesRead() - before));
    return keyFrames.empty() || end <= 0 || opening.isNull() || (endAtHand && *endAtHand != end)
               ? 1
               : 0;
}

// Watches for the first paint of the player's surface with a picture on it.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(av::Player& player) : player(player) {}
    bool painted = false;
    // rchar when the file was launched.
    std::int64_t launchedAt = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!painted && event->type() == QEvent::Paint &&
            qobject_cast<av::VideoSurface*>(watched) && !player.currentImage().isNull()) {
            painted = true;
            const std::int64_t read = ProcessIo::bytesRead() - launchedAt;
            // After this paint: the picture is on the window. The processor time so far, of this
            // process and of the children it waited for (the probe), and the bytes read since the
            // launch go with the line.
            QTimer::singleShot(0, [read] {
                rusage own{};
                rusage children{};
                getrusage(RUSAGE_SELF, &own);
                getrusage(RUSAGE_CHILDREN, &children);
                const auto milliseconds = [](const timeval& t) {
                    return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3;
                };
                std::printf("first picture %.0f %lld\n",
                            milliseconds(own.ru_utime) + milliseconds(own.ru_stime) +
                                milliseconds(children.ru_utime) + milliseconds(children.ru_stime),
                            static_cast<long long>(read));
                std::fflush(stdout);
            });
        }
        return false;
    }

private:
    av::Player& player;
};

// The --window mode: the program's start-up and window, the file opened as from the command
// line; prints a line at the first picture painted and another when the thumbnails are decoded.
int openInTheWindow(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Morvane"));
    QApplication::setApplicationName(QStringLiteral("Morvane"));
    InterfaceLanguage::install();
    const QString file = QString::fromLocal8Bit(argv[2]);
    EditorViewModel::Options options;
    options.components = standardEditorComponents();
    options.recordRecentDocuments = false;
    auto editor = std::make_unique<EditorViewModel>(std::move(options));
    editor->componentRegistry().get<SpeechRuntimeEditing>().discoversAtLaunch = true;
    EditorViewModel& model = *editor;
    FirstPaint watch(model.player());
    application.installEventFilter(&watch);
    MorvaneApp app(std::move(editor));
    watch.launchedAt = ProcessIo::bytesRead();
    app.launch({file});
    QTimer poll;
    bool decoding = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const auto& thumbnails = model.mappedBaseThumbnails();
        decoding = decoding || thumbnails.baseMediaThumbnailTask().has_value();
        if (watch.painted && decoding && !thumbnails.baseMediaThumbnailTask() &&
            thumbnails.cachedThumbnailFrames().size() >= 24) {
            std::printf("thumbnails\n");
            std::fflush(stdout);
            // The measure ends here; the teardown is not part of it.
            std::_Exit(0);
        }
    });
    poll.start(2);
    return QApplication::exec();
}

struct WindowRun {
    double firstPicture = -1;  // ms from the exec
    double processorTime = -1; // ms of processor time by then
    double bytesRead = -1;     // from the launch of the file to the first still
    double thumbnails = -1;    // ms from the exec
};

// The start of `--window FILE` to its first picture and to its thumbnails.
WindowRun windowRun(const QString& file) {
    QTemporaryDir home;
    QProcess process;
    bench::prepareWindowProcess(process, home.path());
    QElapsedTimer clock;
    clock.start();
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--window"), file});
    WindowRun run;
    QByteArray seen;
    while (process.state() != QProcess::NotRunning || process.bytesAvailable() > 0) {
        process.waitForReadyRead(5);
        seen += process.readAll();
        const double now = double(clock.nsecsElapsed()) / 1e6;
        if (const qsizetype line = seen.indexOf("first picture");
            run.firstPicture < 0 && line >= 0 && seen.indexOf('\n', line) > line) {
            run.firstPicture = now;
            const QByteArray rest = seen.mid(line + 13);
            const QList<QByteArray> figures = rest.left(rest.indexOf('\n')).simplified().split(' ');
            run.processorTime = figures.value(0).toDouble();
            run.bytesRead = figures.value(1).toDouble();
        }
        if (run.thumbnails < 0 && seen.contains("thumbnails"))
            run.thumbnails = now;
        if (now > 300000)
            process.kill();
    }
    return run;
}

struct Run {
    double milliseconds = 0;
    double processorTime = 0; // ms, of the process and its children
    QByteArray output;
    bool ok = false;
};

double childrenProcessorTime() {
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    return double(children.ru_utime.tv_sec + children.ru_stime.tv_sec) * 1e3 +
           double(children.ru_utime.tv_usec + children.ru_stime.tv_usec) / 1e3;
}

Run timed(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const double before = childrenProcessorTime();
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    Run run;
    run.ok = process.waitForFinished(3600000) && process.exitCode() == 0;
    run.milliseconds = double(clock.nsecsElapsed()) / 1e6;
    run.processorTime = childrenProcessorTime() - before;
    run.output = process.readAllStandardOutput();
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double loadAverage() {
    double load = 0;
    return getloadavg(&load, 1) == 1 ? load : 0;
}

// Reads the file once, unmeasured, so that every side finds it in the page cache.
void readThrough(const QString& path) {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        while (!file.read(8 << 20).isEmpty()) {
        }
}

// One file's medians: the window's first picture painted and melt's open in ms, the window's
// bytes read by its first still.
struct Opened {
    double firstPicture = 0;
    double melt = 0;
    double stillBytes = 0;
};

// The run with the median time of three.
Run median(const QString& program, const QStringList& arguments) {
    std::vector<Run> runs;
    for (int i = 0; i < 3; ++i)
        runs.push_back(timed(program, arguments));
    std::sort(runs.begin(), runs.end(),
              [](const Run& a, const Run& b) { return a.milliseconds < b.milliseconds; });
    runs[1].ok = std::all_of(runs.begin(), runs.end(), [](const Run& run) { return run.ok; });
    return runs[1];
}

// The file of `minutes` minutes in `suffix` ("mp4", "mkv"), made once by repeating one minute;
// a Matroska file without a seek index is the indexed one copied as to a pipe.
QString media(const QString& folder, int minutes, const QString& suffix, bool seekIndex) {
    const QString one = folder + QStringLiteral("/1080p-1min.mp4");
    if (!QFile::exists(one) && !bench::runFfmpeg({"-f",
                                                  "lavfi",
                                                  "-i",
                                                  "testsrc2=size=1920x1080:rate=30:duration=60",
                                                  "-f",
                                                  "lavfi",
                                                  "-i",
                                                  "sine=frequency=1000:duration=60",
                                                  "-c:v",
                                                  "libx264",
                                                  "-preset",
                                                  "veryfast",
                                                  "-b:v",
                                                  "8M",
                                                  "-maxrate",
                                                  "8M",
                                                  "-bufsize",
                                                  "16M",
                                                  "-g",
                                                  "60",
                                                  "-pix_fmt",
                                                  "yuv420p",
                                                  "-c:a",
                                                  "aac",
                                                  one + QStringLiteral(".part.mp4")}))
        return {};
    QFile::rename(one + QStringLiteral(".part.mp4"), one);
    if (!seekIndex) {
        const QString indexed = media(folder, minutes, suffix, true);
        const QString file =
            folder + QStringLiteral("/1080p-%1min-unindexed.%2").arg(minutes).arg(suffix);
        if (indexed.isEmpty() || QFile::exists(file))
            return indexed.isEmpty() ? QString() : file;
        const QString staged = file + QStringLiteral(".part.") + suffix;
        if (!bench::runFfmpeg({"-i", indexed, "-c", "copy", "-seekable", "0", staged}))
            return {};
        QFile::rename(staged, file);
        return file;
    }
    const QString file = folder + QStringLiteral("/1080p-%1min.%2").arg(minutes).arg(suffix);
    if (QFile::exists(file))
        return file;
    const QString staged = file + QStringLiteral(".part.") + suffix;
    if (!bench::runFfmpeg(
            {"-stream_loop", QString::number(minutes - 1), "-i", one, "-c", "copy", staged}))
        return {};
    QFile::rename(staged, file);
    return file;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc == 3 && QByteArray(argv[1]) == "--window")
        return openInTheWindow(argc, argv);
    QCoreApplication application(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--open")
        return openAsTheEditorDoes(QString::fromLocal8Bit(argv[2]));

    const QString folder = TemporaryFolder::path() + QStringLiteral("/bench-media");
    QDir().mkpath(folder);
    // The lengths may be chosen on the command line: `OpenTimeBench 10`.
    std::vector<int> lengths;
    for (int i = 1; i < argc; ++i)
        lengths.push_back(QByteArray(argv[i]).toInt());
    if (lengths.empty())
        lengths = {1, 10, 60};
    std::map<std::pair<QString, int>, Opened> opened;
    const struct {
        QString suffix;
        bool seekIndex;
        QString name;
    } kinds[] = {{QStringLiteral("mp4"), true, QStringLiteral("mp4")},
                 {QStringLiteral("mkv"), true, QStringLiteral("mkv")},
                 {QStringLiteral("mkv"), false, QStringLiteral("mkv without a seek index")}};
    for (const auto& kind : kinds)
        for (const int minutes : lengths) {
            const QString& suffix = kind.name;
            const QString file = media(folder, minutes, kind.suffix, kind.seekIndex);
            if (file.isEmpty()) {
                std::fprintf(stderr, "ffmpeg could not make the %d-minute file\n", minutes);
                return 1;
            }
            const double size = double(QFileInfo(file).size());
            readThrough(file);

            // The window and melt take turns, so that a change in the machine's load falls on both.
            std::vector<double> melts, meltTimes, firsts, firstTimes, thumbnailRuns, stillBytes,
                loads;
            bool meltsOk = true;
            for (int i = 0; i < 5; ++i) {
                loads.push_back(loadAverage());
                const Run melt =
                    timed(QStringLiteral("melt"),
                          {file, QStringLiteral("out=0"), QStringLiteral("-consumer"),
                           QStringLiteral("null"), QStringLiteral("terminate_on_pause=1")});
                meltsOk = meltsOk && melt.ok;
                melts.push_back(melt.milliseconds);
                meltTimes.push_back(melt.processorTime);
                const WindowRun window = windowRun(file);
                firsts.push_back(window.firstPicture);
                firstTimes.push_back(window.processorTime);
                thumbnailRuns.push_back(window.thumbnails);
                stillBytes.push_back(window.bytesRead);
            }
            const double meltMedian = median(melts);
            const Run ours =
                median(QCoreApplication::applicationFilePath(), {QStringLiteral("--open"), file});
            const QList<QByteArray> figures = ours.output.simplified().split(' ');
            const double firstPicture = figures.value(0).toDouble();
            const double read = figures.value(1).toDouble();
            const Run probe =
                median(QStringLiteral("ffprobe"),
                       {QStringLiteral("-v"), QStringLiteral("error"),
                        QStringLiteral("-show_format"), QStringLiteral("-show_streams"), file});
            const Run packets = timed(
                QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                 QStringLiteral("0"), QStringLiteral("-show_packets"),
                 QStringLiteral("-show_entries"), QStringLiteral("packet=pts_time,dts_time,flags"),
                 QStringLiteral("-of"), QStringLiteral("csv=p=0"), file});
            if (!meltsOk || !ours.ok || !probe.ok ||
                std::any_of(firsts.begin(), firsts.end(), [](double t) { return t < 0; })) {
                std::fprintf(stderr, "a run failed on %s\n", qPrintable(file));
                return 1;
            }
            std::printf("%d min 1080p %s (%.0f MB)\n", minutes, qPrintable(suffix), size / 1e6);
            std::printf("  load average %.1f to %.1f over the window's and melt's runs\n",
                        *std::min_element(loads.begin(), loads.end()),
                        *std::max_element(loads.begin(), loads.end()));
            std::printf("  melt open to its first frame: %.0f ms, %.0f ms of processor time\n",
                        meltMedian, median(meltTimes));
            std::printf("  the window: exec to the first picture painted %.0f ms: %.2fx melt's "
                        "open; %.0f ms of processor time by then: %.2fx melt's; to the 24 "
                        "thumbnails %.0f ms\n",
                        median(firsts), median(firsts) / meltMedian, median(firstTimes),
                        median(firstTimes) / median(meltTimes), median(thumbnailRuns));
            std::printf("  the window's bytes read from the launch of the file to its first still: "
                        "%.1f MB, %.4fx the file\n",
                        median(stillBytes) / 1e6, median(stillBytes) / size);
            opened[{suffix, minutes}] = {median(firsts), meltMedian, median(stillBytes)};
            std::printf("  (runs in ms: melt");
            for (const double t : melts)
                std::printf(" %.0f", t);
            std::printf("; the window");
            for (const double t : firsts)
                std::printf(" %.0f", t);
            std::printf(")\n");
            std::printf(
                "  ours, a process: first picture and end after %.0f ms, whole open %.0f ms: "
                "%.2fx melt's open\n",
                firstPicture, ours.milliseconds, ours.milliseconds / meltMedian);
            std::printf("  the editor's header probe %.0f ms; probe + ours %.0f ms: %.2fx melt's "
                        "open\n",
                        probe.milliseconds, probe.milliseconds + ours.milliseconds,
                        (probe.milliseconds + ours.milliseconds) / meltMedian);
            std::printf("  bytes read by our open: %.0f MB, %.3fx one read of the file\n",
                        read / 1e6, read / size);
            std::printf("  (the former key-frame listing, ffprobe -show_packets: %.0f ms)\n",
                        packets.milliseconds);
        }
    for (const int minutes : lengths) {
        const Opened& mp4 = opened[{QStringLiteral("mp4"), minutes}];
        for (const auto& [name, kind] :
             {std::pair("MKV", QStringLiteral("mkv")),
              std::pair("MKV without Cues", QStringLiteral("mkv without a seek index"))}) {
            const Opened& mkv = opened[{kind, minutes}];
            std::printf("row: opening a %d-min %s: the window's bytes read by its first still "
                        "%.1f MB / the same streams in MP4 %.1f MB: %.2fx (target <= 1.0x); its "
                        "first picture painted %.0f ms / melt's open %.0f ms: %.2fx (target <= "
                        "1.0x)\n",
                        minutes, name, mkv.stillBytes / 1e6, mp4.stillBytes / 1e6,
                        mkv.stillBytes / mp4.stillBytes, mkv.firstPicture, mkv.melt,
                        mkv.firstPicture / mkv.melt);
        }
        std::printf("row: opening a %d-min MP4: the window's first picture painted %.0f ms / "
                    "melt's open %.0f ms: %.2fx (target <= 1.0x)\n",
                    minutes, mp4.firstPicture, mp4.melt, mp4.firstPicture / mp4.melt);
    }
    return 0;
}
