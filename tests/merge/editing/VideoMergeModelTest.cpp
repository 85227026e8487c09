/*
 * Tests the join model without an editor around it, together with the naming of its output. A test
 * calls a method of the model, which sets some state at once and leaves the rest to asynchronous
 * work, then waits through `idle` before it checks the outcome. Real ffprobe and ffmpeg work on
 * copies of a short video unless a test replaces `locateTools`, `service` or `dialogs` to force a
 * missing program, a stall or a chosen path. Where the order of changes matters, a VideoMergeTrace
 * started beforehand records it.
 */
#include "merge/editing/VideoMergeModel.h"

#include "VideoMergeFixture.h"
#include "core/MorvaneError.h"
#include "merge/VideoMergeError.h"
#include "merge/VideoMergeService.h"
#include "merge/editing/VideoMergeOutputName.h"
#include "support/EventLoop.h"
#include "support/ProcessTestSupport.h"
#include "tools/FFprobeService.h"
#include "tools/ToolLocator.h"

#include <QFileInfo>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

using namespace morvane;
using namespace morvane::test;

namespace {

const QString missingFFprobe =
    QStringLiteral("Не найден ffprobe. Установите FFmpeg: sudo apt install ffmpeg");

class VideoMergeModelTest : public ::testing::Test {
protected:
    bool idle() {
        return waitUntil([this] { return !model.isWorking(); });
    }
    // The model holding the named copies of the standard video.
    void load(const QStringList& names) {
        // Needs an empty list to start with, because the final check compares the whole list with
        // the number of names given.
        QStringList paths;
        for (const QString& name : names)
            paths << files.video(name);
        model.add(paths);
        // A failed ASSERT leaves only this helper. The failure is recorded, but the calling test
        // goes on.
        ASSERT_TRUE(idle());
        ASSERT_EQ(model.sources->size(), std::size_t(names.size()));
    }
    QStringList names() const {
        QStringList result;
        for (const MergeSource& source : model.sources.get())
            result << QFileInfo(source.url.toLocalFile()).fileName();
        return result;
    }
    QUuid idOf(qsizetype index) const { return model.sources->at(std::size_t(index)).id; }
    // A join of the list into `name` in the test's folder, awaited.
    void join(const QString& name) {
        model.exportTo(files.folder() + u'/' + name);
        // Waits for the end of the join, not for its success: a refused join passes here too, so
        // callers check `outputURL` or `error` themselves.
        ASSERT_TRUE(idle());
    }

