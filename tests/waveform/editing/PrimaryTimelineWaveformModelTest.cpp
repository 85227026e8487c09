#include "waveform/editing/PrimaryTimelineWaveformModel.h"

#include "core/MorvaneError.h"
#include "support/AwaitTask.h"
#include "waveform/WaveformFixtures.h"

#include <QCoroFuture>
#include <QFile>
#include <QPromise>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace morvane;
using Request = PrimaryTimelineWaveformRequest;

namespace {

// An analyzer that counts its runs and holds each until the test opens its gate.
struct HeldAnalyzer {
    // The state sits behind shared pointers because the model owns a copy of the callback: the
    // test and the running coroutines must see the same counter, gates and switch.
    std::shared_ptr<int> runs = std::make_shared<int>(0);
    std::shared_ptr<std::vector<std::shared_ptr<QPromise<void>>>> gates =
        std::make_shared<std::vector<std::shared_ptr<QPromise<void>>>>();
    std::shared_ptr<bool> held = std::make_shared<bool>(false);

    // The lambda only forwards to a static coroutine. Were the lambda itself a coroutine, its
    // captures would live in the lambda object and could be gone after a suspension; parameters
    // taken by value live in the coroutine frame.
    PrimaryTimelineWaveformModel::Analyzer analyzer() {
        return [runs = runs, gates = gates, held = held](Request request, QString, QString,
                                                         CancellationTokenPtr) {
            return run(std::move(request), runs, gates, held);
        };
    }

    static QCoro::Task<VideoAudioWaveform>
    run(Request request, std::shared_ptr<int> runs,
        std::shared_ptr<std::vector<std::shared_ptr<QPromise<void>>>> gates,
        std::shared_ptr<bool> held) {
        // The number is taken before the wait, so it gives the order in which runs started, not
        // the order in which they finished.
        const int number = ++*runs;
        // The switch is read once, at the start of a run. Turning it off later does not release a
        // run that is already waiting.
        if (*held) {
            auto gate = std::make_shared<QPromise<void>>();
            gate->start();
            gates->push_back(gate);
            QFuture<void> opened = gate->future();
            co_await opened;
        }
        // A duration of 13 marks a request that is to fail. The check comes after the gate, so a
        // held run can also fail late.
        if (request.duration == 13)
            throw MorvaneError(MorvaneError::Case::noAudioTrack);
        co_return VideoAudioWaveform{
            QStringLiteral("run-%1").arg(number), request.duration, 48000, 48000, {{0.5f, 0.25f}}};
    }

    // The index counts held runs from zero in starting order. When every run is held, gate 0
    // belongs to "run-1".
    void open(std::size_t index) { (*gates)[index]->finish(); }
};

// One timeline for every request, as the editor keeps one.
const BaseTimeline timeline = BaseTimeline::identity(10);

Request request(const QString& source, double duration = 10, bool muted = false) {
    return Request(source, timeline, 0, duration, {}, muted, std::nullopt, std::nullopt,
                   std::nullopt, std::nullopt);
}

const std::optional<QString> ffmpeg = QStringLiteral("/usr/bin/ffmpeg");

QCoro::Task<void> prepare(PrimaryTimelineWaveformModel& model, std::optional<Request> r,
                          std::optional<QString> tool = ffmpeg) {
    return model.prepare(std::move(r), tool, tool, CancellationToken::create());
}

struct SourceFile {
    QTemporaryDir folder;
    QString path;
    SourceFile() { write(10); }
    // Removes the old file and writes a new one. The tests pass a different frame count each time,
    // so the size changes along with the file, and the change does not hang on the clock's
    // resolution.
    void write(std::int64_t frames) {
        QFile::remove(folder.filePath("source.caf"));
        path = test::pcmFile(folder.path(), "source.caf", 48000, 1, frames,
                             [](std::int64_t, int) { return 0.1f; });
    }
};

} // namespace

