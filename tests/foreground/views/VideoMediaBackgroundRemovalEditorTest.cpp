/*
 * Tests the sheet that chooses an object, and for a video also the frame to choose it on, before a
 * background removal is computed. The tests build a set-up from a small private video or picture,
 * open the sheet with a mask service that finds everything, and record what its callbacks report.
 * Changing the reference time starts a delayed, asynchronous frame load that replaces the inner
 * selection editor, so a test waits for both the frame and its recognition before applying. Some
 * tests pass their own frame loader to count the loads or to make them fail.
 */
#include "foreground/views/VideoMediaBackgroundRemovalEditor.h"

#include "controls/FilledValueControl.h"
#include "foreground/views/VideoForegroundEditor.h"
#include "media/VideoMediaError.h"
#include "platform/av/MediaError.h"
#include "platform/av/VideoMediaSourceFrame.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "tools/SourceIdentity.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace morvane {
namespace {

// A white one-frame mask: every outlined object is found.
std::optional<QByteArray> foundEverywhere(const QImage& image, const VideoObjectSelection&,
                                          const CancellationTokenPtr&) {
    // The mask has the size of the frame it was asked for, unlike a fixed small one, so it fits
    // the video frames and the picture alike.
    QImage mask(image.size(), QImage::Format_Grayscale8);
    mask.fill(255);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    mask.save(&buffer, "PNG");
    return bytes;
}

// The standard decoder, except that it cannot deliver any frame from `broken` on.
QCoro::Task<av::ImageGenerator::Image> decoderBrokenFrom(double broken, QString path, double time,
                                                         double before,
                                                         CancellationTokenPtr token) {
    // Thrown inside a coroutine, so the error reaches whoever awaits the task and not the code
    // that creates it. The parameters are taken by value because the coroutine may go on after its
    // caller has returned.
    if (time >= broken)
        throw av::MediaError(av::MediaError::Case::frameUnavailable, path);
    co_return co_await av::VideoMediaSourceFrame::frame(std::move(path), time, before,
                                                        std::move(token));
}

struct Applied {
    SubjectBox box;
    // Minus one cannot be a real reference time, so a test can tell an application at second 0
    // from none at all.
    double time = -1;
    std::optional<VideoObjectSelection> selection;
};

// A private copy of 2 s of testsrc2 at 320 × 240 and 10 frames a second (a frame every 0.1 s),
// and a 320 × 240 picture, each inserted as an overlay.
class VideoMediaBackgroundRemovalEditorTest : public ::testing::Test {
protected:
    // A sheet closed while its recognition or its frame load waits on a timer ends that job on
    // the next turns of the event loop, as the program's loop does; the test gives it those.
    void TearDown() override { test::runEventsFor(500); }
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        videoPath = folder.filePath(QStringLiteral("вставка.mp4"));
        const QString made = test::MediaFixtures::make(
            QStringLiteral("background-removal-editor-10fps.mp4"),
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc2=size=320x240:rate=10:duration=2"), QStringLiteral("-c:v"),
             QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
             QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
        // A copy, because one test changes the modification time of the video and the generated
        // fixture is not to be altered.
        ASSERT_TRUE(QFile::copy(made, videoPath));
        picturePath = folder.filePath(QStringLiteral("картинка.png"));
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        ASSERT_TRUE(picture.save(picturePath));
    }

    // start and end bound the frames on offer, in seconds of the source file, while the overlay
    // itself lies at 1 to 3 s of the timeline. seed is the time of the frame the sheet opens with.
    VideoMediaBackgroundRemovalSetup videoSetup(double start, double end, double seed) {
        VideoMediaOverlay overlay;
        overlay.name = QStringLiteral("Вставка");
        overlay.kind = VideoMediaKind::video;
        overlay.sourcePath = videoPath;
        overlay.sourceDuration = 2;
        overlay.sourceWidth = 320;
        overlay.sourceHeight = 240;
        overlay.start = 1;
        overlay.end = 3;
        // The frame is decoded here, and the set-up receives the time of the frame really found
        // instead of the requested seed, so picture and reference time agree from the start.
        const av::ImageGenerator::Image first = av::ImageGenerator(videoPath).image(seed, end);
        return VideoMediaBackgroundRemovalSetup(
            overlay, {overlay}, first.image, canvasOf(videoPath), std::nullopt, std::nullopt, start,
            end, first.actualTime, SubjectBox{0.1, 0.05, 0.8, 0.9});
    }

