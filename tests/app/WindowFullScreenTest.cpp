#include "ShellTestSupport.h"

#include "app/ContentView.h"
#include "app/MainWindow.h"
#include "app/MorvaneAppDelegate.h"
#include "document/FeatureTable.h"
#include "playback/FullScreenPlaybackView.h"
#include "playback/PreviewArea.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/VerticalReframe.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

// Share of the picture's pixels (every fourth in each direction) close to `colour`.
double share(const QImage& image, QColor colour) {
    qint64 close = 0;
    qint64 all = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) {
            const QColor pixel = image.pixelColor(x, y);
            close += std::abs(pixel.red() - colour.red()) +
                         std::abs(pixel.green() - colour.green()) +
                         std::abs(pixel.blue() - colour.blue()) <
                     60;
            ++all;
        }
    return all ? double(close) / double(all) : 0;
}

// The bounds of the saturated, bright pixels: where testsrc2's colour bars are drawn.
QRect colourBounds(const QImage& image) {
    QRect bounds;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            const QColor pixel = image.pixelColor(x, y);
            const int high = std::max({pixel.red(), pixel.green(), pixel.blue()});
            const int low = std::min({pixel.red(), pixel.green(), pixel.blue()});
            if (high > 170 && high - low > 120)
                bounds |= QRect(x, y, 1, 1);
        }
    return bounds;
}

// The editor window as the program shows it: full-screen playback shows the same picture as the
// preview in the window, a 9:16 layout included, paused and while playing.
class WindowFullScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        model->dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
        delegate.applicationDidFinishLaunching();
        delegate.attach(model.get(), nullptr);
        window.resize(1280, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    void open() {
        const QString video = test::MediaFixtures::make(
            "full-screen-bars.mp4",
            {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=6", "-c:v", "libx264",
             "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25"});
        model->openVideo(video);
        ASSERT_TRUE(waitUntil([&] {
            return !model->loadJob() && !model->isLoadingVideo && !model->isAnalyzingKeyframes &&
                   model->mediaInfo->has_value() && !model->playback().isPreparingPreview &&
                   model->player().currentItem();
        }));
        test::runEventsFor(300);
    }

    // The window as drawn on the screen, where the preview lies: whatever covers the player's
    // picture counts.
    QImage shownPicture() {
        auto* preview = window.findChild<PreviewArea*>();
        EXPECT_NE(preview, nullptr);
        if (!preview || !preview->isVisible())
            return {};
        return window.grab(QRect(preview->mapTo(&window, QPoint()), preview->size())).toImage();
    }

    // Waits until the shown picture holds testsrc2's bars (red and blue), in a portrait picture
    // (the two halves stacked) or a landscape one (the whole frame).
    bool showsBars(QImage& shown, bool portrait, int timeout = 20000) {
        return waitUntil(
            [&] {
                shown = shownPicture();
                const QRect bars = colourBounds(shown);
                return share(shown, QColor(255, 0, 0)) > 0.005 &&
                       share(shown, QColor(0, 0, 255)) > 0.005 &&
                       (portrait ? bars.height() > bars.width() * 3 / 2
                                 : bars.width() > bars.height());
            },
            timeout);
    }

    void keep(const QImage& shot, const QString& name) {
        const QDir folder(QCoreApplication::applicationDirPath() + "/window-full-screen");
        folder.mkpath(".");
        shot.save(folder.filePath(name + ".png"));
    }

    std::unique_ptr<EditorViewModel> model = test::makeModel();
    MorvaneAppDelegate delegate{model->commands()};
    MainWindow window{*model, {[] {}, [] {}, [] {}}};
};

TEST_F(WindowFullScreenTest, FullScreenShowsThePlainClipAndTheTwoHalvesLayoutAsThePreviewDoes) {
    open();
    model->playback().seek(2);
    ASSERT_TRUE(waitUntil([&] { return !model->playback().isTransportSeeking(); }));

    struct Case {
        const char* name;
        bool stacked;
    };
    for (const Case& c : {Case{"plain", false}, Case{"two-halves", true}}) {
        SCOPED_TRACE(c.name);
        model->storeSelectionValue(
            FeatureTable::entry<VerticalReframe>(),
            c.stacked ? std::optional(VerticalReframe::stacked(0, 6, 640, 360, 720))
                      : std::nullopt);
        // Two halves: the left half's bars above the right half's, in a portrait picture.
        QImage inWindow;
        ASSERT_TRUE(showsBars(inWindow, c.stacked));
        keep(inWindow, QString::fromLatin1(c.name) + "-window");
        const QRect windowBars = colourBounds(inWindow);

        // Paused in full screen.
        model->playback().toggleFullScreenPlayback();
        ASSERT_TRUE(model->playback().isFullScreenPlayback.get());
        ASSERT_TRUE(waitUntil(
            [&] { return window.content().page() == ContentView::Page::fullScreen; }, 10000));
        QImage paused;
        const bool pausedShows = showsBars(paused, c.stacked);
        keep(paused, QString::fromLatin1(c.name) + "-full-screen-paused");
        EXPECT_TRUE(pausedShows);
        const QRect pausedBars = colourBounds(paused);
        EXPECT_NEAR(double(pausedBars.height()) / std::max(pausedBars.width(), 1),
                    double(windowBars.height()) / std::max(windowBars.width(), 1), 0.15);

        // Playing in full screen.
        model->playback().togglePlaybackFromCursor();
        ASSERT_TRUE(waitUntil([&] { return model->currentTime > 2.5; }));
        QImage playing;
        const bool playingShows = showsBars(playing, c.stacked, 5000);
        keep(playing, QString::fromLatin1(c.name) + "-full-screen-playing");
        EXPECT_TRUE(playingShows);
        const QRect playingBars = colourBounds(playing);
        // The picture fills more of the screen than in the window.
        EXPECT_GT(playingBars.height(), windowBars.height());
        EXPECT_NEAR(double(playingBars.height()) / std::max(playingBars.width(), 1),
                    double(windowBars.height()) / std::max(windowBars.width(), 1), 0.15);
        model->playback().pauseTransport();
        ASSERT_TRUE(waitUntil([&] { return !model->playback().isTransportRunning(); }));

        model->playback().endFullScreenPlayback();
        ASSERT_TRUE(
            waitUntil([&] { return window.content().page() == ContentView::Page::editor; }, 10000));
        model->playback().seek(2);
        ASSERT_TRUE(waitUntil([&] { return !model->playback().isTransportSeeking(); }));
    }
}

} // namespace
} // namespace morvane
