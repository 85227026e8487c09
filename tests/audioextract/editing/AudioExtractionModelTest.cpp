/*
 * Tests the window model through the scripted fixture, from loading over range, stream and format
 * to saving and closing. Calls are addressed by number in the order the model made them, so
 * loadTalk uses up probe 0 and a following load is probe 1. Settling a call runs the model's
 * continuation at once, and the checks follow directly; only progress reports need the event loop.
 * Much of what is pinned here is what must not happen: stale answers, equal values and refused
 * changes leave the model as it was.
 */
#include "AudioExtractionModelFixture.h"

#include "audioextract/AudioExtractionError.h"
#include "core/MorvaneError.h"
#include "platform/CancelledError.h"
#include "support/EventLoop.h"

#include <QFileInfo>
#include <QSignalSpy>

#include <cmath>
#include <limits>

namespace morvane::test {
namespace {

using AudioExtractionModelTest = AudioExtractionModelFixture;

// --- Loading -------------------------------------------------------------------------------

TEST_F(AudioExtractionModelTest, ANewerLoadWinsAndTheOlderResultChangesNothing) {
    // Both loads wait at the same time, as probes 0 and 1, and the older is answered first: it has
    // to be dropped although nothing newer has arrived yet.
    const QString first = videoFile(QStringLiteral("first.mov"));
    const QString second = videoFile(QStringLiteral("second.mov"));
    model->load(first);
    EXPECT_EQ(model->status.get(), QStringLiteral("Проверяю видео · first.mov"));
    model->load(second);
    ASSERT_EQ(probes.count(), 2u);

    probes.succeed(0, sourceOf(first));
    EXPECT_TRUE(model->isLoading.get()) << "the older result changes nothing";
    EXPECT_FALSE(model->source->has_value());

    // The 7 s differ from the fixture's usual 10 s, so the end of the range shows whose answer was
    // taken.
    probes.succeed(1, sourceOf(second, 7));
    EXPECT_FALSE(model->isLoading.get());
    ASSERT_TRUE(model->source->has_value());
    EXPECT_EQ(model->sourceURL(), second);
    EXPECT_EQ(model->start.get(), 0);
    EXPECT_EQ(model->end.get(), 7);
    EXPECT_EQ(model->status.get(), AudioExtractionModel::chooseRangeText);
}

TEST_F(AudioExtractionModelTest, TheDefaultStreamIsTheMarkedOneElseTheFirst) {
    const QString path = videoFile(QStringLiteral("talk.mov"));
    loadAnswered(path, sourceOf(path, 10, true));
    // The selection holds the stream's id in the file, not its place in the track list, where this
    // one has index 1.
    EXPECT_EQ(model->selectedAudioStreamIndex.get(), 2);
    // Loading the same path again chooses anew and does not keep stream 2.
    loadAnswered(path, sourceOf(path, 10, false));
    EXPECT_EQ(model->selectedAudioStreamIndex.get(), 1);

    AudioExtractionSource silent = sourceOf(path);
    // Without audio tracks there is nothing to choose, and so no request can be formed, though the
    // video itself loads.
    silent.info.audioTracks.clear();
    loadAnswered(path, silent);
    EXPECT_FALSE(model->selectedAudioStreamIndex->has_value());
    EXPECT_FALSE(model->request().has_value());
}

TEST_F(AudioExtractionModelTest, AFailedLoadKeepsTheVideoStreamAndRange) {
    loadTalk();
    // Stream and range are moved away from what a load sets, 2 and 0 to 10, so a reset by the
    // failed load would show.
    model->selectAudio(1);
    model->setStart(2);
    model->setEnd(6);
    model->load(videoFile(QStringLiteral("broken.mov")));
    // Probe 0 was answered in loadTalk; this is the broken file's.
    probes.fail(1, std::make_exception_ptr(MorvaneError(MorvaneError::Case::unsupportedFile)));

    EXPECT_FALSE(model->isLoading.get());
    EXPECT_EQ(model->status.get(), QStringLiteral("Не удалось открыть видео"));
    EXPECT_EQ(model->error.get(),
              MorvaneError(MorvaneError::Case::unsupportedFile).errorDescription());
    EXPECT_EQ(QFileInfo(*model->sourceURL()).fileName(), QStringLiteral("talk.mov"));
    EXPECT_EQ(model->selectedAudioStreamIndex.get(), 1);
    EXPECT_EQ(model->start.get(), 2);
    EXPECT_EQ(model->end.get(), 6);
}

TEST_F(AudioExtractionModelTest, WithoutFfprobeALoadOnlySaysSo) {
    // The model sees this through its locateTools hook. The tool is looked for before the load
    // touches any state, so status and loading flag stay as they were.
    tools.ffprobe.reset();
    QSignalSpy changes(model.get(), &ObservableObject::objectWillChange);
    model->load(videoFile(QStringLiteral("talk.mov")));
    EXPECT_EQ(probes.count(), 0u);
    EXPECT_EQ(model->error.get(),
              MorvaneError::missingTool(QStringLiteral("ffprobe")).errorDescription());
    EXPECT_EQ(changes.count(), 1) << "the error and nothing else";
    EXPECT_EQ(model->status.get(), AudioExtractionModel::chooseVideoText);
    EXPECT_FALSE(model->isLoading.get());
}

TEST_F(AudioExtractionModelTest, PrepareLoadsTheEditorsVideoOnlyWhileNoneIsLoaded) {
    const QString other = videoFile(QStringLiteral("other.mov"));
    model->prepare(folder.path(), videoFile(QStringLiteral("talk.mov")));
    ASSERT_EQ(probes.count(), 1u);
    EXPECT_EQ(model->folder.get(), folder.path());
    // The file was written above, before the prepare call, so its identity can be taken from the
    // path here.
    probes.succeed(0, sourceOf(folder.filePath(QStringLiteral("talk.mov"))));
    // Closing keeps the loaded source, which is why the next prepare neither probes the other
    // video nor forgets the folder.
    model->close();

    model->prepare(std::nullopt, other);
    EXPECT_EQ(probes.count(), 1u) << "the loaded video stays";
    EXPECT_EQ(model->folder.get(), folder.path()) << "an absent folder keeps the stored one";
    EXPECT_EQ(QFileInfo(*model->sourceURL()).fileName(), QStringLiteral("talk.mov"));
    EXPECT_EQ(model->status.get(), AudioExtractionModel::chooseRangeText);
}

TEST_F(AudioExtractionModelTest, ChoosingAVideoOpensThePanelInTheVideosFolder) {
    loadTalk();
    // The panel's answer leads straight into a load, seen below as probe 1.
    openAnswer = videoFile(QStringLiteral("next.mov"));
    model->chooseVideo();
    ASSERT_EQ(openPanels.size(), 1u);
    EXPECT_EQ(openPanels[0].title, QStringLiteral("Выбрать видео для извлечения аудио"));
    EXPECT_EQ(openPanels[0].button, QStringLiteral("Выбрать"));
    EXPECT_EQ(openPanels[0].folder, QFileInfo(folder.filePath("talk.mov")).absolutePath());
    EXPECT_EQ(probes.count(), 2u);
    EXPECT_EQ(probes.call(1).request.toLocalFile(), *openAnswer);
}

// --- Streams, range and format ----------------------------------------------------------------

TEST_F(AudioExtractionModelTest, TheRangeSettersKeepInAndOutApartInsideTheVideo) {
    // IN and OUT stay within the video and at least a millisecond apart, or the whole length if
    // the video is shorter. With 0 to 3, an IN of 5 stops at 3 - 0.001 = 2.999; with an IN of 2,
    // an OUT of 1 stops at 2.001. For a 0.5 ms video the gap is 0.0005, so IN can only be 0.
    // Values that are not finite change nothing.
    struct Case {
        const char* what;
        double duration;
        double start;
        double end;
        bool setsStart;
        double value;
        double wantStart;
        double wantEnd;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"IN past OUT stops a millisecond before it", 100, 0, 3, true, 5, 2.999, 3},
        {"OUT before IN stops a millisecond after it", 100, 2, 100, false, 1, 2, 2.001},
        {"IN below 0", 100, 1, 100, true, -4, 0, 100},
        {"OUT beyond the video", 100, 0, 50, false, 120, 0, 100},
        {"a NaN is refused", 100, 1, 50, true, nan, 1, 50},
        {"an infinite OUT is refused", 100, 1, 50, false, infinity, 1, 50},
        {"a 0.5 ms video keeps its whole length", 0.0005, 0, 0.0005, true, 1, 0, 0.0005},
        {"a 0.5 ms video's OUT", 0.0005, 0, 0.0005, false, 0, 0, 0.0005},
    };
    const QString path = videoFile(QStringLiteral("talk.mov"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reload puts the range back to the full length, so no case inherits the range of the
        // one before.
        loadAnswered(path, sourceOf(path, c.duration));
        model->setEnd(c.end);
        model->setStart(c.start);
        // Makes sure that the starting range was taken as written, otherwise the setter under test
        // would begin from another one.
        ASSERT_EQ(model->start.get(), c.start);
        ASSERT_EQ(model->end.get(), c.end);
        if (c.setsStart)
            model->setStart(c.value);
        else
            model->setEnd(c.value);
        EXPECT_NEAR(model->start.get(), c.wantStart, 1e-12);
        EXPECT_NEAR(model->end.get(), c.wantEnd, 1e-12);
        EXPECT_GE(model->rangeDuration(), std::min(c.duration, 0.001) - 1e-12);
    }
}

TEST_F(AudioExtractionModelTest, ARangeChangeClearsTheResultAndMovesThePlayhead) {
    loadTalk();
    saveAnswer = folder.filePath(QStringLiteral("talk_00-00-00.m4a"));
    // Stream 1 is AAC, which matches the m4a name answered above. The choice starts a new preview,
    // failed here like the one in loadTalk.
    model->selectAudio(1);
    failPreview();
    model->presentExport();
    ASSERT_EQ(extractions.count(), 1u);
    // The first 0 is the number of the call, the second the int answer that the fixture drops.
    extractions.succeed(0, 0);
    ASSERT_TRUE(model->outputURL->has_value());

    QSignalSpy changes(model.get(), &ObservableObject::objectWillChange);
    model->setStart(0);
    EXPECT_EQ(changes.count(), 0) << "an equal value publishes nothing";
    // The saved file no longer matches the range, so the result is withdrawn; the playhead goes to
    // the edge that was moved, first to 4 and then to 8.
    model->setStart(4);
    EXPECT_FALSE(model->outputURL->has_value());
    EXPECT_EQ(model->currentTime.get(), 4);
    model->setEnd(8);
    EXPECT_EQ(model->currentTime.get(), 8);

    // Probe 1 stays unanswered, so the model is loading for the rest of the test and refuses the
    // changes.
    model->load(videoFile(QStringLiteral("next.mov")));
    model->setStart(1);
    model->selectAudio(2);
    EXPECT_EQ(model->start.get(), 4) << "refused while loading";
    EXPECT_EQ(model->selectedAudioStreamIndex.get(), 1);
}

TEST_F(AudioExtractionModelTest, TheFormatClearsTheResultOnlyWhenItChanges) {
    loadTalk();
    saveAnswer = folder.filePath(QStringLiteral("talk_00-00-00.mp3"));
    model->presentExport();
    ASSERT_EQ(extractions.count(), 1u);
    extractions.succeed(0, 0);
    ASSERT_TRUE(model->outputURL->has_value());
    // The original format is the one already set, so the result of the save stays valid.
    model->setFormat(AudioExtractionFormat::original);
    EXPECT_TRUE(model->outputURL->has_value());
    model->setFormat(AudioExtractionFormat::mp3);
    // The chosen stream is MP3 itself, so the extension is mp3 in both formats; the withdrawn
    // result is what shows the change.
    EXPECT_FALSE(model->outputURL->has_value());
    EXPECT_EQ(model->outputExtension(), QStringLiteral("mp3"));

    // Starts a save without the panel and leaves it waiting.
    model->exportTo(folder.filePath(QStringLiteral("again.mp3")));
    model->setFormat(AudioExtractionFormat::original);
    EXPECT_EQ(model->format.get(), AudioExtractionFormat::mp3) << "refused while exporting";
}

TEST_F(AudioExtractionModelTest, ChoosingTheChosenStreamAgainRebuildsNothing) {
    loadTalk();
    EXPECT_EQ(model->previewError.get(), AudioExtractionModel::previewUnavailable);
    EXPECT_TRUE(model->canExport()) << "saving does not need the preview";
    // Counts are taken after loadTalk, so the checks measure only what the selections below cause.
    const std::size_t analysed = analyses.count();
    const std::size_t built = previews.count();
    QSignalSpy changes(model.get(), &ObservableObject::objectWillChange);
    // Stream 2 is chosen already and 7 is not in the video; both calls return without a signal.
    model->selectAudio(2);
    model->selectAudio(7);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(analyses.count(), analysed);
    EXPECT_EQ(previews.count(), built);

    const std::size_t prepared = previews.count();
    model->selectAudio(1);
    EXPECT_EQ(model->selectedAudioStreamIndex.get(), 1);
    EXPECT_TRUE(model->isPreparingPreview.get());
    // A real change starts one preparation of the preview and one waveform analysis, both for the
    // new stream.
    EXPECT_EQ(previews.count(), prepared + 1);
    EXPECT_EQ(previews.call(prepared).request, 1);
    EXPECT_EQ(analyses.count(), analysed + 1);
    // The format is still the original one, so the extension follows the stream: AAC is saved as
    // m4a.
    EXPECT_EQ(model->outputExtension(), QStringLiteral("m4a"));
}

// --- Saving --------------------------------------------------------------------------------

TEST_F(AudioExtractionModelTest, TheSavePanelProposesTheVideosNameAndInsTime) {
    struct Case {
        double start;
        AudioExtractionFormat format;
        const char* name;
    };
    // Seconds are cut and not rounded: 142.7 is 2 min 22 s, and 3725.9 is 3600 + 120 + 5, so
    // 01-02-05. In the last case the original format takes mp3 from stream 2.
    const Case cases[] = {
        {142.7, AudioExtractionFormat::mp3, "talk_00-02-22.mp3"},
        {3725.9, AudioExtractionFormat::mp3, "talk_01-02-05.mp3"},
        {75.4, AudioExtractionFormat::original, "talk_00-01-15.mp3"},
    };
    const QString path = videoFile(QStringLiteral("talk.mov"));
    // 4000 s leave room for a start beyond one hour.
    loadAnswered(path, sourceOf(path, 4000));
    for (const Case& c : cases) {
        model->setFormat(c.format);
        model->setStart(c.start);
        // No answer is set, so the panel counts as cancelled. No save begins, and the next round
        // may change format and start again.
        model->presentExport();
        ASSERT_FALSE(savePanels.empty());
        EXPECT_EQ(savePanels.back().proposedName, QString::fromUtf8(c.name));
    }
    const EditorDialogs::SavePanel& panel = savePanels.back();
    EXPECT_EQ(panel.title, QStringLiteral("Сохранить аудиофрагмент"));
    EXPECT_EQ(panel.button, QStringLiteral("Сохранить"));
    EXPECT_EQ(panel.folder, QFileInfo(path).absolutePath()) << "no folder: the video's";
    EXPECT_EQ(panel.extension, QStringLiteral("mp3"));
    EXPECT_EQ(extractions.count(), 0u) << "a cancelled panel saves nothing";
}

// A source named with 125 Cyrillic letters (250 bytes): the proposal gives way to the time and
// the extension at a letter's boundary, and the file system takes the name.
TEST_F(AudioExtractionModelTest, TheProposedNameOfALongNamedVideoFitsTheFileSystem) {
    const QString letters = QString(125, QChar(0x0436)); // ж
    const QString path = videoFile(letters + QStringLiteral(".mov"));
    ASSERT_TRUE(QFileInfo::exists(path));
    loadAnswered(path, sourceOf(path, 4000));
    model->setFormat(AudioExtractionFormat::mp3);
    model->setStart(142.7);
    model->presentExport();
    ASSERT_FALSE(savePanels.empty());
    const QString proposed = savePanels.back().proposedName;
    // The time and extension, _00-02-22.mp3, take 13 bytes of the 255 a file name may have. The
    // remaining 242 hold 121 letters of two bytes, so four of the 125 are dropped.
    EXPECT_EQ(proposed, QString(121, QChar(0x0436)) + QStringLiteral("_00-02-22.mp3"));
    EXPECT_EQ(proposed.toUtf8().size(), 255);
    // Creating the file checks the limit against the real file system and not just by the count.
    QFile written(folder.filePath(proposed));
    EXPECT_TRUE(written.open(QIODevice::WriteOnly)) << written.errorString().toStdString();
}

TEST_F(AudioExtractionModelTest, ASaveReportsMonotoneProgressAndItsFile) {
    loadTalk();
    model->setFormat(AudioExtractionFormat::mp3);
    const QString saved = folder.filePath(QStringLiteral("out/talk.mp3"));
    saveAnswer = saved;
    model->presentExport();
    ASSERT_EQ(extractions.count(), 1u);
    EXPECT_TRUE(model->isExporting.get());
    EXPECT_EQ(model->status.get(), QStringLiteral("Сохраняю MP3…"));
    EXPECT_FALSE(model->canExport());

    // Neither way of saving gets through while one runs: no second panel, no second extraction.
    model->presentExport();
    model->exportTo(folder.filePath(QStringLiteral("second.mp3")));
    EXPECT_EQ(extractions.count(), 1u) << "one export at a time";
    EXPECT_EQ(savePanels.size(), 1u);

    // A copy of the callback, so it can still be called after the save has ended.
    const std::function<void(double)> report = extractions.call(0).request.onProgress;
    // Shown progress never falls and stays at 1 or below: 0.3 after 0.4 keeps 0.4, NaN keeps 0.5,
    // and 7 is cut to 1.
    const std::vector<std::pair<double, double>> steps = {
        {0.4, 0.4}, {0.3, 0.4}, {0.5, 0.5}, {std::nan(""), 0.5}, {7, 1}};
    for (const auto& [reported, shown] : steps) {
        report(reported);
        // Lets the event loop run, so that an update posted by the callback can arrive before the
        // check.
        runEventsFor(10);
        EXPECT_EQ(model->progress.get(), shown) << reported;
    }

    extractions.succeed(0, 0);
    EXPECT_FALSE(model->isExporting.get());
    EXPECT_EQ(model->status.get(), QStringLiteral("Готово · talk.mp3"));
    EXPECT_EQ(model->outputURL.get(), saved);
    EXPECT_EQ(model->progress.get(), 1);
    report(0.2);
    runEventsFor(10);
    EXPECT_EQ(model->progress.get(), 1) << "a late report changes nothing";

    // The cancelled panel leaves the finished result in place: it opens in the folder of the last
    // save, and that file can still be revealed.
    saveAnswer.reset();
    model->presentExport();
    ASSERT_EQ(savePanels.size(), 2u);
    EXPECT_EQ(savePanels[1].folder, QFileInfo(saved).absolutePath());
    model->revealOutput();
    EXPECT_EQ(revealed, std::vector<QString>{saved});
}

TEST_F(AudioExtractionModelTest, AFailedSaveShowsItsReason) {
    loadTalk();
    model->exportTo(folder.filePath(QStringLiteral("talk.mp3")));
    ASSERT_EQ(extractions.count(), 1u);
    // The original format has a status text of its own, unlike the MP3 one.
    EXPECT_EQ(model->status.get(), QStringLiteral("Извлекаю исходный звук…"));
    extractions.fail(0, std::make_exception_ptr(AudioExtractionError(QStringLiteral("Плохо."))));
    EXPECT_EQ(model->status.get(), QStringLiteral("Не удалось сохранить аудио"));
    EXPECT_EQ(model->error.get(), QStringLiteral("Плохо."));
    EXPECT_FALSE(model->outputURL->has_value());
    // No file was produced, so revealing does nothing.
    model->revealOutput();
    EXPECT_TRUE(revealed.empty());
}

TEST_F(AudioExtractionModelTest, ExportingNeedsFfmpegAndAValidRequest) {
    loadTalk();
    // Loading needed ffprobe alone, so the video stays open. canExport asks locateTools on each
    // call, which is why it turns false here and true again below.
    tools.ffmpeg.reset();
    EXPECT_FALSE(model->canExport()) << "looked up anew";
    model->exportTo(folder.filePath(QStringLiteral("talk.m4a")));
    // Refused before the panel opens, so the user is not asked for a name that could not be used.
    model->presentExport();
    EXPECT_EQ(extractions.count(), 0u);
    EXPECT_TRUE(savePanels.empty());
    tools.ffmpeg = QStringLiteral("/usr/bin/ffmpeg");
    EXPECT_TRUE(model->canExport());
}

TEST_F(AudioExtractionModelTest, CancelStopsTheSaveOrElseTheLoadingAndPreview) {
    loadTalk();
    // Drops the preview error left by loadTalk and starts a preparation that stays unanswered.
    model->selectAudio(1);
    ASSERT_TRUE(model->isPreparingPreview.get());
    model->cancel();
    EXPECT_FALSE(model->isPreparingPreview.get());
    EXPECT_EQ(model->status.get(), QStringLiteral("Действие отменено"));
    // Answers the preparation that was cancelled; its error must not reach the window.
    failPreview();
    EXPECT_FALSE(model->previewError->has_value()) << "the stale preparation changes nothing";

    model->exportTo(folder.filePath(QStringLiteral("talk.mp3")));
    ASSERT_EQ(extractions.count(), 1u);
    // Only asks the job to stop: the token is cancelled at once, but the model goes on exporting
    // until the job ends with CancelledError, which becomes a status.
    model->cancel();
    EXPECT_TRUE(extractions.call(0).request.token->isCancelled());
    EXPECT_TRUE(model->isExporting.get()) << "until the job ends";
    extractions.fail(0, std::make_exception_ptr(CancelledError()));
    EXPECT_FALSE(model->isExporting.get());
    EXPECT_EQ(model->status.get(), QStringLiteral("Сохранение отменено"));
}

TEST_F(AudioExtractionModelTest, CloseEndsTheSaveAndKeepsWhatTheWindowShowed) {
    loadTalk();
    model->setFormat(AudioExtractionFormat::mp3);
    model->setStart(3);
    model->exportTo(folder.filePath(QStringLiteral("talk.mp3")));
    ASSERT_EQ(extractions.count(), 1u);
    // Unlike cancel, close does not wait for the job: exporting ends at once, and the late
    // CancelledError no longer changes the status.
    model->close();
    EXPECT_TRUE(extractions.call(0).request.token->isCancelled());
    EXPECT_FALSE(model->isExporting.get());
    extractions.fail(0, std::make_exception_ptr(CancelledError()));
    EXPECT_EQ(model->status.get(), QStringLiteral("Сохраняю MP3…"));
    EXPECT_FALSE(model->player().currentItem());

    // Without a folder or a video the model falls back on what it kept: format, range and source
    // are unchanged, and the preview that close took down is prepared anew.
    model->prepare(std::nullopt, std::nullopt);
    EXPECT_EQ(model->format.get(), AudioExtractionFormat::mp3);
    EXPECT_EQ(model->start.get(), 3);
    EXPECT_TRUE(model->isPreparingPreview.get()) << "the preview of the same video again";
}

TEST_F(AudioExtractionModelTest, PrepareKeepsTheStatusOfTheLastSave) {
    loadTalk();
    model->exportTo(folder.filePath(QStringLiteral("talk.mp3")));
    ASSERT_EQ(extractions.count(), 1u);
    extractions.succeed(0, 0);
    model->close();
    // The status of a finished save outlives both the close and the new prepare, and is not
    // replaced by the prompt to choose a range.
    model->prepare(folder.path(), std::nullopt);
    EXPECT_EQ(model->status.get(), QStringLiteral("Готово · talk.mp3"));
}

} // namespace
} // namespace morvane::test