TEST(PrimaryTimelineWaveformModel, EqualRequestWithUnchangedFilesIsReused) {
    SourceFile file;
    HeldAnalyzer analyzer;
    PrimaryTimelineWaveformModel model(analyzer.analyzer());
    test::waitForTask(prepare(model, request(file.path)));
    ASSERT_TRUE(model.waveform->has_value());
    EXPECT_EQ(model.waveform.get()->cacheKey, QStringLiteral("run-1"));
    EXPECT_FALSE(model.isLoading);
    EXPECT_FALSE(model.notice->has_value());

    int loadingChanges = 0;
    // Reuse still announces a change to observers, although no analysis runs and the loading flag
    // ends up false.
    QObject::connect(&model, &ObservableObject::objectWillChange, [&] { ++loadingChanges; });
    test::waitForTask(prepare(model, request(file.path)));
    EXPECT_EQ(*analyzer.runs, 1);
    EXPECT_GT(loadingChanges, 0);
    EXPECT_FALSE(model.isLoading);
    EXPECT_EQ(model.waveform.get()->cacheKey, QStringLiteral("run-1"));
    EXPECT_TRUE(model.overview(request(file.path)).has_value());
    // The overview is given only for the request it was made for; a different duration alone is
    // enough to withhold it.
    EXPECT_FALSE(model.overview(request(file.path, 11)).has_value());

    // Reuse comes before the check for the programs.
    test::waitForTask(prepare(model, request(file.path), std::nullopt));
    EXPECT_EQ(model.waveform.get()->cacheKey, QStringLiteral("run-1"));
    EXPECT_FALSE(model.notice->has_value());

    // Re-saving the file makes the next call analyse again.
    file.write(20);
    test::waitForTask(prepare(model, request(file.path)));
    EXPECT_EQ(*analyzer.runs, 2);
}

TEST(PrimaryTimelineWaveformModel, SilentRequestKeepsItsNoticeWhenReused) {
    HeldAnalyzer analyzer;
    PrimaryTimelineWaveformModel model(analyzer.analyzer());
    // The source does not exist, yet both calls succeed: a silent request does not depend on its
    // source file. The second call must bring back the notice together with the reused waveform.
    const Request silent = request(QStringLiteral("/missing.mp4"), 10, true);
    for (int call = 0; call < 2; ++call) {
        test::waitForTask(prepare(model, silent));
        EXPECT_EQ(model.notice.get(), PrimaryTimelineWaveformModel::silentNotice);
        EXPECT_TRUE(model.waveform->has_value());
    }
    EXPECT_EQ(*analyzer.runs, 1);
}

TEST(PrimaryTimelineWaveformModel, FailuresBecomeTheNotice) {
    SourceFile file;
    HeldAnalyzer analyzer;
    PrimaryTimelineWaveformModel model(analyzer.analyzer());
    test::waitForTask(prepare(model, request(file.path), std::nullopt));
    EXPECT_FALSE(model.waveform->has_value());
    EXPECT_EQ(model.notice.get(),
              QStringLiteral("Не удалось построить аудиоволну: Не найден FFmpeg / FFprobe. "
                             "Установите FFmpeg: sudo apt install ffmpeg"));
    // Without the programs the analyzer is not reached, so the counter is still zero.
    EXPECT_EQ(*analyzer.runs, 0);

    test::waitForTask(prepare(model, request(file.path, 13)));
    EXPECT_EQ(model.notice.get(), QStringLiteral("Не удалось построить аудиоволну: В этом видео "
                                                 "нет выбранной аудиодорожки."));
    // A failure empties the cache: the same request is analysed again.
    test::waitForTask(prepare(model, request(file.path, 13)));
    // Both calls with duration 13 ran, one run each. Had the failure been kept, the count would
    // have stayed at 1.
    EXPECT_EQ(*analyzer.runs, 2);

    // A file that cannot be identified fails before any analysis.
    test::waitForTask(prepare(model, request(file.folder.filePath("gone.mp4"))));
    EXPECT_TRUE(
        model.notice->value_or(QString()).startsWith(PrimaryTimelineWaveformModel::failurePrefix));
    // Still 2: the missing file ended the call before the analyzer was reached.
    EXPECT_EQ(*analyzer.runs, 2);
}

