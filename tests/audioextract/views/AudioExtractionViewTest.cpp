/*
 * Drives the real widgets of the audio extraction window over a model whose slow work is answered
 * by hand, so that each state in between can be held still and examined. A test opens the window,
 * changes the model or uses a control, answers the call that is waiting, lets the event loop turn
 * with settle() and then compares what is shown. The helpers that answer a call take the latest
 * one, so the model must already have asked. Thumbnails are made from the loaded video unless
 * open() is told to script them too.
 */
#include "audioextract/views/AudioExtractionView.h"

#include "audioextract/AudioExtractionError.h"
#include "audioextract/editing/AudioExtractionModelFixture.h"
#include "audioextract/editing/AudioExtractionPreviewComposition.h"
#include "audioextract/views/AudioExtractionFooter.h"
#include "audioextract/views/AudioExtractionPreviewColumn.h"
#include "audioextract/views/AudioExtractionRangeStrip.h"
#include "audioextract/views/AudioExtractionSettingsColumn.h"
#include "audioextract/views/AudioExtractionThumbnails.h"
#include "audioextract/views/AudioExtractionWaveformLane.h"
#include "controls/ScrubbableTimeField.h"
#include "controls/SegmentedPicker.h"
#include "platform/CancelledError.h"
#include "support/EventLoop.h"
#include "support/Gallery.h"
#include "support/MediaFixtures.h"
#include "support/ScriptedCalls.h"

#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

namespace morvane {
namespace {

// A waveform of `duration` seconds whose level swells and fades four times.
VideoAudioWaveform swelling(const QString& key, double duration) {
    VideoAudioWaveform waveform;
    waveform.cacheKey = key;
    waveform.duration = duration;
    waveform.sampleRate = 48000;
    // Rounded to the nearest frame, so that a product just below a whole number does not lose one:
    // 3 seconds give 144000.
    waveform.frameCount = std::int64_t(std::llround(duration * 48000));
    for (int i = 0; i < 800; ++i) {
        // The sine's absolute value peaks once in 200 bins, so 800 bins hold four swells. Bin 0
        // has level 0.1 and bin 100 about 0.9, which keeps the level inside 0 to 1.
        const float level = float(0.1 + 0.8 * std::abs(std::sin(i * 3.14159 / 200)));
        waveform.bins.push_back({level, level * 0.5f});
    }
    return waveform;
}

// A picture of one flat colour, as a thumbnail stands in.
QImage colour(int hue) {
    QImage picture(170, 96, QImage::Format_RGB32);
    // The hue is wrapped because QColor takes 0 to 359 and callers count on past that: picture 14
    // asks for 504 and gets 144.
    picture.fill(QColor::fromHsv(hue % 360, 160, 200));
    return picture;
}

// The window over a model whose probing, preview, waveform and export wait for the test. Its
// "Закрыть" hides it as the editor's sheet does.
class AudioExtractionViewTest : public test::AudioExtractionModelFixture {
protected:
    // The window goes first, while the model and the scripted calls it uses still exist. Left to
    // the members' own order, pictureCalls would be destroyed before the view. Pictures still
    // waiting are then settled, as some tests end with one unanswered.
    ~AudioExtractionViewTest() override {
        view.reset();
        pictureCalls.settleAll();
    }

    // Makes and shows the window; `scripted` makes its thumbnails wait for the test.
    void open(bool scripted = false) {
        // May be called again in one test: the new window replaces the old one, while `closes`
        // goes on counting across them.
        view = std::make_unique<AudioExtractionView>(*model, [this] {
            ++closes;
            view->hide();
        });
        // Must be replaced before show(), because showing the window with a loaded video starts
        // the first picture. The script takes only the requested second and ignores the
        // cancellation token, so a cancelled picture stays pending until the test answers it.
        if (scripted)
            view->thumbnails().makePicture =
                [enter = pictureCalls.entry()](av::ImageGenerator&, double seconds,
                                               CancellationTokenPtr) { return enter(seconds); };
        view->show();
        settle();
    }
    // The window redraws once per turn of the event loop.
    static void settle() { QTest::qWait(30); }