    // Declared before the model, so the folder outlives it and is still there while the model is
    // torn down.
    VideoMergeFiles files;
    VideoMergeModel model;
};

TEST_F(VideoMergeModelTest, AnAddThatIsRefusedChangesNothingNotEvenTheError) {
    // An empty batch ends before the status or the adding flag is touched.
    model.add({});
    EXPECT_EQ(model.status.get(), VideoMergeModel::initialStatus);
    EXPECT_FALSE(model.isAnalyzing);

    load({QStringLiteral("a.mp4"), QStringLiteral("b.mp4")});
    model.exportTo(files.folder() + QStringLiteral("/joined.mp4"));
    ASSERT_TRUE(model.isExporting);
    // Started once the join is under way, and no events run before the check, so a second state
    // could only come from the refused add.
    VideoMergeTrace trace(model);
    model.add({files.video(QStringLiteral("c.mp4"))});
    EXPECT_EQ(trace.states().size(), 1);
    EXPECT_FALSE(model.error->has_value());
    ASSERT_TRUE(idle());
    EXPECT_EQ(model.sources->size(), 2u);

    // Without ffprobe only the error says so.
    model.locateTools = [] { return MediaTools{QStringLiteral("/usr/bin/ffmpeg"), {}}; };
    const QString status = model.status;
    model.add({files.video(QStringLiteral("c.mp4"))});
    EXPECT_EQ(model.error.get(), missingFFprobe);
    EXPECT_EQ(model.status.get(), status);
    EXPECT_FALSE(model.isAnalyzing);
    // The file written by the earlier join is still remembered: an add that never starts does not
    // forget it.
    EXPECT_TRUE(model.outputURL->has_value());
}

// A text file named like a video: one line in Russian with its name, not ffprobe's own words.
TEST_F(VideoMergeModelTest, AnUnreadableFileIsLeftOutAndNamedInTheError) {
    const QString junk = files.junk(QStringLiteral("notes.mp4"));
    const QString message =
        QStringLiteral("«notes.mp4»: Файл не читается как видео или звук: он повреждён или его "
                       "формат не поддерживается.");

    VideoMergeTrace trace(model);
    model.add({files.video(QStringLiteral("a.mp4")), junk, files.video(QStringLiteral("c.mp4"))});
    ASSERT_TRUE(idle());
    EXPECT_EQ(names(), (QStringList{QStringLiteral("a.mp4"), QStringLiteral("c.mp4")}));
    EXPECT_EQ(model.error->value_or(QString()), message);
    EXPECT_DOUBLE_EQ(model.progress, 1.0);
    EXPECT_EQ(model.status.get(), QStringLiteral("2 видео в списке"));
    // Each file sets the status, then the list, then the progress, which is finished files over
    // the batch: 1/3, 2/3, 1. The unreadable file skips the list step, so the count stays at 1
    // while the progress still moves on. The adding flag falls last, after the closing status, so
    // whoever waits for idle finds the final text.
    EXPECT_EQ(trace.states(),
              (QStringList{
                  QStringLiteral("Добавьте видео в нужном порядке. | 0 | 0"),
                  QStringLiteral("Добавьте видео в нужном порядке. | 0 | 0 | adding"),
                  QStringLiteral("Проверяю 1 / 3 · a.mp4 | 0 | 0 | adding"),
                  QStringLiteral("Проверяю 1 / 3 · a.mp4 | 0 | 1 | adding"),
                  QStringLiteral("Проверяю 1 / 3 · a.mp4 | 0.333333 | 1 | adding"),
                  QStringLiteral("Проверяю 2 / 3 · notes.mp4 | 0.333333 | 1 | adding"),
                  QStringLiteral("Проверяю 2 / 3 · notes.mp4 | 0.666667 | 1 | adding"),
                  QStringLiteral("Проверяю 3 / 3 · c.mp4 | 0.666667 | 1 | adding"),
                  QStringLiteral("Проверяю 3 / 3 · c.mp4 | 0.666667 | 2 | adding"),
                  QStringLiteral("Проверяю 3 / 3 · c.mp4 | 1 | 2 | adding"),
                  QStringLiteral("2 видео в списке | 1 | 2 | adding"),
                  QStringLiteral("2 видео в списке | 1 | 2"),
              }));

    // Two failures of one batch are apart by an empty line; a clean batch clears them.
    model.add({junk, junk});
    ASSERT_TRUE(idle());
    EXPECT_EQ(model.error->value_or(QString()), message + QStringLiteral("\n\n") + message);
    model.add({files.video(QStringLiteral("a.mp4"))});
    ASSERT_TRUE(idle());
    EXPECT_FALSE(model.error->has_value());
}

TEST_F(VideoMergeModelTest, OneFileAddedToTwoEntriesCountsWithinTheBatchThenTheWholeList) {
    load({QStringLiteral("a.mp4"), QStringLiteral("b.mp4")});
    VideoMergeTrace trace(model);
    model.add({files.video(QStringLiteral("a.mp4"))});
    ASSERT_TRUE(idle());
    // The load left the progress at 1, so its return to 0 shows as a state of its own. The batch
    // counts one file, "1 / 1", while the closing status counts all three entries.
    EXPECT_EQ(trace.states(), (QStringList{
                                  QStringLiteral("2 видео в списке | 1 | 2"),
                                  QStringLiteral("2 видео в списке | 1 | 2 | adding"),
                                  QStringLiteral("2 видео в списке | 0 | 2 | adding"),
                                  QStringLiteral("Проверяю 1 / 1 · a.mp4 | 0 | 2 | adding"),
                                  QStringLiteral("Проверяю 1 / 1 · a.mp4 | 0 | 3 | adding"),
                                  QStringLiteral("Проверяю 1 / 1 · a.mp4 | 1 | 3 | adding"),
                                  QStringLiteral("3 видео в списке | 1 | 3 | adding"),
                                  QStringLiteral("3 видео в списке | 1 | 3"),
                              }));
    // The same file twice is two entries.
    EXPECT_NE(idOf(0), idOf(2));
}

TEST_F(VideoMergeModelTest, CancellingDuringTheSecondInspectionStopsFfprobeAndKeepsTheFirst) {
    // Only the path with "slow" in it stalls. The first file goes through to the real ffprobe, so
    // the cancel finds one finished entry and one hanging inspection.
    const QString ffprobe = files.stalling(QStringLiteral("ffprobe"), QStringLiteral("*slow*"));
    model.locateTools = [ffprobe] {
        return MediaTools{ToolLocator::locateMediaTools().ffmpeg, ffprobe};
    };
    model.add({files.video(QStringLiteral("a.mp4")), files.video(QStringLiteral("slow.mp4")),
               files.video(QStringLiteral("c.mp4"))});
    // A noted pid proves that the second inspection has really begun; cancelling earlier could hit
    // the first.
    ASSERT_TRUE(waitUntil([&] { return files.stalledProcess() != 0; }));
    EXPECT_EQ(model.status.get(), QStringLiteral("Проверяю 2 / 3 · slow.mp4"));
    const qint64 pid = files.stalledProcess();
    EXPECT_TRUE(isRunning(pid));

    model.cancel();
    ASSERT_TRUE(idle());
    EXPECT_EQ(names(), QStringList{QStringLiteral("a.mp4")});
    EXPECT_EQ(model.status.get(), QStringLiteral("Добавление остановлено"));
    // The progress stays where the last finished file left it, one of three, and stopping is not
    // reported as an error.
    EXPECT_DOUBLE_EQ(model.progress, 1.0 / 3.0);
    EXPECT_FALSE(model.error->has_value());
    EXPECT_FALSE(isRunning(pid));

    // Nothing runs now: a second cancel changes nothing.
    VideoMergeTrace trace(model);
    model.cancel();
    // Gives a delayed reaction to the second cancel time to show up in the trace.
    runEventsFor(50);
    EXPECT_EQ(trace.states().size(), 1);
}

TEST_F(VideoMergeModelTest, MovingEntries) {
    load({QStringLiteral("A.mp4"), QStringLiteral("B.mp4"), QStringLiteral("C.mp4"),
          QStringLiteral("D.mp4")});
    // Sorts a copy by name and fills the places from the front. Places before `index` are already
    // right, so each move shifts only later entries: from ACBD, A stays, B moved onto C gives
    // ABCD, and the remaining moves are onto themselves.
    const auto reset = [this] {
        std::vector<MergeSource> list = model.sources;
        std::sort(list.begin(), list.end(), [](const MergeSource& a, const MergeSource& b) {
            return a.url.fileName() < b.url.fileName();
        });
        // Each entry in its turn moved onto the place it belongs.
        for (std::size_t index = 0; index < list.size(); ++index)
            model.move(list[index].id, model.sources->at(index).id);
    };
    // Ids stay with their entries through moves, so these four serve every case although the order
    // keeps changing.
    const QUuid a = idOf(0), b = idOf(1), c = idOf(2), d = idOf(3);
    const QString order = QStringLiteral("ABCD");
    struct Case {
        const char* what;
        std::function<void()> move;
        const char* order;
        // Whether the move drops the written file. In the cases below that happens exactly when
        // the order changes.
        bool forgetsOutput;
    };
    // A step past either end is refused rather than shortened: B moved by 5 stays second instead
    // of going last. An entry moved onto another takes that one's place, whichever side it comes
    // from: A onto C gives BCAD, D onto B gives ADBC.
    const std::vector<Case> cases{
        {"first up", [&] { model.move(a, -1); }, "ABCD", false},
        {"last down", [&] { model.move(d, 1); }, "ABCD", false},
        {"far beyond", [&] { model.move(b, 5); }, "ABCD", false},
        {"unknown", [&] { model.move(QUuid::createUuid(), 1); }, "ABCD", false},
        {"second down", [&] { model.move(b, 1); }, "ACBD", true},
        {"A onto C", [&] { model.move(a, c); }, "BCAD", true},
        {"D onto B", [&] { model.move(d, b); }, "ADBC", true},
        {"onto itself", [&] { model.move(b, b); }, "ABCD", false},
        {"onto unknown", [&] { model.move(b, QUuid::createUuid()); }, "ABCD", false},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.what);
        reset();
        ASSERT_EQ(names().join(QString()).remove(QStringLiteral(".mp4")), order);
        // The reset may have dropped the output, so each case writes a new one after it. The name
        // is random because a join refuses a file that already exists.
        join(QStringLiteral("%1.mp4").arg(QUuid::createUuid().toString(QUuid::Id128)));
        ASSERT_TRUE(model.outputURL->has_value());
        one.move();
        EXPECT_EQ(names().join(QString()).remove(QStringLiteral(".mp4")),
                  QString::fromLatin1(one.order));
        EXPECT_EQ(!model.outputURL->has_value(), one.forgetsOutput);
    }
}

