/*
 * Drives AudioReplacementModel without an editor, from adding recordings to handing over a
 * stitched file. prepare() gives the model a context and a commit callback; addFiles() starts an
 * analysis, which first needs a reference sound built once per replacement; apply() starts a
 * stitch, whose file is checked and then offered to the callback. The jobs are scripted, so
 * nothing finishes until a test answers it by index, and answers can come late or fail. The
 * fixture's callback notes each offered path in `commits` and replies with `accepts`.
 */
#include "audioreplace/editing/AudioReplacementModel.h"

#include "audioreplace/editing/ReplacementScript.h"
#include "editor/EditorDialogs.h"
#include "support/EventLoop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

namespace morvane {
namespace {

using test::matchedAnalysis;
using test::writeWav;

constexpr double videoLength = 3.0;
// The same length at 48 kHz: 3 × 48000 frames.
constexpr std::int64_t videoFrames = 144'000;

// Which of these two texts a cancel shows depends on whether the model holds an analysis at that
// moment.
const QString cancelledWithoutAnalysis = QStringLiteral("Анализ отменён. Можно повторить.");
const QString cancelledWithAnalysis =
    QStringLiteral("Операция отменена. Результат анализа сохранён.");
const QString analysisFailed = QStringLiteral("Анализ не завершён");
const QString stitchFailed = QStringLiteral("Сшивка не завершена. Параметры сохранены.");

// A replacement model with scripted services, the recordings "a.wav" and "b.wav" (plain files:
// the scripted analysis never reads them) and a folder for stitched files.
class AudioReplacementModelTest : public ::testing::Test {
protected:
    // Recordings and stitched files get separate folders, so that listing the second shows only
    // what stitching left behind. The video path need not exist, because the scripted reference
    // does not read it; the one test with the default reference sets a real file instead.
    AudioReplacementModelTest() {
        QDir(folder.path()).mkpath(QStringLiteral("takes"));
        QDir(folder.path()).mkpath(QStringLiteral("stitched"));
        for (const QString& name : {QStringLiteral("a.wav"), QStringLiteral("b.wav")}) {
            QFile file(takes(name));
            file.open(QIODevice::WriteOnly);
            file.write("take");
        }
        model = std::make_unique<AudioReplacementModel>(dialogs, stitchedFolder());
        script.install(*model);
        replacement.sourceURL = QUrl::fromLocalFile(QStringLiteral("/videos/talk.mp4"));
        replacement.duration = videoLength;
    }
    // Jobs still waiting are settled while the model exists to receive their answers.
    ~AudioReplacementModelTest() override {
        script.settleAll();
        model.reset();
    }

