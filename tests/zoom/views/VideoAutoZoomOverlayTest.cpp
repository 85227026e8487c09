/*
 * Drives the zoom placing layer through a real editor model and real pointer events, and checks
 * what the layer shows and what a click stores. A test changes state through zooms() or the model,
 * calls settle(), and only then reads the overlay, because its visibility, hint and marker follow
 * the model rather than being set by the test. Clicks go the other way, from the layer's input
 * child into the zoom list as fractions of the picture. The last test builds its own model without
 * the fixture to cover an editor that has no source.
 */
#include "zoom/views/VideoAutoZoomOverlay.h"

#include "controls/PointerEvents.h"
#include "zoom/views/AutoZoomViewsFixture.h"
#include "zoom/views/VideoCanvasPointInput.h"

namespace morvane {
namespace {

// The layer as a surface of 640 × 480 points over the 320 × 240 source, so the picture is the
// whole surface.
class AutoZoomOverlay : public test::AutoZoomViewsFixture {
protected:
    void SetUp() override {
        AutoZoomViewsFixture::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so without this
        // check the lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        // The surface is the Qt parent and deletes the overlay, so the raw pointer must not be
        // deleted here. The surface belongs to this derived class and so goes before the base
        // fixture's members.
        overlay = new VideoAutoZoomOverlay(model, zooms(), vertical(), &surface);
        surface.resize(640, 480);
        overlay->resize(640, 480);
        surface.show();
        settle();
    }
    void click(QPointF at) {
        test::press(overlay->input(), at);
        test::release(overlay->input(), at);
        settle();
    }

    QWidget surface;
    VideoAutoZoomOverlay* overlay = nullptr;
};

TEST_F(AutoZoomOverlay, ShownOnlyWhilePlacingAndAClickPlacesAZoomAtThatPoint) {
    EXPECT_FALSE(overlay->isVisible());
    zooms().addAutoZoom(VideoAutoZoomScope::fullFrame);
    settle();
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->canvas(), QRectF(0, 0, 640, 480));
    EXPECT_EQ(overlay->hint(), QStringLiteral("Нажмите на точку приближения"));
    EXPECT_FALSE(overlay->marker());
    EXPECT_EQ(overlay->accessibleName(),
              QStringLiteral("Выбор центра автоматического приближения"));
    EXPECT_EQ(surface.childAt(320, 240), &overlay->input());

    // 160 / 640 and 120 / 480 both give 0.25, the stored centre. One click also ends placing,
    // which hides the layer.
    click({160, 120});
    ASSERT_EQ(list().size(), 1u);
    EXPECT_DOUBLE_EQ(list()[0].centerX, 0.25);
    EXPECT_DOUBLE_EQ(list()[0].centerY, 0.25);
    EXPECT_FALSE(overlay->isVisible());

    // Placing again marks the zoom's centre; audio only hides the layer.
    zooms().setPlacingAutoZoom(true);
    settle();
    ASSERT_TRUE(overlay->marker());
    EXPECT_EQ(*overlay->marker(), QPointF(160, 120));
    model.setSelectionAudioOnly(true);
    settle();
    EXPECT_FALSE(overlay->isVisible());
}

TEST_F(AutoZoomOverlay, WhileBusyClicksPlaceNothing) {
    zooms().addAutoZoom(VideoAutoZoomScope::fullFrame);
    settle();
    // The flag is set before the notification, so that whatever reads it while settling finds the
    // new value.
    busy = true;
    model.notifyWillChange(Topic::jobs);
    settle();
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_FALSE(overlay->input().takesClicks());
    click({320, 240});
    EXPECT_TRUE(list().empty());
    // The refused click does not cancel placing either: the mode stays on, as does the layer.
    EXPECT_TRUE(zooms().isPlacingAutoZoom.get());
}

TEST_F(AutoZoomOverlay, ThePivotMarkerOfAZoomWithoutTiltSitsAtItsViewportsCentre) {
    VideoAutoZoom z = zoom(0, 2);
    z.centerX = 0.2;
    z.centerY = 0.3;
    store({z});
    zooms().selectAutoZoom(z.id);
    zooms().setPlacingAutoZoom(true, true);
    settle();
    ASSERT_TRUE(overlay->marker());
    // The pivot marker ignores the zoom's own centre of 0.2, 0.3 and takes the middle of the
    // surface, 640 / 2 and 480 / 2.
    EXPECT_EQ(*overlay->marker(), QPointF(320, 240));
    EXPECT_EQ(overlay->hint(), QStringLiteral("Нажмите на центр наклона"));
    zooms().setPlacingAutoZoom(true, false);
    settle();
    ASSERT_TRUE(overlay->marker());
    // With the second argument false the marker is the zoom's centre again: 0.2 * 640 = 128 and
    // 0.3 * 480 = 144.
    EXPECT_EQ(*overlay->marker(), QPointF(128, 144));
}

TEST_F(AutoZoomOverlay, APanelZoomWithoutItsPanelHasNoMarkerButTheBlockHint) {
    storeTwoHalves();
    // A fresh UUID matches neither of the stored halves, so the zoom refers to a panel that cannot
    // be found.
    const VideoAutoZoom lost = panelZoom(0, 2, QUuid::createUuid());
    store({lost});
    zooms().selectAutoZoom(lost.id);
    zooms().setPlacingAutoZoom(true);
    settle();
    ASSERT_TRUE(overlay->isVisible());
    EXPECT_FALSE(overlay->marker());
    EXPECT_EQ(overlay->hint(), QStringLiteral("Нажмите внутри нужного блока"));
}

TEST(AutoZoomOverlayWithoutSource, DrawsNothingEvenWhilePlacing) {
    EditorViewModel model{test::editorOptions()};
    VideoAutoZoomEditing& zooms = model.componentRegistry().get<VideoAutoZoomEditing>();
    QWidget surface;
    auto* overlay = new VideoAutoZoomOverlay(
        model, zooms, model.componentRegistry().get<VerticalReframeEditing>(), &surface);
    surface.resize(640, 480);
    overlay->resize(640, 480);
    surface.show();
    zooms.setPlacingAutoZoom(true);
    test::runEventsFor(20);
    EXPECT_FALSE(overlay->canvas());
    EXPECT_FALSE(overlay->marker());
    EXPECT_TRUE(overlay->hint().isEmpty());
    // Either condition alone may hold; what must not happen is an input that takes clicks on a
    // usable picture.
    EXPECT_FALSE(overlay->input().takesClicks() &&
                 VideoCanvasPointInput::usable(overlay->input().canvas()));
    QImage image(640, 480, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it is cleared first; after that a non-zero alpha can
    // only come from render().
    image.fill(Qt::transparent);
    overlay->render(&image);
    bool painted = false;
    for (int y = 0; y < image.height() && !painted; y += 4)
        for (int x = 0; x < image.width() && !painted; x += 4)
            painted = qAlpha(image.pixel(x, y)) != 0;
    EXPECT_FALSE(painted);
}

} // namespace
} // namespace morvane
