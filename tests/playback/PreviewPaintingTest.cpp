#include "PlaybackTestModel.h"

#include "blur/editing/VideoBlurEditing.h"
#include "controls/EditorTheme.h"
#include "platform/av/Player.h"
#include "playback/NativePlayerView.h"
#include "playback/PreviewArea.h"
#include "playback/PreviewFrame.h"
#include "support/MediaFixtures.h"

#include <QEvent>
#include <QImage>
#include <QLayout>
#include <QPaintEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace morvane {
namespace {

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
    int paints = 0;
    // The largest area one paint covered, in pixels.
    qint64 largestArea = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            qint64 area = 0;
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region())
                area += qint64(rect.width()) * rect.height();
            largestArea = std::max(largestArea, area);
        }
        return false;
    }
};

// The editor's preview alone in a window, with a 6 s clip with sound opened and settled.
class PreviewPainting : public ::testing::Test {
protected:
    void SetUp() override {
        const QString source = test::MediaFixtures::make(
            "preview-painting.mp4",
            {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=6", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=48000:duration=6", "-c:v", "libx264", "-preset",
             "ultrafast", "-pix_fmt", "yuv420p", "-g", "25", "-c:a", "aac"});
        window.resize(900, 600);
        auto* layout = new QVBoxLayout(&window);
        preview =
            new PreviewArea(model, model.componentRegistry().get<VideoAudioEditing>(), &window);
        layout->addWidget(preview);
        window.show();
        ASSERT_TRUE(test::openAndSettle(model, source));
    }

    EditorViewModel model{test::playbackOptions(std::make_shared<test::SnippetCapture>())};
    QWidget window;
    PreviewArea* preview = nullptr;
};

// While a video plays in the editor's preview, the GUI thread draws each picture once: the
// surface paints once per picture shown (the overlays and the playhead's ticks do not paint it
// again), and it lays the pane's rounded frame over the picture itself, so that the frame's own
// widget, hidden while nothing lies between the two, never repaints.
TEST_F(PreviewPainting, EachPictureIsPaintedOnceWithTheFrameLaidByTheSurface) {
    ASSERT_TRUE(test::settled(model));
    test::runEventsFor(300);
    auto* surface = preview->findChild<NativePlayerView*>();
    auto* frame = preview->findChild<PreviewFrame*>();
    ASSERT_TRUE(surface);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->isHidden());

    PaintCounter surfacePaints(surface);
    PaintCounter framePaints(frame);
    int pictures = 0;
    QObject::connect(&model.player(), &av::Player::frameChanged, &window, [&] { ++pictures; });
    model.playback().togglePlaybackFromCursor();
    ASSERT_TRUE(test::waitUntil([&] { return model.currentTime > 3.0; }));
    model.playback().togglePlaybackFromCursor();
    test::runEventsFor(100);

    EXPECT_GT(pictures, 40);
    // A paint may take two pictures that came within one turn of the event loop.
    EXPECT_LE(surfacePaints.paints, pictures + 2) << pictures;
    EXPECT_EQ(framePaints.paints, 0);
}

// The frame the surface lays is the frame its widget draws, pixel for pixel, over a picture that
// reaches the pane's corners: an overlay shown on the surface puts the widget back above it, and
// hiding the overlay hands the frame to the surface again.
TEST_F(PreviewPainting, TheSurfaceLaysTheSamePixelsAsTheFramesWidget) {
    window.layout()->setContentsMargins(0, 0, 0, 0);
    window.resize(960, 540);
    ASSERT_TRUE(test::settled(model));
    auto* frame = preview->findChild<PreviewFrame*>();
    ASSERT_TRUE(frame);
    ASSERT_EQ(preview->size(), QSize(960, 540));
    // Until the still made at this size comes, one made at the window's first size is shown.
    ASSERT_TRUE(test::waitUntil(
        [&] { return model.player().currentImage().size() == preview->size(); }, 10000))
        << model.player().currentImage().width();
    ASSERT_TRUE(test::settled(model));
    test::runEventsFor(50);
    ASSERT_EQ(preview->playerView()->videoRect(), preview->rect());
    ASSERT_TRUE(frame->isHidden());
    const QImage laid = preview->grab().toImage();

    QWidget* overlay = nullptr;
    preview->addOverlay(PreviewArea::LayerOrder::autoZoom, [&overlay](QWidget* surface) {
        overlay = new QWidget(surface);
        overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
        return PreviewArea::Layer{overlay, {}};
    });
    ASSERT_TRUE(overlay);
    test::runEventsFor(50);
    EXPECT_FALSE(frame->isHidden());
    const QImage stood = preview->grab().toImage();
    // The window's colour in the corner outside the rounding, the picture inside the border.
    EXPECT_EQ(laid.pixel(0, 0), EditorTheme::background().rgb());
    EXPECT_NE(laid.pixel(1, laid.height() / 2), EditorTheme::background().rgb());
    EXPECT_TRUE(laid == stood);

    overlay->hide();
    test::runEventsFor(50);
    EXPECT_TRUE(frame->isHidden());
    EXPECT_TRUE(preview->grab().toImage() == laid);
}

// The preview reads the effect layers again on a change of the document while playing, though it
// keeps them over the playhead's ticks: a blur region switched off and on while the picture plays
// takes its composition off the played item and puts it back, without a pause.
TEST_F(PreviewPainting, AnEffectChangedWhilePlayingReachesThePlayedPictures) {
    VideoBlurEditing& blur = model.componentRegistry().get<VideoBlurEditing>();
    blur.addBlurRegion();
    ASSERT_EQ(blur.selectionBlurRegions().size(), 1u);
    const QUuid region = blur.selectionBlurRegions()[0].id;
    const auto composed = [&] {
        return preview->playerView() && preview->playerView()->hasInstalledComposition();
    };
    ASSERT_TRUE(test::waitUntil(composed));

    model.playback().togglePlaybackFromCursor();
    ASSERT_TRUE(test::waitUntil([&] { return model.player().rate() != 0; }));
    const double start = model.currentTime;
    ASSERT_TRUE(test::waitUntil([&] { return model.currentTime > start + 0.3; }));
    for (const bool enabled : {false, true}) {
        SCOPED_TRACE(enabled ? "switched on" : "switched off");
        blur.setBlurEnabled(region, enabled);
        EXPECT_TRUE(test::waitUntil([&] { return composed() == enabled; }));
        EXPECT_NE(model.player().rate(), 0);
    }
    model.playback().togglePlaybackFromCursor();
}

} // namespace
} // namespace morvane