    QString takes(const QString& name) const { return folder.filePath("takes/" + name); }
    QUrl take(const QString& name) const { return QUrl::fromLocalFile(takes(name)); }
    QString stitchedFolder() const { return folder.filePath(QStringLiteral("stitched")); }
    QStringList stitchedFiles() const {
        return QDir(stitchedFolder()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    }

    // Prepared, the recordings added and analysed as matched over the whole video.
    void analysed(const std::vector<QUrl>& recordings) {
        // `accepts` is read when the callback runs, so a test can make the editor refuse a later
        // stitch without preparing again.
        model->prepare(replacement, [this](const QString& path, const AudioReplacementContext&) {
            commits.append(path);
            return accepts;
        });
        model->addFiles(recordings);
        // This helper expects the first reference of the test, so it can be used once and before
        // other replacements. A failed assertion leaves only the helper, not the test.
        ASSERT_EQ(script.references.count(), 1u);
        script.buildReference(0);
        answerAnalysis(matchedAnalysis(model->inputURLs.get(), videoLength, videoLength));
    }
    // Answers the latest analysis.
    void answerAnalysis(AudioReplacementAnalysis result) {
        // Answering an index that does not exist would make no sense, and count() - 1 would wrap
        // around at zero, so the helper stops first.
        ASSERT_GT(script.analyses.count(), 0u);
        script.analyses.succeed(script.analyses.count() - 1, std::move(result));
        ASSERT_FALSE(model->isAnalyzing.get());
    }
    // Refers into the analysis the model holds now. Removing a file or analysing again can replace
    // that, so tests call this anew instead of keeping the reference; at() throws for an index
    // past the end.
    const AudioReplacementFile& file(std::size_t index) const {
        return model->analysis.get()->files.at(index);
    }

    QTemporaryDir folder;
    EditorDialogs dialogs = EditorDialogs::closingEverything();
    test::ReplacementScript script;
    std::unique_ptr<AudioReplacementModel> model;
    AudioReplacementContext replacement;
    QStringList commits;
    bool accepts = true;
};

// Identity is that of the file on disk, not of the URL's text. Adding a known recording leaves the
// list alone but still starts an analysis, and the reference sound is reused until the replacement
// closes.
TEST_F(AudioReplacementModelTest, EachRecordingIsListedOnceUnderAnyNameAndEveryAddAnalysesAgain) {
    model->addFiles({take("a.wav")});
    EXPECT_TRUE(model->inputURLs->empty()) << "nothing before a replacement is prepared";
    EXPECT_EQ(script.analyses.count(), 0u);

    model->prepare(replacement, {});
    EXPECT_EQ(model->status.get(), AudioReplacementModel::initialStatus);
    model->addFiles({QUrl(QStringLiteral("https://example.com/a.wav"))});
    EXPECT_TRUE(model->inputURLs->empty()) << "only local files count";
    EXPECT_EQ(script.references.count(), 0u);

    model->addFiles({take("a.wav")});
    EXPECT_TRUE(model->isAnalyzing.get());
    EXPECT_EQ(model->status.get(), QStringLiteral("Готовлю звук оригинала…"));
    ASSERT_EQ(script.references.count(), 1u);
    // Remembered to show that the analysis works in the same folder, that close() deletes it, and
    // that the next replacement gets another.
    const QString workFolder = script.references.call(0).request.folder;
    EXPECT_TRUE(QFileInfo(workFolder).fileName().startsWith("Morvane-audio-replacement-"));
    EXPECT_EQ(script.references.call(0).request.context, replacement);
    script.buildReference(0);
    ASSERT_EQ(script.analyses.count(), 1u);
    EXPECT_EQ(script.analyses.call(0).request.stream, 0) << "the reference's one stream";
    EXPECT_EQ(script.analyses.call(0).request.duration, videoLength);
    EXPECT_EQ(script.analyses.call(0).request.folder, workFolder);
    answerAnalysis(matchedAnalysis({take("a.wav")}, videoLength, videoLength));
    EXPECT_EQ(model->status.get(), QStringLiteral("Проверьте позиции и непокрытые интервалы."));
    EXPECT_EQ(model->progress.get(), 1.0);

    // The same file through a link, through "..", or not a file at all: nothing new, yet the
    // list is analysed again, with the reference sound built before.
    ASSERT_TRUE(QFile::link(takes("a.wav"), takes("link.wav")));
    const QUrl roundabout = QUrl::fromLocalFile(folder.path() + "/takes/../takes/a.wav");
    const QUrl web(QStringLiteral("https://example.com/b.wav"));
    for (const QUrl& same : {take("link.wav"), roundabout, web}) {
        const std::string name = same.toString().toStdString();
        // The count before the add is the index of the analysis it starts, which also proves that
        // exactly one was started.
        const std::size_t before = script.analyses.count();
        model->addFiles({same});
        EXPECT_EQ(model->inputURLs.get(), std::vector<QUrl>{take("a.wav")}) << name;
        ASSERT_EQ(script.analyses.count(), before + 1) << name;
        EXPECT_EQ(script.analyses.call(before).request.recordings,
                  std::vector<QUrl>{take("a.wav")});
        answerAnalysis(matchedAnalysis({take("a.wav")}, videoLength, videoLength));
    }
    // Two new names of one new file add it once, as given first.
    model->addFiles({roundabout, take("b.wav"), QUrl::fromLocalFile(takes("./b.wav"))});
    EXPECT_EQ(model->inputURLs.get(), (std::vector<QUrl>{take("a.wav"), take("b.wav")}));
    EXPECT_EQ(script.references.count(), 1u) << "one reference sound per replacement";
    answerAnalysis(matchedAnalysis(model->inputURLs.get(), videoLength, videoLength));

    // A new replacement builds its reference again, in a new folder; the old one is gone.
    model->close();
    EXPECT_FALSE(QFileInfo::exists(workFolder));
    EXPECT_FALSE(model->context->has_value());
    EXPECT_TRUE(model->inputURLs->empty());
    model->prepare(replacement, {});
    model->addFiles({take("a.wav")});
    ASSERT_EQ(script.references.count(), 2u);
    EXPECT_NE(script.references.call(1).request.folder, workFolder);
}

// A position set by hand survives when the analyser could not place the same file, that is, for
// unmatched and ambiguous. It is dropped when the file's identity changed, or when the recording
// failed or is silent.
TEST_F(AudioReplacementModelTest, AHandSetPositionOutlivesReanalysesOfTheSameFile) {
    analysed({take("a.wav"), take("b.wav")});
    model->setPosition(file(0).id, 1.25);
    EXPECT_EQ(file(0).alignedStart, 1.25);
    EXPECT_EQ(file(0).status, AudioReplacementMatch::matched);
    EXPECT_EQ(file(0).issue, AudioReplacementModel::manualIssue);

    struct Case {
        AudioReplacementMatch status;
        bool changedFile;
        bool kept;
    };
    const Case cases[] = {
        {AudioReplacementMatch::unmatched, false, true},
        {AudioReplacementMatch::ambiguous, false, true},
        {AudioReplacementMatch::matched, true, false},
        {AudioReplacementMatch::failed, false, false},
        {AudioReplacementMatch::silent, false, false},
    };
    for (const Case& c : cases) {
        // A fresh analysis finds the recording at 0, and the user moves it.
        model->analyze();
        // The previous round may have left the recording without a start, so each round begins
        // from a full match before the position is set again.
        answerAnalysis(matchedAnalysis(model->inputURLs.get(), videoLength, videoLength));
        model->setPosition(file(0).id, 1.25);
        ASSERT_EQ(file(0).issue, AudioReplacementModel::manualIssue);
        model->analyze();
        AudioReplacementAnalysis result = matchedAnalysis(model->inputURLs.get(), videoLength, 3);
        // Only the first recording's answer is altered. It carries no start of its own, so a start
        // found afterwards can only be the hand-set one; the second recording stays matched at 0.
        result.files[0].status = c.status;
        result.files[0].alignedStart = std::nullopt;
        result.files[0].issue = QStringLiteral("Не найдено совпадение");
        if (c.changedFile)
            result.files[0].sourceIdentity = QStringLiteral("changed");
        answerAnalysis(result);
        // Printed as a number to tell which case failed.
        const int status = int(c.status);
        EXPECT_EQ(file(0).alignedStart.has_value(), c.kept) << status;
        if (c.kept) {
            EXPECT_EQ(file(0).alignedStart, 1.25) << status;
            EXPECT_EQ(file(0).status, AudioReplacementMatch::matched) << status;
            EXPECT_EQ(file(0).issue, AudioReplacementModel::manualIssue) << status;
        } else {
            EXPECT_EQ(file(0).status, c.status) << status;
        }
        EXPECT_EQ(file(1).alignedStart, 0.0) << "the other recording keeps the analyser's";
    }
}

// The recording must share some time with the video. At -3.0 it ends just as the video starts, and
// at 3.0 it starts just as the video ends, so both are refused; -2.5 leaves 0.5 s in common and
// 2.999 leaves 1 ms. NaN and infinity are refused as well.
TEST_F(AudioReplacementModelTest, AHandSetPositionMustLeaveTheRecordingOverlappingTheVideo) {
    analysed({take("a.wav")});
    const QUuid id = file(0).id;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // The recording is as long as the video (3 s).
    const struct {
        double start;
        bool accepted;
    } cases[] = {{-3.0, false}, {-2.5, true}, {2.999, true},
                 {3.0, false},  {nan, false}, {infinity, false}};
    for (const auto& c : cases) {
        // Goes back to 0 first, so that a refused value shows as 0 and not as the position
        // accepted in the case before.
        model->setPosition(id, 0.0);
        model->setPosition(id, c.start);
        EXPECT_EQ(*file(0).alignedStart, c.accepted ? c.start : 0.0) << c.start;
    }
    // An id that belongs to no recording is ignored and adds nothing.
    model->setPosition(QUuid::createUuid(), 1.0);
    EXPECT_EQ(model->analysis.get()->files.size(), 1u);
}

// Removal edits the list and the analysis together, so the remaining results stay usable without a
// new run.
TEST_F(AudioReplacementModelTest, RemovingKeepsTheOthersAndAnalysesNothing) {
    analysed({take("a.wav"), take("b.wav")});
    model->setPosition(file(1).id, 0.5);
    const std::size_t analyses = script.analyses.count();
    EXPECT_TRUE(model->canApply());

    // After this, file(0) is b.wav, which moved up with its hand-set start of 0.5.
    model->removeFile(file(0).id);
    EXPECT_EQ(model->inputURLs.get(), std::vector<QUrl>{take("b.wav")});
    ASSERT_EQ(model->analysis.get()->files.size(), 1u);
    EXPECT_EQ(file(0).alignedStart, 0.5);
    EXPECT_EQ(file(0).issue, AudioReplacementModel::manualIssue);
    EXPECT_TRUE(model->canApply());

    // Removing the last recording leaves an analysis with no files rather than no analysis, and
    // that must not count as something to apply.
    model->removeFile(file(0).id);
    EXPECT_TRUE(model->inputURLs->empty());
    EXPECT_TRUE(model->analysis.get()->files.empty());
    EXPECT_FALSE(model->canApply());
    EXPECT_EQ(script.analyses.count(), analyses);
    EXPECT_FALSE(model->isWorking());
}

// A failed run keeps the earlier analysis on show, but that one knows a.wav only while the list
// also holds b.wav. Applying stays blocked until an analysis covers the whole list.
TEST_F(AudioReplacementModelTest, AFailedAnalysisOfANewListCannotBeApplied) {
    analysed({take("a.wav")});
    EXPECT_TRUE(model->canApply());
    model->addFiles({take("b.wav")});
    EXPECT_FALSE(model->canApply()) << "while analysing";
    // The reference from the first run is reused, so this analysis is already waiting at index 1
    // with no reference to build in between.
    script.analyses.fail(1, std::make_exception_ptr(std::runtime_error("Анализатор упал")));
    EXPECT_FALSE(model->isAnalyzing.get());
    EXPECT_EQ(model->error.get(), QStringLiteral("Анализатор упал"));
    EXPECT_EQ(model->status.get(), analysisFailed);
    EXPECT_EQ(model->analysis.get()->files.size(), 1u) << "the analysis before stays";
    EXPECT_FALSE(model->canApply()) << "it does not cover the list";

    // Another attempt with the same list clears the old error as soon as it starts.
    model->analyze();
    EXPECT_EQ(model->error.get(), std::nullopt);
    answerAnalysis(matchedAnalysis(model->inputURLs.get(), videoLength, videoLength));
    EXPECT_TRUE(model->canApply());
}

// Two reasons for apply() to do nothing: gaps the caller has not agreed to fill, which are passed
// over without an error, and a missing tool, which is reported.
TEST_F(AudioReplacementModelTest, MissingToolsAndUnconfirmedGapsStartNothing) {
    analysed({take("a.wav")});
    // A recording of 1 s over a 3 s video leaves the rest uncovered, which gives the plan its gap.
    AudioReplacementAnalysis partial = matchedAnalysis(model->inputURLs.get(), videoLength, 1.0);
    model->analyze();
    answerAnalysis(partial);
    ASSERT_FALSE(model->analysis.get()->plan().gaps.empty());
    const QString status = model->status.get();

    model->apply(false);
    EXPECT_EQ(script.stitches.count(), 0u);
    EXPECT_FALSE(model->isRendering.get());
    EXPECT_EQ(model->status.get(), status);
    EXPECT_EQ(model->error.get(), std::nullopt);

    // FFprobe's path is empty here. The next apply agrees to fill the gaps, so the missing tool is
    // the only thing left to stop it.
    model->locateTools = [] { return MediaTools{QStringLiteral("/usr/bin/ffmpeg"), {}}; };
    model->apply(true);
    model->analyze();
    EXPECT_EQ(model->error.get(), QStringLiteral("Не найдены FFmpeg / FFprobe."));
    EXPECT_EQ(script.stitches.count(), 0u);
    EXPECT_FALSE(model->isWorking());
    EXPECT_EQ(model->status.get(), status);
}

// The length is judged in time: 96 frames at 48 kHz are exactly 2 ms and still pass in both
// directions, while 101 frames are about 2.1 ms and fail, as does an empty file.
TEST_F(AudioReplacementModelTest, TheStitchedLengthMustMatchTheVideoWithinTwoMilliseconds) {
    analysed({take("a.wav")});
    const struct {
        std::int64_t frames;
        bool passes;
    } cases[] = {{videoFrames + 96, true},   // 2 ms longer
                 {videoFrames - 96, true},   // 2 ms shorter
                 {videoFrames + 101, false}, // 2.1 ms longer
                 {0, false}};
    for (const auto& c : cases) {
        // Each round stitches again from the same analysis. That also works after a success,
        // because this fixture's callback leaves the replacement open.
        commits.clear();
        model->apply(false);
        EXPECT_TRUE(model->isRendering.get());
        ASSERT_FALSE(script.lastStitch().output.isEmpty());
        const QString output = script.lastStitch().output.toLocalFile();
        EXPECT_EQ(QFileInfo(output).absolutePath(), stitchedFolder());
        EXPECT_TRUE(QFileInfo(output).fileName().startsWith(QStringLiteral("Сшитый звук-")));
        EXPECT_TRUE(output.endsWith(QStringLiteral(".wav")));
        EXPECT_FALSE(script.lastStitch().fillGaps);
        script.stitch(script.stitches.count() - 1, c.frames);
        EXPECT_FALSE(model->isRendering.get()) << c.frames;
        EXPECT_EQ(commits.size(), c.passes ? 1 : 0) << c.frames;
        // A file of the wrong length is deleted before the editor hears of it, so `commits` stays
        // empty and nothing remains at the planned path.
        EXPECT_EQ(QFileInfo::exists(output), c.passes) << c.frames;
        if (c.passes) {
            EXPECT_EQ(model->status.get(), QStringLiteral("Сшитый звук добавлен на таймлайн"));
        } else {
            EXPECT_EQ(model->error.get(),
                      QStringLiteral("Длительность сшитого звука не совпала с видео."));
            EXPECT_EQ(model->status.get(), stitchFailed);
            EXPECT_TRUE(model->canApply()) << "the analysis stays for another try";
        }
    }
}

// Goes through the ways a stitch can end, checking that the planned file is removed unless the
// callback returned true. The stitches are numbered on through the whole test, from 0 for the
// wrong path to 3 for the one that is taken.
TEST_F(AudioReplacementModelTest, OnlyAResultTheEditorTookStaysOnDisk) {
    analysed({take("a.wav")});

    // Written somewhere else than asked.
    model->apply(false);
    const QUrl planned = script.lastStitch().output;
    // Both files have the right length, so the wrong path alone causes the refusal. The planned
    // file exists too, to show that it is removed even though the answer names another.
    writeWav(planned.toLocalFile(), videoFrames);
    const QString elsewhere = folder.filePath(QStringLiteral("elsewhere.wav"));
    writeWav(elsewhere, videoFrames);
    script.stitches.succeed(0, QUrl::fromLocalFile(elsewhere));
    EXPECT_EQ(model->error.get(), QStringLiteral("Неверный путь результата сшивки."));
    EXPECT_FALSE(QFileInfo::exists(planned.toLocalFile()));

    // Refused by the editor.
    accepts = false;
    model->apply(false);
    script.stitch(1, videoFrames);
    // One call in all: the refused stitch reached the callback, while the one at the wrong path
    // did not.
    EXPECT_EQ(commits.size(), 1);
    EXPECT_EQ(model->error.get(),
              QStringLiteral("Монтаж изменился. Откройте замену звука заново."));
    EXPECT_EQ(model->status.get(), stitchFailed);
    EXPECT_TRUE(stitchedFiles().isEmpty());

    // The renderer fails: its file goes too.
    model->apply(true);
    EXPECT_TRUE(script.stitches.call(2).request.fillGaps);
    // A few frames stand for a partly written result, which the failure has to remove.
    writeWav(script.stitches.call(2).request.output.toLocalFile(), 10);
    script.stitches.fail(2, std::make_exception_ptr(std::runtime_error("ffmpeg упал")));
    EXPECT_EQ(model->error.get(), QStringLiteral("ffmpeg упал"));
    EXPECT_TRUE(stitchedFiles().isEmpty());

    // Taken by an editor that closes the replacement from inside its callback: the file stays,
    // the work folder goes, and the closed model shows no success.
    const QString workFolder = script.references.call(0).request.folder;
    // This callback closes the model while the model is still handling the stitch's answer, so the
    // model must not assume after the call that its replacement is still open. It returns true
    // itself and does not read `accepts`, which is still false.
    model->prepare(replacement, [this](const QString& path, const AudioReplacementContext& made) {
        EXPECT_EQ(made, replacement);
        commits.append(path);
        model->close();
        return true;
    });
    EXPECT_FALSE(QFileInfo::exists(workFolder)) << "prepare closes the replacement before";
    model->addFiles({take("a.wav")});
    script.buildReference(1);
    answerAnalysis(matchedAnalysis(model->inputURLs.get(), videoLength, videoLength));
    const QString newWorkFolder = script.references.call(1).request.folder;
    ASSERT_TRUE(QFileInfo(newWorkFolder).isDir());
    model->apply(false);
    script.stitch(3, videoFrames);
    // The refused path and this one; the file must survive although close() clears the
    // replacement's work folder.
    ASSERT_EQ(commits.size(), 2);
    EXPECT_TRUE(QFileInfo::exists(commits.last()));
    EXPECT_EQ(stitchedFiles().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(newWorkFolder));
    EXPECT_FALSE(model->context->has_value());
    EXPECT_FALSE(model->isWorking());
    // The text is the one close() left behind. Success reported after the callback would have
    // overwritten it on a closed model.
    EXPECT_EQ(model->status.get(), cancelledWithAnalysis);
}

// Progress reports are delivered later through the event loop, so a report can arrive after its
// job was cancelled, replaced or finished. Such reports and answers must change nothing the user
// sees.
TEST_F(AudioReplacementModelTest, CancelAndLateReportsLeaveTheModelAsTheUserLastSawIt) {
    model->cancel();
    EXPECT_EQ(model->status.get(), cancelledWithoutAnalysis) << "also with nothing running";

    analysed({take("a.wav")});
    model->cancel();
    EXPECT_EQ(model->status.get(), cancelledWithAnalysis);

    model->analyze();
    // The job's progress function is kept, so it can still be called once the job is no longer the
    // current one.
    const test::ReplacementScript::Progress report = script.lastAnalysis().progress;
    // Fractions are held between 0 and 1, so -1 shows as 0 and 2 as 1; NaN, which no comparison
    // would catch, shows as 0.
    const struct {
        double fraction;
        double shown;
    } cases[] = {
        {0.25, 0.25}, {-1.0, 0.0}, {2.0, 1.0}, {std::numeric_limits<double>::quiet_NaN(), 0.0}};
    for (const auto& c : cases) {
        report(c.fraction, QStringLiteral("Сопоставляю"));
        // The report takes effect only when events run, so checking at once would still see the
        // previous values.
        test::runEventsFor(20);
        EXPECT_EQ(model->progress.get(), c.shown) << c.fraction;
        EXPECT_EQ(model->status.get(), QStringLiteral("Сопоставляю"));
    }
    // Posted but not delivered: the cancel comes before the event loop runs, and the report must
    // then be dropped.
    report(0.5, QStringLiteral("Сопоставляю"));
    model->cancel();
    EXPECT_FALSE(model->isAnalyzing.get());
    test::runEventsFor(20);
    EXPECT_EQ(model->status.get(), cancelledWithAnalysis) << "a report posted before the cancel";
    EXPECT_EQ(model->progress.get(), 0.0);

    // A report of a job that a newer one replaced, and the old job's late answer.
    const std::size_t stale = script.analyses.count() - 1;
    model->analyze();
    report(0.75, QStringLiteral("Поздно"));
    test::runEventsFor(20);
    EXPECT_EQ(model->status.get(), QStringLiteral("Готовлю звук оригинала…"));
    // The old job's failure must neither end the new analysis nor show its error.
    script.analyses.fail(stale, std::make_exception_ptr(std::runtime_error("поздно")));
    EXPECT_TRUE(model->isAnalyzing.get());
    EXPECT_EQ(model->error.get(), std::nullopt);
    answerAnalysis(matchedAnalysis(model->inputURLs.get(), videoLength, videoLength));
    // The same old report once more, now with nothing running: the finished analysis keeps its
    // full progress.
    report(0.75, QStringLiteral("Поздно"));
    test::runEventsFor(20);
    EXPECT_EQ(model->progress.get(), 1.0) << "after the job ended";
}

// Uses the model's own reference step instead of the scripted one, and shows that it compares the
// source with the identity recorded in the context before anything is analysed.
TEST_F(AudioReplacementModelTest, TheDefaultReferenceRefusesASourceThatChanged) {
    AudioReplacementModel standard(dialogs);
    // Only the tools and the analyser are taken from the scripted model, so the reference step
    // keeps its default.
    standard.locateTools = model->locateTools;
    standard.analyzer = model->analyzer;
    AudioReplacementContext changed = replacement;
    changed.sourceURL = take("a.wav");
    // A text that the real file's identity does not equal, which stands for a source changed since
    // the replacement was opened.
    changed.sourceIdentity = QStringLiteral("as it was");
    standard.prepare(changed, {});
    standard.addFiles({take("b.wav")});
    // The default reference is not answered by the script, so the test has to wait for it to
    // finish.
    ASSERT_TRUE(test::waitUntil([&] { return !standard.isWorking(); }));
    EXPECT_EQ(standard.error.get(),
              QStringLiteral("Исходное видео изменилось. Откройте замену звука заново."));
    EXPECT_EQ(standard.status.get(), analysisFailed);
    // The failed reference ends the run before the scripted analyser is called.
    EXPECT_EQ(script.analyses.count(), 0u);
}

} // namespace
} // namespace morvane
