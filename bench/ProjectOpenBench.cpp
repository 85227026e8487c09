// Opening a project with many fragments in the whole editor window (1280x850, fragments page
// shown, offscreen): 100, 2,000 and 20,000 fragments of a 20-minute 320x240 source, each size in
// a process of its own. For each it prints
//   usable    from openVideo() until the load has finished and the window has painted with the
//             fragments page showing the list (the keyframe analysis that runs on is not waited
//             for; the source's probe and the player item are included);
//   edit      selecting the middle fragment and painting the window again, once the keyframe
//             analysis has finished (what every later command costs);
//   peak      the process's peak resident memory (VmHWM) after both, and before opening (Qt, the
//             window and the generated project text already in memory).
// The waits run the event loop, which sleeps while no event comes, so that the load's threads
// have the cores; the conditions are looked at every 5 ms.
// Target: 20,000 fragments usable within 3 s at no more than 400 MB of peak memory.
// Run it on two cores as the slow machines have them: taskset -c 0,1 build/ProjectOpenBench

#include "BenchEventLoop.h"
#include "BenchFfmpeg.h"
#include "app/MainWindow.h"
#include "document/ClipSegment.h"
#include "document/EditorProject.h"
#include "editor/EditorViewModel.h"
#include "editor/assembly/StandardEditorComponents.h"
#include "platform/TemporaryFolder.h"
#include "platform/av/NullAudioOutput.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <cstdio>

using namespace morvane;

namespace {

constexpr double sourceSeconds = 1200;

// The process's peak resident memory in MiB.
double peakMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

bool makeSource(const QString& path) {
    return QFile::exists(path) ||
           bench::runFfmpeg({"-f",
                             "lavfi",
                             "-i",
                             QStringLiteral("testsrc2=size=320x240:rate=5:duration=%"
                                            "1")
                                 .arg(sourceSeconds),
                             "-f",
                             "lavfi",
                             "-i",
                             QStringLiteral("sine=frequency=1000:sample_rate=48000:"
                                            "duration=%1")
                                 .arg(sourceSeconds),
                             "-map",
                             "0:v",
                             "-map",
                             "1:a",
                             "-c:v",
                             "libx264",
                             "-preset",
                             "ultrafast",
                             "-g",
                             "50",
                             "-pix_fmt",
                             "yuv420p",
                             "-c:a",
                             "aac",
                             "-b:a",
                             "32k",
                             path});
}

// A project of `count` fragments side by side over the source.
QByteArray projectText(const QString& source, int count) {
    EditorProject project;
    project.sourcePath = source;
    project.outPoint = sourceSeconds;
    std::vector<ClipSegment> fragments(static_cast<std::size_t>(count));
    const double step = (sourceSeconds - 1) / count;
    for (int i = 0; i < count; ++i) {
        ClipSegment& fragment = fragments[std::size_t(i)];
        fragment.name = QStringLiteral("Фрагмент %1").arg(i + 1);
        fragment.start = i * step;
        fragment.end = i * step + step * 0.8;
    }
    project.segments = CowVector<ClipSegment>(std::move(fragments));
    return QByteArray::fromStdString(project.fileText());
}

int measure(int count, const QString& folder) {
    const QString source = folder + QStringLiteral("/source.mp4");
    const QString path = folder + QStringLiteral("/project-%1.morvane").arg(count);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(projectText(source, count)) < 0)
        return 1;
    file.close();

    EditorViewModel::Options options;

    options.components = standardEditorComponents();
    options.recordRecentDocuments = false;
    options.preferences = nullptr;
    options.audioOutput = std::make_unique<av::NullAudioOutput>();
    EditorViewModel model{std::move(options)};
    MainWindow window(model, {[] {}, [] {}, [] {}});
    window.show();
    QCoreApplication::processEvents();
    (void)window.grab();
    const double before = peakMiB();

    QElapsedTimer clock;
    clock.start();
    model.openVideo(path);
    model.showInspectorSection(InspectorSection::segments);
    if (!bench::runUntil(
            [&] {
                return !model.loadJob() && !model.isLoadingVideo &&
                       model.segments->size() == std::size_t(count);
            },
            120000, 5)) {
        std::fprintf(stderr, "the project did not open\n");
        return 1;
    }
    QCoreApplication::processEvents();
    (void)window.grab();
    const double usable = double(clock.nsecsElapsed()) / 1e6;

    bench::runUntil([&] { return !model.isAnalyzingKeyframes; }, 120000, 5);
    QCoreApplication::processEvents();
    clock.restart();
    model.selectSegment(model.segments.get()[std::size_t(count / 2)].id);
    QCoreApplication::processEvents();
    (void)window.grab();
    const double edit = double(clock.nsecsElapsed()) / 1e6;
    std::printf("%6d fragments: usable %8.0f ms, edit %7.0f ms, peak %6.0f MiB (%4.0f before "
                "opening)\n",
                count, usable, edit, peakMiB(), before);
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() == 3)
        return measure(arguments[1].toInt(), arguments[2]);

    const WorkFolder folder = TemporaryFolder::makeWorkFolder(QStringLiteral("Morvane-bench-"));
    if (!makeSource(folder.filePath(QStringLiteral("source.mp4")))) {
        std::fprintf(stderr, "ffmpeg could not make the source\n");
        return 1;
    }
    std::printf("opening a project in the editor window (%.0f s 320x240 source):\n", sourceSeconds);
    std::fflush(stdout);
    for (int count : {100, 2000, 20000}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::number(count), folder.path()});
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            return 1;
    }
    return 0;
}