TEST(PrimaryTimelineWaveformModel, FileReSavedDuringTheAnalysisGivesTheChangedNotice) {
    SourceFile file;
    HeldAnalyzer analyzer;
    *analyzer.held = true;
    PrimaryTimelineWaveformModel model(analyzer.analyzer());
    // The task runs at once up to the closed gate, without an event loop turn. Both the loading
    // flag and gate 0 are therefore there for the next lines.
    auto running = prepare(model, request(file.path));
    EXPECT_TRUE(model.isLoading);
    // The file changes after the model has identified it and before the analysis ends. The
    // analyzer still returns a waveform, which has to be thrown away because it may belong to the
    // old file.
    file.write(30);
    analyzer.open(0);
    test::waitForTask(std::move(running));
    EXPECT_FALSE(model.isLoading);
    EXPECT_FALSE(model.waveform->has_value());
    EXPECT_EQ(model.notice.get(),
              QStringLiteral("Не удалось построить аудиоволну: Исходные файлы монтажа изменились "
                             "во время подготовки. Повторите анализ."));
}

TEST(PrimaryTimelineWaveformModel, ANewerPrepareOrCancelDropsTheOlderOutcome) {
    SourceFile file;
    HeldAnalyzer analyzer;
    *analyzer.held = true;
    PrimaryTimelineWaveformModel model(analyzer.analyzer());
    // Gate 0 belongs to this request, which will fail, and gate 1 to the next. Opening gate 1
    // first makes the older outcome arrive last.
    auto first = prepare(model, request(file.path, 13));
    auto second = prepare(model, request(file.path, 12));
    analyzer.open(1);
    test::waitForTask(std::move(second));
    EXPECT_EQ(model.waveform.get()->cacheKey, QStringLiteral("run-2"));
    // The first one's failure arrives late and changes nothing.
    analyzer.open(0);
    test::waitForTask(std::move(first));
    EXPECT_EQ(model.waveform.get()->cacheKey, QStringLiteral("run-2"));
    EXPECT_FALSE(model.notice->has_value());

    // cancel() ends loading at once and keeps what is shown.
    auto third = prepare(model, request(file.path, 11));
    EXPECT_TRUE(model.isLoading);
    model.cancel();
    EXPECT_FALSE(model.isLoading);
    // The gate is opened even after cancel(), because the task can only end once its analyzer
    // returns. Its waveform must not appear any more.
    analyzer.open(2);
    test::waitForTask(std::move(third));
    EXPECT_FALSE(model.waveform->has_value()); // cleared when the third one started
    EXPECT_FALSE(model.isLoading);

    // No request, or a duration that is no positive number, clears everything.
    *analyzer.held = false;
    // The switch has to be off by now, or this call would wait for a gate that nobody opens.
    test::waitForTask(prepare(model, request(QStringLiteral("/missing.mp4"), 10, true)));
    EXPECT_TRUE(model.notice->has_value());
    for (const std::optional<Request>& cleared :
         {std::optional<Request>(), std::optional<Request>(request(file.path, 0)),
          std::optional<Request>(request(file.path, std::nan("")))}) {
        // Fills the model again before each clearing call, so that every round has a waveform and
        // a notice to remove.
        test::waitForTask(prepare(model, request(QStringLiteral("/missing.mp4"), 10, true)));
        test::waitForTask(prepare(model, cleared));
        EXPECT_FALSE(model.waveform->has_value());
        EXPECT_FALSE(model.notice->has_value());
        EXPECT_FALSE(model.isLoading);
        // The overview is gone even for the request that was just prepared, so clearing covers the
        // stored result and not only what is shown.
        EXPECT_FALSE(model.overview(request(QStringLiteral("/missing.mp4"), 10, true)));
    }
}