TEST_F(VideoMergeModelTest, ChoosingTheSoundOfAFile) {
    model.add({files.video(QStringLiteral("a.mp4")), files.video(QStringLiteral("b.mp4"))});
    ASSERT_TRUE(idle());
    const QUuid a = idOf(0);
    // The choice is kept as the stream's own index, which need not be its position in `audio`.
    const int stream = model.sources->front().audio.at(0).index;
    ASSERT_EQ(model.sources->front().audioIndex, stream);
    join(QStringLiteral("first.mp4"));

    // A stream the file lacks, or a file not in the list: nothing changes.
    model.selectAudio(stream + 7, a);
    model.selectAudio(-1, QUuid::createUuid());
    EXPECT_EQ(model.sources->front().audioIndex, stream);
    EXPECT_TRUE(model.outputURL->has_value());

    // The same choice again still forgets the written file.
    model.selectAudio(stream, a);
    EXPECT_EQ(model.sources->front().audioIndex, stream);
    EXPECT_FALSE(model.outputURL->has_value());

    // Here -1 means no sound and is stored as an empty optional. The plan keeps an audio track all
    // the same, since b.mp4 still has its sound.
    model.selectAudio(-1, a);
    EXPECT_EQ(model.sources->front().audioIndex, std::nullopt);
    ASSERT_TRUE(model.plan());
    EXPECT_TRUE(model.plan()->hasAudio);
}