    // The two-stream fixture video, loaded with its real preview and a waveform of stream 2.
    void loadRealVideo() {
        video = test::MediaFixtures::twoAudioStreams();
        model->load(video);
        // Only the probe is answered here. The preview and the waveform stay pending until
        // answerPreview() and answerWaveform(), which lets a test look at the window in between.
        probes.succeed(probes.count() - 1, sourceOf(video, 3));
        settle();
    }
    // The answer is a composition made from the fixture file itself, so the play button has
    // something real to play.
    void answerPreview(int stream) {
        previews.succeed(previews.count() - 1,
                         AudioExtractionPreviewComposition::make(video, stream));
        settle();
    }
    // The number of calls made so far goes into the cache key, so answers to different calls carry
    // different keys.
    void answerWaveform(double duration) {
        analyses.succeed(analyses.count() - 1,
                         swelling(QStringLiteral("waveform-%1").arg(analyses.count()), duration));
        settle();
    }

    // The footer has two exclusive sets of controls: the status row with cancel while the model
    // works, close and export while it is idle. An empty `fileText` leaves the file line
    // unchecked, for states where it is hidden or of no interest.
    void expectFooter(bool working, const QString& fileText) {
        AudioExtractionFooter& footer = view->footer();
        EXPECT_EQ(footer.statusRow().isVisible(), working);
        EXPECT_EQ(footer.cancelButton().isVisible(), working);
        EXPECT_EQ(footer.closeButton().isVisible(), !working);
        EXPECT_EQ(footer.exportButton().isVisible(), !working);
        if (!fileText.isEmpty()) {
            EXPECT_TRUE(footer.fileText().isVisible());
            EXPECT_EQ(footer.fileText().text(), fileText);
        }
    }
    // Page 1 of the content is the loaded video, page 0 the invitation to choose one. The
    // transport has its own flag because a failed preview disables it while the settings and the
    // strip stay usable.
    void expectLoaded(bool chooseEnabled, bool transportEnabled, bool settingsEnabled) {
        EXPECT_EQ(view->content().currentIndex(), 1);
        EXPECT_EQ(view->chooseButton().text(), QStringLiteral("Другое видео…"));
        EXPECT_EQ(view->chooseButton().isEnabled(), chooseEnabled);
        EXPECT_EQ(view->preview().transportRow().isEnabled(), transportEnabled);
        EXPECT_EQ(view->settings().isEnabled(), settingsEnabled);
        EXPECT_EQ(view->strip().isEnabled(), settingsEnabled);
    }

