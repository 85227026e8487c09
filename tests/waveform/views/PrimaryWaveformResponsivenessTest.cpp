#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "waveform/editing/PrimaryWaveformEditing.h"
#include "waveform/views/PrimaryTimelineWaveformStrip.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

using namespace morvane;

namespace {

// Twenty minutes of AAC sound under a tiny picture: decoding it takes the overview seconds.
QString twentyMinutes() {
    return test::MediaFixtures::make(
        QStringLiteral("waveform-20min.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("color=c=gray:size=64x48:rate=1:duration=1200"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("sine=frequency=440:sample_rate=48000:duration=1200"),
         QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
         QStringLiteral("ultrafast"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
         QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"),
         QStringLiteral("64k"), QStringLiteral("-shortest")});
}

double cpuMilliseconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A 10 ms timer on the GUI thread that records the longest wall-clock gap between two of its
// ticks, the most CPU time the GUI thread spent between two, and the CPU time of the thread and
// of the whole process from its start to stop().
class GuiTicks {
public:
    GuiTicks() {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
        wall.start();
        lastCpu = cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID);
        firstThread = lastCpu;
        firstProcess = cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID);
        timer.start(10);
    }
    void stop() {
        tick();
        timer.stop();
        threadTotal = cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID) - firstThread;
        processTotal = cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID) - firstProcess;
    }

    double longestCpu = 0;
    double longestGap = 0;
    double threadTotal = 0;
    double processTotal = 0;
    int ticks = 0;

private:
    void tick() {
        const double cpu = cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID);
        longestCpu = std::max(longestCpu, cpu - lastCpu);
        longestGap = std::max(longestGap, double(wall.nsecsElapsed()) / 1e6);
        wall.restart();
        lastCpu = cpu;
        ++ticks;
    }

    QTimer timer;
    QElapsedTimer wall;
    double lastCpu = 0;
    double firstThread = 0;
    double firstProcess = 0;
};

} // namespace

// While the overview of a long file is built the GUI thread keeps serving a 10 ms timer: the
// decoding runs on a worker, and the GUI thread only starts the job, takes the result and draws
// it. What is asserted is that structural property, measured in CPU time, which a loaded
// machine does not inflate: the GUI thread does a small part of the process's work (were the
// decoding on it, it would do nearly all). The wall-clock gaps between ticks and the GUI
// thread's longest run of its own work are printed, not asserted: on a shared machine they
// measure the scheduler (an idle timer alone sees gaps of tens of milliseconds there), and CPU
// time charged to the GUI thread includes the interrupts the workers' memory unmapping sends
// it. WaveformBench reports the gaps beside an idle baseline.
TEST(PrimaryWaveformResponsiveness, TheGuiThreadStaysFreeWhileALongOverviewIsBuilt) {
    const QString file = twentyMinutes();
    EditorViewModel model(test::editorOptions());
    model.dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
    model.openVideo(file);
    ASSERT_TRUE(test::waitUntil(
        [&] { return !model.loadJob() && !model.isLoadingVideo && !model.isBusy(); }));
    auto& state = model.componentRegistry().get<PrimaryWaveformEditing>().primaryTimelineWaveform();

    PrimaryTimelineWaveformStrip strip(model,
                                       model.componentRegistry().get<PrimaryWaveformEditing>());
    strip.resize(1600, 69);
    GuiTicks ticks;
    strip.show();
    ASSERT_TRUE(test::waitUntil([&] { return !state.isLoading && state.waveform->has_value(); }));
    // The strip draws the new overview before the measurement ends.
    strip.repaint();
    test::runEventsFor(50);
    ticks.stop();

    ASSERT_TRUE(state.waveform.get()->isValid());
    EXPECT_NEAR(state.waveform.get()->duration, 1200, 1);
    RecordProperty("longestGapMs", int(ticks.longestGap));
    RecordProperty("longestGuiCpuMs", int(ticks.longestCpu));
    std::printf("GUI thread over %d ticks: at most %.1f ms of its own work between two, longest "
                "wall gap %.1f ms; %.0f of the process's %.0f ms of CPU\n",
                ticks.ticks, ticks.longestCpu, ticks.longestGap, ticks.threadTotal,
                ticks.processTotal);
    EXPECT_GT(ticks.ticks, 10);
    // The decoding is the process's work, not the GUI thread's.
    EXPECT_LT(ticks.threadTotal, ticks.processTotal / 5);
}