    VideoMediaBackgroundRemovalSetup pictureSetup() {
        VideoMediaOverlay overlay;
        overlay.name = QStringLiteral("Картинка");
        overlay.kind = VideoMediaKind::image;
        overlay.sourcePath = picturePath;
        overlay.sourceWidth = 320;
        overlay.sourceHeight = 240;
        overlay.start = 0;
        overlay.end = 4;
        // The picture is its own only frame: range 0 to 1 and reference time 0, although the
        // overlay lasts 4 s.
        return VideoMediaBackgroundRemovalSetup(overlay, {overlay}, QImage(picturePath),
                                                canvasOf(picturePath), std::nullopt, std::nullopt,
                                                0, 1, 0, SubjectBox{0.1, 0.05, 0.8, 0.9});
    }

    static TrackingCanvasState canvasOf(const QString& path) {
        TrackingCanvasState canvas;
        // The identity is taken while the set-up is being built. If the file changes between that
        // and the opening of the sheet, the two no longer match.
        canvas.sourceIdentity = TrackingReprojection::sourceIdentity(path);
        canvas.clockIdentity = QString(64, u'c');
        canvas.sourceWidth = 320;
        canvas.sourceHeight = 240;
        return canvas;
    }

    // An empty loader leaves the sheet with its own way of reading frames; a test passes one only
    // to watch or disturb the loading. The callbacks write into the fixture, so the returned sheet
    // has to be destroyed before it.
    std::unique_ptr<VideoMediaBackgroundRemovalEditor>
    sheet(VideoMediaBackgroundRemovalSetup setup,
          VideoMediaBackgroundRemovalEditor::FrameLoader loader = {}) {
        VideoMediaBackgroundRemovalEditor::Services services;
        services.frame = std::move(loader);
        services.maskService = foundEverywhere;
        auto made = std::make_unique<VideoMediaBackgroundRemovalEditor>(
            std::move(setup),
            [this](const SubjectBox& box, double time,
                   const std::optional<VideoObjectSelection>& selection) {
                // Only the latest application is kept, so the counter beside it is what reveals a
                // repeated one.
                applied = Applied{box, time, selection};
                ++applications;
            },
            [this] { ++cancellations; }, std::move(services));
        made->show();
        return made;
    }

    // Waits until the shown frame is the asked one and its object is recognised.
    static bool ready(VideoMediaBackgroundRemovalEditor& editor) {
        // Both conditions are needed, since a frame can be shown while its mask is still being
        // computed. The selection editor is fetched again at each poll because a newly loaded
        // frame replaces it.
        return test::waitUntil([&] {
            return editor.currentPreview() && editor.selectionEditor().state().recognized();
        });
    }