TEST(PrimaryTimelineWaveformModel, CancelledJobOnlyEndsLoading) {
    SourceFile file;
    HeldAnalyzer analyzer;
    PrimaryTimelineWaveformModel model(analyzer.analyzer());
    test::waitForTask(prepare(model, request(file.path)));
    const auto token = CancellationToken::create();
    token->cancel();
    // The token is cancelled before the call. Cancellation has to be told apart from a failure, or
    // the user would see a failure notice for work that was dropped on purpose.
    test::waitForTask(model.prepare(request(file.path, 12), ffmpeg, ffmpeg, token));
    EXPECT_FALSE(model.isLoading);
    EXPECT_FALSE(model.notice->has_value());
}

TEST(PrimaryTimelineWaveformModel, DetailIsLoadedForItsWindowAndKeptWhileItFits) {
    SourceFile file;
    file.write(480000);
    HeldAnalyzer analyzer;
    PrimaryTimelineWaveformModel model(analyzer.analyzer());
    // The native base is what gives these requests a detail; request() has none. The camera ids
    // belong to the detail's identity, and an empty set differs from no set at all.
    const auto detailed = [&](std::optional<std::set<QUuid>> cameraIDs = std::nullopt) {
        return Request(file.path, timeline, 0, 10, {}, false, Request::NativeBase{file.path, 0},
                       std::move(cameraIDs), std::nullopt, std::nullopt);
    };
    const auto prepareDetail = [&](std::optional<Request> r,
                                   std::optional<TimelineWaveformDetail::Window> window) {
        test::waitForTask(model.prepareDetail(std::move(r), window, CancellationToken::create()));
    };
    // Frames 0 to 32,768 at 8 frames a bin, about 0.68 s of the 10 s file.
    const TimelineWaveformDetail::Window window{0, 32768, 8};
    prepareDetail(detailed(), window);
    const TimelineWaveformDetail* shown = model.visibleDetail(detailed());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->window, window);
    // The window comes back in two parts, which fits 16,384 frames, or 2,048 bins, to a part.
    ASSERT_EQ(shown->parts.size(), 2u);
    EXPECT_NEAR(shown->parts[0].wave.bins[5].peak, 0.1f, 1e-6);
    // Copied, because the pointer leads into the model and a later load may replace what it points
    // to. An unchanged revision shows that nothing was loaded again.
    const QUuid revision = shown->revision;

    // The same window and detail identity load nothing; another detail identity does not see it.
    prepareDetail(detailed(), window);
    EXPECT_EQ(model.visibleDetail(detailed())->revision, revision);
    EXPECT_FALSE(model.visibleDetail(detailed(std::set<QUuid>{})));
    EXPECT_FALSE(model.visibleDetail(std::nullopt));
    // No window, a request without a detail or a failing load leave the detail as it is.
    prepareDetail(detailed(), std::nullopt);
    prepareDetail(request(file.path), window);
    // Zero frames a bin makes the load fail. Such a failure leaves the notice empty, unlike a
    // failed overview.
    prepareDetail(detailed(), TimelineWaveformDetail::Window{0, 32768, 0});
    EXPECT_EQ(model.visibleDetail(detailed())->revision, revision);
    EXPECT_FALSE(model.notice->has_value());
    // A cancelled load commits nothing.
    const auto cancelled = CancellationToken::create();
    cancelled->cancel();
    test::waitForTask(
        model.prepareDetail(detailed(), TimelineWaveformDetail::Window{0, 16384, 8}, cancelled));
    EXPECT_EQ(model.visibleDetail(detailed())->window, window);
    // Another window loads anew; cancel() forgets the detail.
    prepareDetail(detailed(), TimelineWaveformDetail::Window{0, 16384, 8});
    // The new window lies wholly inside the loaded one and still causes a load, which the changed
    // revision shows.
    EXPECT_NE(model.visibleDetail(detailed())->revision, revision);
    model.cancel();
    EXPECT_FALSE(model.visibleDetail(detailed()));
}