    QString video;
    std::unique_ptr<AudioExtractionView> view;
    int closes = 0;
    test::ScriptedCalls<double, QImage> pictureCalls;
};

// One long walk in which each step starts from the state the previous one left, so the steps
// cannot be reordered. The indexes of the extraction calls, 0 and then 1, count through the whole
// test.
TEST_F(AudioExtractionViewTest, ShowsEachStateOfTheModel) {
    // No source, idle.
    open();
    EXPECT_EQ(view->size(), QSize(800, 700));
    EXPECT_EQ(view->title().text(), QStringLiteral("Вырезать аудио"));
    EXPECT_EQ(view->chooseButton().text(), QStringLiteral("Выбрать видео…"));
    EXPECT_TRUE(view->chooseButton().isEnabled());
    EXPECT_EQ(view->content().currentIndex(), 0);
    EXPECT_EQ(view->emptyTitle().text(),
              QStringLiteral("Выберите видео, чтобы сохранить его звук"));
    EXPECT_TRUE(view->emptyChooseButton().isVisible());
    EXPECT_FALSE(view->emptySpinner().isVisible());
    expectFooter(false, QStringLiteral("Выберите видео для извлечения аудио."));
    EXPECT_FALSE(view->footer().exportButton().isEnabled());
    test::saveToGallery(*view, QStringLiteral("audio-extraction-empty"));

    // Loading, no source yet.
    video = test::MediaFixtures::twoAudioStreams();
    // The probe is left unanswered, which holds the window in its opening state until the checks
    // below are done.
    model->load(video);
    settle();
    EXPECT_FALSE(view->chooseButton().isEnabled());
    EXPECT_EQ(view->content().currentIndex(), 0);
    EXPECT_EQ(view->emptyTitle().text(), QStringLiteral("Открываем видео…"));
    EXPECT_TRUE(view->emptySpinner().isVisible());
    EXPECT_FALSE(view->emptyChooseButton().isVisible());
    expectFooter(true, {});
    EXPECT_EQ(view->footer().statusText().text(),
              QStringLiteral("Проверяю видео · two-audio-streams.mkv"));
    test::saveToGallery(*view, QStringLiteral("audio-extraction-opening"));

    // Preparing the preview (and the waveform).
    probes.succeed(probes.count() - 1, sourceOf(video, 3));
    settle();
    // The source is known, so its page is shown, but preview and waveform are still pending and
    // everything that changes the model stays disabled.
    expectLoaded(false, false, false);
    EXPECT_TRUE(view->preview().spinner().isVisible());
    EXPECT_FALSE(view->preview().filmSymbol().isVisible());
    EXPECT_TRUE(view->waveformLane().buildingText().isVisible());
    EXPECT_TRUE(view->waveformLane().statePanel().isVisible());
    expectFooter(true, {});
    test::saveToGallery(*view, QStringLiteral("audio-extraction-preparing"));

    // Loaded and idle, with its thumbnails and waveform.
    answerPreview(2);
    answerWaveform(3);
    // These pictures come from the fixture video, since open() was not asked to script them. How
    // long they take is not fixed, hence the wait instead of settle().
    ASSERT_TRUE(test::waitUntil([this] { return view->strip().thumbnails().size() == 10; }));
    expectLoaded(true, true, true);
    EXPECT_FALSE(view->preview().spinner().isVisible());
    EXPECT_FALSE(view->preview().filmSymbol().isVisible());
    EXPECT_FALSE(view->waveformLane().statePanel().isVisible());
    expectFooter(false, QStringLiteral("Файл .MP3"));
    EXPECT_TRUE(view->footer().exportButton().isEnabled());
    EXPECT_EQ(view->settings().fileName().text(), QStringLiteral("two-audio-streams.mkv"));
    EXPECT_EQ(view->settings().durationText().text(), QStringLiteral("Длительность: 00:00:03.000"));
    EXPECT_EQ(view->settings().trackMenuButton().toolTip(), model->selectedTrack()->title());
    EXPECT_EQ(view->rangeDurationText().text(), QStringLiteral("00:00:03.000"));
    EXPECT_EQ(view->axisEndText().text(), QStringLiteral("00:00:03.000"));
    EXPECT_EQ(view->preview().playButton().accessibleName(),
              QStringLiteral("Прослушать выбранный фрагмент"));
    test::saveToGallery(*view, QStringLiteral("audio-extraction-loaded"));

    // Playing the fragment disables nothing.
    view->preview().playButton().click();
    // Playback does not start within the click, so the test waits for the model to report it.
    ASSERT_TRUE(test::waitUntil([this] { return model->isPlaying.get(); }));
    settle();
    expectLoaded(true, true, true);
    EXPECT_EQ(view->preview().playButton().accessibleName(),
              QStringLiteral("Остановить прослушивание"));
    test::saveToGallery(*view, QStringLiteral("audio-extraction-playing"));
    view->preview().playButton().click();
    settle();
    EXPECT_FALSE(model->isPlaying);

    // Exporting.
    const QString output = folder.filePath(QStringLiteral("two-audio-streams_00-00-00.mp3"));
    model->exportTo(output);
    settle();
    ASSERT_EQ(extractions.count(), 1u);
    // The extraction is still pending; its own callback reports the progress. The footer then
    // shows a bar and a percentage in place of the spinner.
    extractions.call(0).request.onProgress(0.42);
    settle();
    expectLoaded(false, false, false);
    AudioExtractionFooter& footer = view->footer();
    expectFooter(true, {});
    EXPECT_TRUE(footer.progressBar().isVisible());
    EXPECT_FALSE(footer.statusSpinner().isVisible());
    EXPECT_EQ(footer.percentText().text(), QStringLiteral("42 %"));
    EXPECT_EQ(footer.statusText().text(), QStringLiteral("Извлекаю исходный звук…"));
    test::saveToGallery(*view, QStringLiteral("audio-extraction-exporting"));

    // Saved.
    extractions.succeed(0, 0);
    settle();
    // After a save the message about the saved file takes the place of the file line, so the empty
    // text skips that check and the next lines look at both.
    expectFooter(false, {});
    EXPECT_FALSE(footer.fileText().isVisible());
    EXPECT_TRUE(footer.savedSymbol().isVisible());
    // A long name is shortened in the middle; the whole of it is the label's tooltip.
    EXPECT_EQ(footer.savedText().toolTip(),
              QStringLiteral("Сохранено: two-audio-streams_00-00-00.mp3"));
    // Where the name is cut depends on the font and the room available, so only its two ends are
    // compared.
    EXPECT_TRUE(footer.savedText().text().startsWith(QStringLiteral("Сохранено: ")));
    EXPECT_TRUE(footer.savedText().text().endsWith(QStringLiteral(".mp3")));
    footer.revealButton().click();
    // The button must hand over the full path of the output, not the shortened name that the label
    // shows.
    EXPECT_EQ(revealed, (std::vector<QString>{output}));
    test::saveToGallery(*view, QStringLiteral("audio-extraction-saved"));

    // Failed.
    model->exportTo(output);
    // Call 1 is the second export. The error's own text reaches the footer unchanged, and the
    // window returns to its idle controls so that saving can be tried again.
    extractions.fail(
        1, std::make_exception_ptr(AudioExtractionError(QStringLiteral("Диск переполнен."))));
    settle();
    EXPECT_TRUE(footer.errorText().isVisible());
    EXPECT_EQ(footer.errorText().text(), QStringLiteral("Диск переполнен."));
    EXPECT_TRUE(footer.errorText().textInteractionFlags() & Qt::TextSelectableByMouse);
    expectFooter(false, QStringLiteral("Файл .MP3"));
    test::saveToGallery(*view, QStringLiteral("audio-extraction-failed"));

    // The preview of another stream failed: saving still works.
    model->selectAudio(1);
    // Choosing another stream asks for a new preview, which must be pending before failPreview()
    // can answer it.
    settle();
    failPreview();
    settle();
    expectLoaded(true, false, true);
    EXPECT_TRUE(view->preview().filmSymbol().isVisible());
    EXPECT_TRUE(view->preview().hintSymbol().isVisible());
    EXPECT_EQ(view->preview().hintText().text(), AudioExtractionModel::previewUnavailable);
    // Nobody touched the format since the loaded state, where stream 2 gave .MP3: the offered
    // format follows the chosen stream.
    expectFooter(false, QStringLiteral("Файл .M4A"));
    EXPECT_TRUE(view->footer().exportButton().isEnabled());
    test::saveToGallery(*view, QStringLiteral("audio-extraction-preview-failed"));

    // Loading another video keeps the loaded one shown, disabled.
    model->load(videoFile(QStringLiteral("other.mov")));
    // The new probe is never answered, so the model keeps its earlier source and the window goes
    // on showing that video's name.
    settle();
    expectLoaded(false, false, false);
    EXPECT_EQ(view->settings().fileName().text(), QStringLiteral("two-audio-streams.mkv"));
    expectFooter(true, {});
    test::saveToGallery(*view, QStringLiteral("audio-extraction-opening-another"));
}

// Each open() makes a new window, and `closes` tells whether the close callback ran: it reaches 2
// while idle and must stay there once an export is running.
TEST_F(AudioExtractionViewTest, EscapeAndCloseHideTheWindowOnlyWhenIdle) {
    open();
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(view->isVisible());

    open();
    view->footer().closeButton().click();
    EXPECT_EQ(closes, 2);
    EXPECT_FALSE(view->isVisible());

    // While the model works Escape and closing do nothing; "Отмена" stops the work.
    open();
    loadTalk();
    model->exportTo(folder.filePath(QStringLiteral("talk.mp3")));
    settle();
    // The refusals below mean something only while the export is really pending, so the test stops
    // here otherwise.
    ASSERT_TRUE(model->isExporting);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    // close() returns false when the widget refuses its close event.
    EXPECT_FALSE(view->close());
    EXPECT_EQ(closes, 2);
    EXPECT_TRUE(view->isVisible());
    view->footer().cancelButton().click();
    // The button only cancels the token. The export ends when the extraction itself gives up,
    // which the next line plays by failing the call with CancelledError.
    EXPECT_TRUE(extractions.call(0).request.token->isCancelled());
    extractions.fail(0, std::make_exception_ptr(CancelledError()));
    ASSERT_TRUE(test::waitUntil([this] { return !model->isExporting.get(); }));
    // A cancelled export ends with a status text of its own.
    EXPECT_EQ(model->status.get(), QStringLiteral("Сохранение отменено"));

    // Hiding the window stops the preview.
    view->hide();
    EXPECT_FALSE(model->isPlaying);
}

TEST_F(AudioExtractionViewTest, AVideoWithoutAudioHasNoStreamMenuAndCannotBeSaved) {
    const QString path = videoFile(QStringLiteral("silent.mov"));
    // An ordinary source with its tracks removed, so the missing audio is the one difference the
    // window can react to.
    AudioExtractionSource silent = sourceOf(path);
    silent.info.audioTracks.clear();
    open();
    model->load(path);
    probes.succeed(0, silent);
    settle();
    // The page depends on having a source, not on having sound: the video is shown although
    // nothing can be saved from it.
    EXPECT_EQ(view->content().currentIndex(), 1);
    EXPECT_FALSE(view->settings().trackSection().isVisible());
    EXPECT_FALSE(view->footer().exportButton().isEnabled());
    EXPECT_TRUE(view->settings().formatDescription().text().startsWith(
        QStringLiteral("Аудио · .mka · без потери качества.")));
    EXPECT_EQ(view->footer().fileText().text(), QStringLiteral("Файл .MKA"));
}

TEST_F(AudioExtractionViewTest, ControlsCallTheModelAndShowItsValuesBack) {
    open();
    loadTalk();
    settle();
    AudioExtractionSettingsColumn& settings = view->settings();

    // The stream menu lists every stream, the chosen one checked.
    QMenu& menu = settings.trackMenu();
    // The check mark is drawn as the action's icon, so an empty icon means that the stream is not
    // chosen. The second stream is the chosen one after loadTalk().
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_TRUE(menu.actions()[0]->icon().isNull());
    EXPECT_FALSE(menu.actions()[1]->icon().isNull());
    // The choice starts a new preview. Failing it ends that work, so the controls used below are
    // enabled again.
    menu.actions()[0]->trigger();
    failPreview();
    settle();
    // Row 0 stands for the stream with index 1: the menu must pass on the stream's index, not the
    // row.
    EXPECT_EQ(model->selectedAudioStreamIndex.get(), 1);
    EXPECT_EQ(settings.trackMenuButton().accessibleName(), QStringLiteral("Аудиодорожка"));
    EXPECT_EQ(settings.formatDescription().text(),
              QStringLiteral("AAC · .m4a · без потери качества. Границы — по аудиокадрам."));

    // The format.
    settings.formatPicker().segment(1).click();
    settle();
    EXPECT_EQ(model->format.get(), AudioExtractionFormat::mp3);
    EXPECT_EQ(settings.formatDescription().text(),
              QStringLiteral("MP3 · высокое качество · выбранный диапазон с точными границами."));
    EXPECT_EQ(view->footer().fileText().text(), QStringLiteral("Файл .MP3"));

    // The range fields, their bounds from the model, and the cursor buttons.
    settings.startField().accessibilitySetText(QStringLiteral("00:00:02.500"));
    settings.endField().accessibilitySetText(QStringLiteral("00:00:07.250"));
    settle();
    EXPECT_DOUBLE_EQ(model->start, 2.5);
    EXPECT_DOUBLE_EQ(model->end, 7.25);
    // Each bound keeps the fragment at least a millisecond long: the start may go up to 7.25 -
    // 0.001 = 7.249 and the end down to 2.5 + 0.001 = 2.501. The end's upper bound is the
    // 10-second length of the video.
    EXPECT_NEAR(settings.startField().parameters().upper, 7.249, 1e-12);
    EXPECT_NEAR(settings.endField().parameters().lower, 2.501, 1e-12);
    EXPECT_DOUBLE_EQ(settings.endField().parameters().upper, 10);
    EXPECT_DOUBLE_EQ(settings.startField().parameters().step, 0.001);
    EXPECT_EQ(view->rangeDurationText().text(), QStringLiteral("00:00:04.750"));
    // Each button takes the playhead's position at the moment of the click, and the model changes
    // within the click, so no settle() is needed before the check. Both positions respect the
    // other bound: 4 lies before 7.25, and 6 after 4.
    model->seek(4);
    settings.startAtCursorButton().click();
    EXPECT_DOUBLE_EQ(model->start, 4);
    model->seek(6);
    settings.endAtCursorButton().click();
    EXPECT_DOUBLE_EQ(model->end, 6);
}

// The fraction is cut, not rounded: 0.4199 gives 41, and 0.999 gives 99, so 100 % appears only
// when the progress has reached 1. Values outside 0 to 1 are held at the ends. Not-a-number must
// be caught before the conversion, since turning it into an int is undefined in C++; it counts as
// 0.
TEST(AudioExtractionFooter, PercentageIsCutToAWholeNumberInsideZeroToHundred) {
    const std::vector<std::pair<double, int>> cases = {
        {-0.1, 0},   {std::numeric_limits<double>::quiet_NaN(), 0},
        {0, 0},      {0.4199, 41},
        {0.999, 99}, {1, 100},
        {1.3, 100}};
    for (const auto& [progress, percent] : cases) {
        SCOPED_TRACE(progress);
        EXPECT_EQ(AudioExtractionFooter::percentage(progress), percent);
    }
}

TEST_F(AudioExtractionViewTest, ThumbnailsAreMadeForEachOpeningAndEachNewVideo) {
    // Loaded before the window opens, so that showing the window is what starts the pictures.
    loadTalk();
    open(true);
    // Ten pictures across the video, one after the other; one that fails is left out.
    for (std::size_t i = 0; i < 10; ++i) {
        // Waiting for exactly one more call proves that a picture is asked for only after the
        // previous one was answered. The 10-second video is divided into ten steps, so picture i
        // is taken at second i.
        ASSERT_TRUE(test::waitUntil([&] { return pictureCalls.count() == i + 1; }));
        EXPECT_DOUBLE_EQ(pictureCalls.call(i).request, double(i));
        // The failure must not stop the run: the six later pictures are still requested, and nine
        // reach the strip.
        if (i == 3)
            pictureCalls.fail(i, std::make_exception_ptr(std::runtime_error("no frame")));
        else
            pictureCalls.succeed(i, colour(int(i) * 36));
    }
    ASSERT_TRUE(test::waitUntil([this] { return view->strip().thumbnails().size() == 9; }));

    // The same file again makes none.
    const QString talk = folder.filePath(QStringLiteral("talk.mov"));
    // Loading the same path again must not start a run: the count stays at 10 and the strip keeps
    // its nine pictures.
    loadAnswered(talk, sourceOf(talk));
    settle();
    EXPECT_EQ(pictureCalls.count(), 10u);
    EXPECT_EQ(view->strip().thumbnails().size(), 9);

    // Opened again, the window makes them anew.
    view->hide();
    view->show();
    // Call 11 shows that a new run has begun; it is never answered, so the strip is seen empty,
    // without the pictures of the earlier opening.
    ASSERT_TRUE(test::waitUntil([this] { return pictureCalls.count() == 11; }));
    EXPECT_TRUE(view->strip().thumbnails().isEmpty());
}

TEST_F(AudioExtractionViewTest, ARunCancelledOnTheWayPublishesNothing) {
    loadTalk();
    open(true);
    // Answers calls 0 to 3 and leaves call 4, the fifth picture, pending when the video changes.
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(test::waitUntil([&] { return pictureCalls.count() == i + 1; }));
        pictureCalls.succeed(i, colour(int(i) * 36));
    }
    ASSERT_TRUE(test::waitUntil([this] { return pictureCalls.count() == 5; }));