    QTemporaryDir folder;
    QString videoPath;
    QString picturePath;
    Applied applied;
    int applications = 0;
    int cancellations = 0;
};

TEST_F(VideoMediaBackgroundRemovalEditorTest, APictureHasNoChooserAndAppliesAtItsSeed) {
    auto editor = sheet(pictureSetup());
    // A picture has one frame only, so the chooser is not created at all, neither for the accessor
    // nor as a hidden child widget.
    EXPECT_EQ(editor->frameChooser(), nullptr);
    EXPECT_EQ(editor->findChild<QWidget*>(QStringLiteral("backgroundRemovalEditor.chooser")),
              nullptr);
    EXPECT_EQ(editor->selectionEditor().applyButton().text(), QStringLiteral("Удалить фон"));
    EXPECT_EQ(editor->selectionEditor().windowTitle(), QStringLiteral("Удаление фона вставки"));
    ASSERT_TRUE(ready(*editor));
    // Asking for another time changes nothing on a picture.
    editor->setReferenceTime(0.5);
    EXPECT_EQ(editor->referenceTime(), 0);
    EXPECT_TRUE(editor->currentPreview());

    editor->selectionEditor().apply();
    ASSERT_EQ(applications, 1);
    EXPECT_EQ(applied.time, 0);
    EXPECT_TRUE(applied.box.isValid());
    // Without a removal the selection starts as the set-up's box, whole.
    EXPECT_NEAR(applied.box.x, 0.1, 1e-6);
    // The mask is white over the whole frame, yet the box stays 0.8 wide: what is applied is the
    // outlined box, not the extent of the mask.
    EXPECT_NEAR(applied.box.width, 0.8, 1e-6);
}

TEST_F(VideoMediaBackgroundRemovalEditorTest, TheSelectionStartsFromTheRemovalNeverFromTheCutOut) {
    // A triangle in the top left of whatever box it was drawn in.
    VideoObjectSelection triangle;
    triangle.operations.push_back(
        {VideoObjectSelection::Kind::object, {{0.1, 0.1}, {0.4, 0.1}, {0.1, 0.4}}});
    ASSERT_TRUE(triangle.isValid());
    const SubjectBox whole{0, 0, 1, 1};
    const SubjectBox setupBox{0.1, 0.05, 0.8, 0.9};

    // The overlay's cut-out was outlined on a frame of the main video: not a start here.
    VideoMediaBackgroundRemovalSetup withCutOut = pictureSetup();
    VideoForegroundMask cutOut;
    cutOut.region.objectSelection = triangle;
    withCutOut.media.foreground = cutOut;
    auto fresh = sheet(withCutOut);
    // The starting selection is the plain rectangle carried from the set-up's box into coordinates
    // of the whole frame. The triangle would show up here if the cut-out had been used.
    EXPECT_EQ(fresh->selectionEditor().state().selection(),
              VideoObjectSelection::rectangle().mapped(setupBox, whole));

    // A removal chosen before starts from its own object, in its own box.
    VideoMediaBackgroundRemovalSetup again = pictureSetup();
    VideoMediaBackgroundRemoval removal;
    removal.foreground.region.start = 0;
    removal.foreground.region.end = 1;
    removal.foreground.region.mode = VideoBlurMode::object;
    // Differs from the set-up's box on purpose, so the check can tell which of the two was used.
    // In this box the corner (0.1, 0.1) lies at 0.3 + 0.1 × 0.4 = 0.34 across and 0.2 + 0.1 × 0.5
    // = 0.25 down the whole frame.
    removal.foreground.region.box = {0.3, 0.2, 0.4, 0.5};
    removal.foreground.region.objectSelection = triangle;
    again.media.backgroundRemoval = removal;
    auto rechosen = sheet(again);
    EXPECT_EQ(rechosen->selectionEditor().state().selection(),
              triangle.mapped(removal.foreground.region.box, whole));
}

TEST_F(VideoMediaBackgroundRemovalEditorTest, TheChooserStopsAMillisecondBeforeTheEnd) {
    struct Case {
        double start;
        double end;
        double upper;
    };
    // The second span is shorter than a millisecond: the range collapses onto its start.
    for (const Case& c : {Case{0, 2, 1.999}, Case{0.5, 0.5005, 0.5}}) {
        SCOPED_TRACE(c.end);
        auto editor = sheet(videoSetup(c.start, c.end, c.start));
        ASSERT_NE(editor->frameChooser(), nullptr);
        const FilledValueControl::Parameters& range = editor->frameChooser()->parameters();
        EXPECT_EQ(range.title, QStringLiteral("Кадр для выбора"));
        EXPECT_EQ(range.unit, QStringLiteral("с"));
        EXPECT_EQ(range.decimals, 3);
        EXPECT_DOUBLE_EQ(range.step, 0.001);
        EXPECT_DOUBLE_EQ(range.lower, c.start);
        EXPECT_NEAR(range.upper, c.upper, 1e-12);
        // Far past the end, to show that the setter limits the time itself and does not rely on
        // the chooser's range.
        editor->setReferenceTime(c.end + 5);
        EXPECT_NEAR(editor->referenceTime(), c.upper, 1e-12);
        EXPECT_EQ(editor->selectionEditor().applyButton().text(),
                  QStringLiteral("Отследить и удалить фон"));
    }
}

TEST_F(VideoMediaBackgroundRemovalEditorTest, ATimeBetweenFramesSnapsToTheFrameShown) {
    auto editor = sheet(videoSetup(0, 2, 0));
    ASSERT_TRUE(ready(*editor));
    // Kept only for comparing addresses later; the editor behind it is replaced when the next
    // frame arrives.
    const VideoForegroundEditor* first = &editor->selectionEditor();

    editor->setReferenceTime(0.73);
    // While the frame loads nothing may be applied, whatever the old selection allowed.
    EXPECT_TRUE(editor->isLoading());
    EXPECT_FALSE(editor->currentPreview());
    EXPECT_FALSE(editor->selectionEditor().applyButton().isEnabled());
    // Called directly, past the disabled button, to show that the sheet itself refuses while a
    // frame is loading.
    editor->selectionEditor().apply();
    EXPECT_EQ(applications, 0);

    ASSERT_TRUE(ready(*editor));
    // Frames lie 0.1 s apart, so 0.73 falls between 0.7 and 0.8 and the earlier one is shown.
    EXPECT_NEAR(editor->previewTime(), 0.7, 1e-6);
    // Compared exactly: the time of the decoded frame is written back as the reference time and
    // into the chooser, so the selection is applied at the frame the user saw and not at the 0.73
    // asked for.
    EXPECT_EQ(editor->referenceTime(), editor->previewTime());
    EXPECT_EQ(editor->frameChooser()->value(), editor->previewTime());
    EXPECT_NE(&editor->selectionEditor(), first) << "a new frame starts a new selection";

    editor->selectionEditor().apply();
    ASSERT_EQ(applications, 1);
    EXPECT_EQ(applied.time, editor->previewTime());
}

TEST_F(VideoMediaBackgroundRemovalEditorTest, AFileChangedSinceTheSetUpCannotBeApplied) {
    // The order matters: the set-up records the file's identity first, and only then is the file's
    // time changed and the sheet opened.
    VideoMediaBackgroundRemovalSetup setup = videoSetup(0, 2, 0);
    QFile file(videoPath);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                 QFileDevice::FileModificationTime));
    file.close();
    auto editor = sheet(std::move(setup));
    const QString message =
        VideoMediaError(VideoMediaError::Case::backgroundRemovalNotReady).errorDescription();
    // The opening frame is already in the set-up, but it is still checked against the file, and
    // that check reports its result asynchronously.
    ASSERT_TRUE(test::waitUntil([&] { return editor->previewError().has_value(); }));
    EXPECT_EQ(*editor->previewError(), message);
    auto* note = editor->findChild<QLabel*>(QStringLiteral("backgroundRemovalEditor.chooserNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(), message);
    EXPECT_FALSE(editor->selectionEditor().applyButton().isEnabled());
    EXPECT_EQ(editor->selectionEditor().statusText().text(),
              QStringLiteral("Не удалось открыть кадр"));

    // Another frame of the changed file is refused the same way.
    editor->setReferenceTime(1);
    // The error from opening may still be set, so waiting for an error could end at once. The end
    // of the loading is what shows that the second frame has been dealt with.
    ASSERT_TRUE(test::waitUntil([&] { return !editor->isLoading(); }));
    EXPECT_EQ(editor->previewError(), message);
    editor->selectionEditor().apply();
    EXPECT_EQ(applications, 0);
}

TEST_F(VideoMediaBackgroundRemovalEditorTest, AnUndeliverableFrameShowsWhyUntilAnotherIsChosen) {
    // The lambda captures nothing and is not a coroutine itself; it only hands its arguments on to
    // one that owns them. Frames before second 1 decode normally, those from 1 on fail.
    auto editor = sheet(videoSetup(0, 2, 0), [](QString path, double time, double before,
                                                CancellationTokenPtr token) {
        return decoderBrokenFrom(1, std::move(path), time, before, std::move(token));
    });
    ASSERT_TRUE(ready(*editor));
    editor->setReferenceTime(1.5);
    // The failure ends the loading as well, so the sheet does not stay in its waiting state, and
    // the message is the decoder's own.
    ASSERT_TRUE(test::waitUntil([&] { return editor->previewError().has_value(); }));
    EXPECT_FALSE(editor->isLoading());
    EXPECT_EQ(*editor->previewError(),
              av::MediaError(av::MediaError::Case::frameUnavailable, videoPath).errorDescription());
    EXPECT_FALSE(editor->selectionEditor().applyButton().isEnabled());

    // Before the broken part, so this load succeeds. It must clear the error and put the usual
    // note back under the chooser.
    editor->setReferenceTime(0.5);
    ASSERT_TRUE(ready(*editor));
    EXPECT_FALSE(editor->previewError());
    EXPECT_NEAR(editor->previewTime(), 0.5, 1e-6);
    auto* note = editor->findChild<QLabel*>(QStringLiteral("backgroundRemovalEditor.chooserNote"));
    EXPECT_EQ(note->text(), VideoMediaBackgroundRemovalEditor::chooserNote);
}

TEST_F(VideoMediaBackgroundRemovalEditorTest, OnlyTheLastOfQuickChangesIsLoaded) {
    // Declared before the sheet, because the loader refers to it and the sheet holding that loader
    // is destroyed first.
    int loads = 0;
    auto editor = sheet(videoSetup(0, 2, 0), [&loads](QString path, double time, double before,
                                                      CancellationTokenPtr token) {
        ++loads;
        return av::VideoMediaSourceFrame::frame(std::move(path), time, before, std::move(token));
    });
    ASSERT_TRUE(ready(*editor));
    // A drag of the chooser: each change comes before the settling delay is over.
    for (const double time : {0.2, 0.4, 0.6, 0.8, 1.0, 1.2})
        editor->setReferenceTime(time);
    ASSERT_TRUE(ready(*editor));
    // Five of the six times were dropped before their load began. The opening frame does not count
    // either: it came with the set-up and never went through the loader.
    EXPECT_EQ(loads, 1);
    EXPECT_NEAR(editor->previewTime(), 1.2, 1e-6);
}

TEST_F(VideoMediaBackgroundRemovalEditorTest, EscapeAndCancelEndTheSheetOnce) {
    auto editor = sheet(videoSetup(0, 2, 0));
    // Rejecting the inner selection editor has to end the whole sheet. The second reject, on the
    // sheet itself, finds it already ended and must not report another cancellation.
    editor->selectionEditor().reject();
    EXPECT_EQ(cancellations, 1);
    editor->reject();
    EXPECT_EQ(cancellations, 1);
    EXPECT_EQ(applications, 0);
}

} // namespace
} // namespace morvane