TEST_F(VideoMergeModelTest, TheLoudnessOptionForgetsTheWrittenFileAndTheModeDoesNot) {
    load({QStringLiteral("a.mp4"), QStringLiteral("b.mp4")});
    join(QStringLiteral("first.mp4"));
    model.mode = VideoMergeMode::compatible;
    // The repeat covers assigning the value the mode already has, which must not forget the file
    // either.
    model.mode = VideoMergeMode::compatible;
    EXPECT_TRUE(model.outputURL->has_value());
    model.normalizeAudio = false;
    EXPECT_FALSE(model.outputURL->has_value());
}

TEST_F(VideoMergeModelTest, PreparingKeepsTheListAndStartsWithTheOpenVideoWhenEmpty) {
    model.prepare(files.folder(), std::nullopt);
    EXPECT_EQ(model.folder.get(), files.folder());
    EXPECT_TRUE(model.sources->empty());
    EXPECT_FALSE(model.isAnalyzing);

    // An absent folder clears the one set before. The list is still empty, so the open video is
    // added, and its inspection is announced before prepare returns.
    model.prepare(std::nullopt, files.video(QStringLiteral("open.mp4")));
    EXPECT_EQ(model.folder.get(), std::nullopt);
    EXPECT_TRUE(model.isAnalyzing);
    EXPECT_EQ(model.status.get(), QStringLiteral("Проверяю 1 / 1 · open.mp4"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(names(), QStringList{QStringLiteral("open.mp4")});

    // Reopened with another video open: the list stays, only the folder changes.
    model.prepare(files.folder(), files.video(QStringLiteral("other.mp4")));
    EXPECT_FALSE(model.isAnalyzing);
    EXPECT_EQ(names(), QStringList{QStringLiteral("open.mp4")});
    EXPECT_EQ(model.folder.get(), files.folder());
}

TEST(VideoMergeOutputName, TheFirstFreeNameInTheFolder) {
    struct Case {
        QStringList existing;
        QString extension;
        QString proposed;
    };
    // The plain name comes first and numbering starts at _2. Only names with the same extension
    // are in the way, so an .mkv does not block the .mp4. Gaps are filled: with the plain name and
    // _3 taken, _2 is proposed.
    const std::vector<Case> cases{
        {{}, QStringLiteral("mp4"), QStringLiteral("Склеенное видео.mp4")},
        {{QStringLiteral("Склеенное видео.mkv")},
         QStringLiteral("mp4"),
         QStringLiteral("Склеенное видео.mp4")},
        {{QStringLiteral("Склеенное видео.mp4")},
         QStringLiteral("mp4"),
         QStringLiteral("Склеенное видео_2.mp4")},
        {{QStringLiteral("Склеенное видео.mp4"), QStringLiteral("Склеенное видео_2.mp4")},
         QStringLiteral("mp4"),
         QStringLiteral("Склеенное видео_3.mp4")},
        {{QStringLiteral("Склеенное видео.mkv"), QStringLiteral("Склеенное видео_3.mkv")},
         QStringLiteral("mkv"),
         QStringLiteral("Склеенное видео_2.mkv")},
    };
    for (const Case& one : cases)
        EXPECT_EQ(VideoMergeOutputName::proposed(one.existing, one.extension), one.proposed)
            << one.existing.join(u',').toStdString();
}

TEST_F(VideoMergeModelTest, TheSavePanelOpensInTheFolderWithAFreeNameAndJoins) {
    load({QStringLiteral("a.mp4"), QStringLiteral("b.mp4")});
    // These two only have to exist in the folder; they are not in the list. They take the plain
    // name and _2, which leaves _3 as the first free one.
    files.video(QStringLiteral("Склеенное видео.mp4"));
    files.video(QStringLiteral("Склеенное видео_2.mp4"));
    QStringList asked;
    // Accepts whatever is proposed and notes the three arguments, so `asked` grows by three
    // strings with each panel.
    model.dialogs.save = [&](const QString& folder, const QString& name, const QString& ext) {
        asked << folder << name << ext;
        return std::optional<QString>(folder + u'/' + name);
    };
    model.presentExport();
    ASSERT_TRUE(idle());
    // The test has set no folder, so the panel starts where the added videos lie.
    EXPECT_EQ(asked, (QStringList{files.folder(), QStringLiteral("Склеенное видео_3.mp4"),
                                  QStringLiteral("mp4")}));
    EXPECT_EQ(model.outputURL.get(), files.folder() + QStringLiteral("/Склеенное видео_3.mp4"));

    // A chosen folder is where the panel opens next time.
    QTemporaryDir other;
    model.dialogs.chooseFolder = [&](const std::optional<QString>& start) {
        EXPECT_EQ(start, files.folder());
        return std::optional<QString>(other.path());
    };
    model.chooseFolder();
    // Emptied so that positions 0 and 1 below belong to the second panel.
    asked.clear();
    model.presentExport();
    ASSERT_TRUE(idle());
    EXPECT_EQ(asked.value(0), other.path());
    // The newly chosen folder is empty, so the plain name is free again.
    EXPECT_EQ(asked.value(1), QStringLiteral("Склеенное видео.mp4"));
}

TEST_F(VideoMergeModelTest, AJoinSucceedsFailsOrIsCancelled) {
    model.add({files.video(QStringLiteral("a.mp4"))});
    ASSERT_TRUE(idle());
    // A single video is not enough for a join; the second one makes it possible.
    EXPECT_FALSE(model.canExport());
    model.add({files.video(QStringLiteral("b.mp4"))});
    ASSERT_TRUE(idle());
    EXPECT_TRUE(model.canExport());
    model.locateTools = [] { return MediaTools{{}, ToolLocator::locateMediaTools().ffprobe}; };
    EXPECT_FALSE(model.canExport());
    // The join refuses by itself when ffmpeg is missing, whether or not the caller asked canExport
    // first.
    model.exportTo(files.folder() + QStringLiteral("/never.mp4"));
    EXPECT_FALSE(model.isExporting);
    model.locateTools = &ToolLocator::locateMediaTools;

    VideoMergeTrace trace(model);
    join(QStringLiteral("joined.mp4"));
    const QString output = files.folder() + QStringLiteral("/joined.mp4");
    EXPECT_EQ(model.outputURL.get(), output);
    EXPECT_EQ(model.folder.get(), files.folder());
    EXPECT_DOUBLE_EQ(model.progress, 1.0);
    EXPECT_EQ(model.status.get(), QStringLiteral("Готово · joined.mp4"));
    // The joining flag rises while the old status and progress still stand; both are replaced only
    // afterwards.
    EXPECT_EQ(trace.states().value(1), QStringLiteral("2 видео в списке | 1 | 2 | joining"));
    EXPECT_TRUE(trace.states().contains(QStringLiteral("Склеиваю без потерь… | 0 | 2 | joining")));
    EXPECT_EQ(trace.states().last(), QStringLiteral("Готово · joined.mp4 | 1 | 2"));
    const MediaInfo joined = waitForTask(FFprobeService::mediaInfo(
        output, *ToolLocator::locateMediaTools().ffprobe, CancellationToken::create()));
    // Two copies of a 3 s video give 6 s, with a tenth of a second allowed for container and frame
    // rounding.
    EXPECT_NEAR(joined.duration, 6.0, 0.1);

    // The same name again: the join refuses, the list and settings stay.
    join(QStringLiteral("joined.mp4"));
    EXPECT_EQ(model.error.get(),
              VideoMergeError(VideoMergeError::Case::outputExists).errorDescription());
    EXPECT_EQ(model.status.get(), QStringLiteral("Не удалось склеить видео"));
    // The first join's file is still on disk, but the model no longer offers it after the failed
    // attempt.
    EXPECT_FALSE(model.outputURL->has_value());
    EXPECT_EQ(model.sources->size(), 2u);

    model.normalizeAudio = true;
    model.exportTo(files.folder() + QStringLiteral("/levelled.mp4"));
    // Read straight after the call: the opening status is set, and the error of the refused join
    // cleared, before the test lets any events run.
    EXPECT_EQ(model.status.get(), QStringLiteral("Измеряю и выравниваю громкость…"));
    EXPECT_FALSE(model.error->has_value());
    // Cancelling has its own status and leaves no error, no output file and no work folder.
    model.cancel();
    ASSERT_TRUE(idle());
    EXPECT_EQ(model.status.get(), QStringLiteral("Склейка отменена"));
    EXPECT_FALSE(model.error->has_value());
    EXPECT_FALSE(model.outputURL->has_value());
    EXPECT_FALSE(QFileInfo::exists(files.folder() + QStringLiteral("/levelled.mp4")));
    EXPECT_TRUE(files.workFolders().isEmpty());

    // With levelling off again the opening status names the mode instead.
    model.normalizeAudio = false;
    model.mode = VideoMergeMode::compatible;
    model.exportTo(files.folder() + QStringLiteral("/compatible.mp4"));
    EXPECT_EQ(model.status.get(), QStringLiteral("Собираю совместимый MP4…"));
    ASSERT_TRUE(idle());
    EXPECT_EQ(model.status.get(), QStringLiteral("Готово · compatible.mp4"));
}

TEST_F(VideoMergeModelTest, ProgressNeverGoesBackAndLateReportsAreIgnored) {
    load({QStringLiteral("a.mp4"), QStringLiteral("b.mp4")});
    // Holds the replaced service open, so the test can look at the progress before the real join
    // begins.
    bool gate = true;
    std::function<void(double)> late;
    // The parameters are taken by value because the coroutine uses them after it suspends. Its
    // captures are reached through the closure, which lives on in the model's service while the
    // join runs.
    model.service.exportPlan = [&gate, &late](QString ffmpeg, VideoMergePlan plan, QString output,
                                              std::function<void(double)> report,
                                              CancellationTokenPtr token) -> QCoro::Task<void> {
        report(0.5);
        // Neither this lower value nor the NaN after it may replace the 0.5 already reported.
        report(0.3);
        report(std::numeric_limits<double>::quiet_NaN());
        // Kept past the end of the join, to be called once nothing runs.
        late = report;
        while (gate)
            co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        // Hands over to the real service, so the run ends with a written file and a progress of 1.
        co_await VideoMergeService::exportPlan(ffmpeg, plan, output, report, token);
    };
    model.exportTo(files.folder() + QStringLiteral("/joined.mp4"));
    runEventsFor(100);
    EXPECT_DOUBLE_EQ(model.progress, 0.5);
    gate = false;
    ASSERT_TRUE(idle());
    ASSERT_TRUE(model.outputURL->has_value());
    // A report from a join that has ended: taking it would pull the finished progress back to 0.2.
    late(0.2);
    runEventsFor(50);
    EXPECT_DOUBLE_EQ(model.progress, 1.0);
}

TEST_F(VideoMergeModelTest, ClearingKeepsTheStatusAndRemovingForgetsTheWrittenFile) {
    load({QStringLiteral("a.mp4"), QStringLiteral("b.mp4")});
    // Only sets an error. The list stays at two, and so does the count in the status.
    model.add({files.junk(QStringLiteral("x.mp4"))});
    ASSERT_TRUE(idle());
    ASSERT_TRUE(model.error->has_value());
    model.clear();
    EXPECT_TRUE(model.sources->empty());
    EXPECT_FALSE(model.error->has_value());
    // Clearing empties the list and the error but not the status, which goes on naming the two
    // videos.
    EXPECT_EQ(model.status.get(), QStringLiteral("2 видео в списке"));

    load({QStringLiteral("a.mp4"), QStringLiteral("b.mp4")});
    join(QStringLiteral("joined.mp4"));
    // Removing an id that is not in the list still forgets the written file, unlike moving one.
    // The list itself stays whole, as the next removal shows: it leaves exactly b.mp4.
    model.remove(QUuid::createUuid());
    EXPECT_FALSE(model.outputURL->has_value());
    model.remove(idOf(0));
    EXPECT_EQ(names(), QStringList{QStringLiteral("b.mp4")});
}

TEST_F(VideoMergeModelTest, RevealingShowsOnlyTheWrittenFile) {
    QStringList shown;
    model.dialogs.reveal = [&shown](const QString& path) { shown << path; };
    // Nothing has been joined yet, so there is no path to show and the dialog is not called.
    model.revealOutput();
    EXPECT_TRUE(shown.isEmpty());
    load({QStringLiteral("a.mp4"), QStringLiteral("b.mp4")});
    join(QStringLiteral("joined.mp4"));
    model.revealOutput();
    EXPECT_EQ(shown, QStringList{files.folder() + QStringLiteral("/joined.mp4")});
}

} // namespace