    // Another video replaces the first while its fifth picture is being made.
    const QString other = videoFile(QStringLiteral("other.mov"));
    loadAnswered(other, sourceOf(other, 20));
    settle();
    // The new run starts without waiting for the old picture: call 5 asks for second 0 of the
    // other video while call 4 is still open.
    ASSERT_TRUE(test::waitUntil([this] { return pictureCalls.count() == 6; }));
    EXPECT_DOUBLE_EQ(pictureCalls.call(5).request, 0);
    // The late answer belongs to the replaced video. It must neither fill the strip nor make the
    // old run ask for its next picture, so the count stays at 6.
    pictureCalls.succeed(4, colour(4 * 36));
    settle();
    EXPECT_TRUE(view->strip().thumbnails().isEmpty());
    EXPECT_EQ(pictureCalls.count(), 6u);

    // Only the run of the current video fills the strip.
    for (std::size_t i = 5; i < 15; ++i) {
        ASSERT_TRUE(test::waitUntil([&] { return pictureCalls.count() == i + 1; }));
        // Twenty seconds in ten steps put the pictures 2 seconds apart, counted from call 5: call
        // 7 asks for second 4 and call 14 for second 18.
        EXPECT_DOUBLE_EQ(pictureCalls.call(i).request, 2.0 * double(i - 5));
        pictureCalls.succeed(i, colour(int(i) * 36));
    }
    // Ten pictures and no more: the five made for the first video, the late one included, are not
    // among them.
    ASSERT_TRUE(test::waitUntil([this] { return view->strip().thumbnails().size() == 10; }));
}

} // namespace
} // namespace morvane
