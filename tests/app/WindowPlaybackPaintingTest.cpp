#include "ShellTestSupport.h"

#include "app/MainWindow.h"
#include "app/MorvaneAppDelegate.h"
#include "insertion/views/EditorInsertionSurface.h"
#include "platform/av/Player.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/views/VerticalPreviewOverlay.h"
#include "subtitles/views/SubtitlePreviewOverlay.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "timeline/views/MainStripLayers.h"
#include "timeline/views/TimelinePanel.h"

#include <QApplication>
#include <QEvent>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace morvane {
namespace {

using test::waitUntil;

// The events of the whole application that show what the GUI thread does while it plays: paints
// per widget, layout requests, and the window's repaint passes (one per backing-store flush).
class WindowEvents : public QObject {
public:
    WindowEvents() { qApp->installEventFilter(this); }
    ~WindowEvents() override { qApp->removeEventFilter(this); }

    bool counting = false;
    std::map<const QObject*, int> paints;
    int layoutRequests = 0;
    std::string laidOut;
    std::map<const QObject*, int> repaintPasses;

    int paintsOf(const QObject* widget) const {
        const auto found = paints.find(widget);
        return found == paints.end() ? 0 : found->second;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!counting)
            return false;
        if (event->type() == QEvent::Paint)
            ++paints[watched];
        else if (event->type() == QEvent::LayoutRequest) {
            ++layoutRequests;
            laidOut += std::string(watched->metaObject()->className()) + " ";
        } else if (event->type() == QEvent::UpdateRequest)
            ++repaintPasses[watched];
        return false;
    }
};

// While a clip plays in the editor's window, the GUI thread draws once per picture: the
// timeline's cursor and time are drawn in the same pass as the picture, nothing is laid out
// again, the timeline panel, its scroll area and what lies behind them, the closed insertion menu
// over the whole window and
// the preview's overlays with nothing to show (no subtitles, no 9:16 plan) are not painted, and
// the main strip repaints at most once per picture.
TEST(WindowPlaybackPainting, PlayingDrawsOncePerPictureAndOnlyWhatChanged) {
    std::unique_ptr<EditorViewModel> model = test::makeModel();
    model->dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
    MorvaneAppDelegate delegate{model->commands()};
    delegate.applicationDidFinishLaunching();
    delegate.attach(model.get(), nullptr);
    MainWindow window{*model, {[] {}, [] {}, [] {}}};
    window.resize(1280, 800);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString video = test::MediaFixtures::make(
        "window-playback-painting.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=8", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000:duration=8", "-c:v", "libx264", "-preset",
         "ultrafast", "-pix_fmt", "yuv420p", "-g", "30", "-c:a", "aac"});
    model->openVideo(video);
    ASSERT_TRUE(waitUntil([&] {
        return !model->loadJob() && !model->isLoadingVideo && !model->isAnalyzingKeyframes &&
               model->mediaInfo->has_value() && !model->playback().isPreparingPreview &&
               model->player().currentItem() && !model->player().currentImage().isNull();
    }));
    test::runEventsFor(500);

    auto* panel = window.findChild<TimelinePanel*>();
    auto* strip = window.findChild<MainStripLayers*>();
    auto* menu = window.findChild<EditorInsertionSurface*>();
    auto* subtitles = window.findChild<SubtitlePreviewOverlay*>();
    auto* vertical = window.findChild<VerticalPreviewOverlay*>();
    ASSERT_TRUE(panel && strip && menu && subtitles && vertical);
    ASSERT_TRUE(panel->isVisible() && strip->isVisible());

    WindowEvents events;
    int pictures = 0;
    QObject::connect(&model->player(), &av::Player::frameChanged, &window, [&] {
        if (events.counting)
            ++pictures;
    });
    model->playback().togglePlaybackFromCursor();
    ASSERT_TRUE(waitUntil([&] { return model->currentTime > 0.5; }));
    events.counting = true;
    ASSERT_TRUE(waitUntil([&] { return model->currentTime > 3.5; }));
    events.counting = false;
    model->playback().togglePlaybackFromCursor();
    test::runEventsFor(100);

    ASSERT_GT(pictures, 45);
    EXPECT_EQ(events.layoutRequests, 0) << events.laidOut;
    // One pass may take two pictures that came within one turn of the event loop, and the
    // time readout may need a pass of its own where a picture is late.
    int passes = 0;
    for (const auto& [receiver, count] : events.repaintPasses)
        passes += count;
    EXPECT_LE(passes, pictures + pictures / 10 + 2) << pictures;
    for (const QWidget* behind = panel->parentWidget(); behind; behind = behind->parentWidget())
        EXPECT_EQ(events.paintsOf(behind), 0) << behind->metaObject()->className();
    // Nor the panel itself and its scroll area: the time and the cursor cover what they repaint.
    QScrollArea& area = panel->scrollArea();
    for (const QWidget* behind : {static_cast<QWidget*>(panel), static_cast<QWidget*>(&area),
                                  area.viewport(), area.widget()})
        EXPECT_EQ(events.paintsOf(behind), 0) << behind->metaObject()->className();
    EXPECT_EQ(events.paintsOf(menu), 0);
    EXPECT_EQ(events.paintsOf(subtitles), 0);
    EXPECT_EQ(events.paintsOf(vertical), 0);
    EXPECT_LE(events.paintsOf(strip), pictures + 2) << pictures;
}

} // namespace
} // namespace morvane
