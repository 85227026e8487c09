/*
 * Drives the text layer over the preview with pointer events and checks what reaches the model and
 * what the canvas shows. Each test puts texts into the model with arrange, selects one through
 * VideoTextEditing, lets the event loop run with refreshed and then reads the canvas items or the
 * stored texts. Selecting comes before any look at the items, because the layer stays hidden until
 * text editing is on. The fixture shares one model between the layer, the editing component and
 * the assertions, so a pointer gesture can be followed through to the stored value, the fragment
 * and the undo count.
 */
#include "text/views/VideoTextPreviewOverlay.h"

#include "controls/PointerEvents.h"
#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "editor/EditorActivity.h"
#include "editor/FragmentEditorTest.h"
#include "platform/NotificationCenter.h"
#include "reframe/VerticalReframe.h"
#include "support/EventLoop.h"
#include "text/editing/VideoTextEditing.h"
#include "text/render/VideoTextRenderer.h"
#include "text/views/VideoTextCanvasInputView.h"
#include "text/views/VideoTextInteraction.h"

#include <memory>

namespace morvane {
namespace {

VideoTextOverlay textOf(int n, double start, double end, double centerX) {
    VideoTextOverlay text;
    // The number is padded with zeros to twelve decimal digits and becomes the last group, so
    // textOf(1, …) always has the ID ending in 000000000001. Equal numbers give equal IDs, so a
    // test must use a different number for each text it stores together.
    text.id = QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QChar('0')));
    text.start = start;
    text.end = end;
    text.centerX = centerX;
    text.centerY = 0.5;
    text.width = 0.3;
    // 20 pixels on the fixture's 160 × 90 picture.
    text.style.fontSize = 160;
    return text;
}

// The layer over a 320 × 180 preview of the minute editor's 160 × 90 picture (two points a
// pixel), the whole range kept as a fragment whose writes are counted.
class VideoTextPreviewOverlayTest : public test::FragmentEditorTest {
protected:
    void SetUp() override {
        FragmentEditorTest::SetUp();
        // A fatal assertion in the base SetUp only returns from that function. Without this check
        // the layer would be built on a model that was not prepared.
        if (HasFatalFailure())
            return;
        // The activity asks for the flag through the callback, so changing busy tells nobody by
        // itself. A test has to follow it with a Topic::jobs notification, as the busy test does.
        model.activity().add(EditorActivity::Kind::job, QStringLiteral("testJob"),
                             [this] { return busy; });
        layer = std::make_unique<VideoTextPreviewOverlay>(
            model, texts(), model.componentRegistry().get<VerticalReframeEditing>());
        layer->resize(320, 180);
        layer->show();
    }
    // The layer was built on the fixture's model, so it goes first. A test may have dropped it
    // already, and resetting an empty pointer does nothing.
    void TearDown() override { layer.reset(); }

    VideoTextEditing& texts() { return model.componentRegistry().get<VideoTextEditing>(); }
    // Stores the list as the selection's texts, brings the selected segment up to date and lets
    // the layer catch up. The counter is cleared last, so the writes made here are not counted and
    // syncs holds just what the test causes afterwards.
    void arrange(std::vector<VideoTextOverlay> list) {
        model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                                  CowVector<VideoTextOverlay>(std::move(list)));
        model.syncSelectedSegment();
        refreshed();
        syncs = 0;
    }
    // Returns a copy, which later edits or an undo leave as it was. For an unknown ID it records a
    // failure that does not stop the test and hands back a default text, so the caller's own
    // expectations fail as well.
    VideoTextOverlay stored(const QUuid& id) {
        for (const VideoTextOverlay& each : texts().selectionVideoTexts())
            if (each.id == id)
                return each;
        ADD_FAILURE() << "no text";
        return {};
    }
    // The model's change reaches the layer on the next turn of the event loop.
    void refreshed() {
        settle();
        QCoreApplication::processEvents();
        // The second pass gives work queued during the first one a chance to run.
        QCoreApplication::processEvents();
    }
    VideoTextCanvasInputView& canvas() { return layer->canvas(); }

    std::unique_ptr<VideoTextPreviewOverlay> layer;
    bool busy = false;
};

TEST_F(VideoTextPreviewOverlayTest, ActiveTextsBecomeItemsAndADragIsOneUndoStep) {
    // Each text tests one condition: the first is enabled and covers the start, the second covers
    // the same time but is disabled, and the third is enabled but begins only at 10 s.
    const VideoTextOverlay shown = textOf(1, 0, 5, 0.25);
    VideoTextOverlay off = textOf(2, 0, 5, 0.75);
    off.enabled = false;
    const VideoTextOverlay later = textOf(3, 10, 20, 0.75);
    arrange({shown, off, later});
    EXPECT_FALSE(layer->isVisible()) << "text editing is off";

    texts().selectVideoText(shown.id);
    refreshed();
    ASSERT_TRUE(texts().isEditingVideoText);
    EXPECT_TRUE(test::waitUntil([&] { return layer->isVisible(); }));
    const std::vector<VideoTextCanvasItem> items = canvas().items();
    ASSERT_EQ(items.size(), 1u) << "neither the disabled text nor one outside its time";
    EXPECT_EQ(items[0].overlay, shown);
    // Two coordinate systems meet in an item: pixels and frame are in picture pixels, canvas is in
    // points of the layer. Here one pixel is two points, so a text centred at 0.25 lies at x = 40
    // in pixels and x = 80 on the canvas.
    EXPECT_EQ(items[0].pixels, QSizeF(160, 90));
    EXPECT_EQ(items[0].canvas, QRectF(0, 0, 320, 180));
    EXPECT_EQ(items[0].frame, QRectF(VideoTextRenderer::baseFrame(shown, 160, 90, 0)));
    EXPECT_EQ(canvas().selectedTextID(), shown.id);
    EXPECT_TRUE(canvas().offersTransforms());
    EXPECT_EQ(canvas().accessibleName(), QStringLiteral("Текст на видео: Текст"));

    // The body moved by 32 points (a tenth of the width) in three steps: one undo step and one
    // write of the fragment.
    const std::size_t undos = model.undoCount();
    // Beside the centre: the centre itself is the selected text's pivot.
    const QRectF box = items[0].displayFrame();
    const QPointF from = box.center() - QPointF(box.width() / 4, 0);
    ASSERT_EQ(canvas().target(from), (VideoTextCanvasInputView::Target{
                                         VideoTextCanvasInputView::Target::Kind::body, shown.id}));
    // All positions are offsets from the press, not from the previous move. The last one counts:
    // 32 / 320 = 0.1, which takes centerX from 0.25 to 0.35. Adding the steps up would give 62
    // points and a shift of about 0.19.
    test::press(canvas(), from);
    test::move(canvas(), from + QPointF(10, 0));
    test::move(canvas(), from + QPointF(20, 0));
    EXPECT_TRUE(texts().isAdjustingVideoText);
    test::release(canvas(), from + QPointF(32, 0));
    refreshed();
    EXPECT_NEAR(stored(shown.id).centerX, 0.35, 1e-9);
    EXPECT_FALSE(texts().isAdjustingVideoText);
    EXPECT_EQ(model.undoCount(), undos + 1);
    // The counter has run since arrange, so this also shows that neither the selection nor the
    // single moves wrote the fragment.
    EXPECT_EQ(syncs, 1);
    EXPECT_NEAR(model.segments.get()[0].videoTexts[0].centerX, 0.35, 1e-9);
    model.undo();
    refreshed();
    EXPECT_EQ(stored(shown.id), shown);

    // Away from the text the layer lets clicks through.
    EXPECT_TRUE(test::waitUntil([&] { return layer->mask().contains(from.toPoint()); }));
    EXPECT_FALSE(layer->mask().contains(QPoint(250, 150)));

    texts().finishVideoTextEditing();
    EXPECT_TRUE(test::waitUntil([&] { return !layer->isVisible(); }));

    // A layer taken down in the middle of a drag closes its adjustment: still one undo step.
    texts().selectVideoText(shown.id);
    refreshed();
    ASSERT_TRUE(test::waitUntil([&] { return layer->isVisible(); }));
    const std::size_t again = model.undoCount();
    test::press(canvas(), from);
    test::move(canvas(), from + QPointF(0, 20));
    ASSERT_TRUE(texts().isAdjustingVideoText);
    // No release ever reaches the canvas here, so the destruction itself has to end the
    // adjustment. Otherwise the flag would stay set and the move would have no undo step of its
    // own.
    layer.reset();
    EXPECT_FALSE(texts().isAdjustingVideoText);
    EXPECT_EQ(model.undoCount(), again + 1);
    // The unfinished drag is kept, not reverted. The 20 points are about 0.11 of the height, but
    // the test checks the direction alone.
    EXPECT_GT(stored(shown.id).centerY, 0.5);
}

TEST_F(VideoTextPreviewOverlayTest, ATextOutsideItsTimeHasNoOutlineEvenWhenSelected) {
    const VideoTextOverlay now = textOf(1, 0, 5, 0.25);
    const VideoTextOverlay later = textOf(2, 10, 20, 0.75);
    arrange({now, later});
    texts().selectVideoText(now.id);
    refreshed();
    texts().setSelectedVideoTextID(later.id);
    refreshed();
    ASSERT_EQ(texts().selectedVideoTextID(), later.id);
    // Guards the premise: had the selection moved the playhead to 10 s or beyond, the later text
    // would be active and the checks below would prove nothing.
    ASSERT_LT(double(model.currentTime), 10);
    ASSERT_EQ(canvas().items().size(), 1u);
    EXPECT_EQ(canvas().items()[0].overlay.id, now.id);
    // Where the later text would be drawn: nothing to hit, and no handles anywhere.
    const QRect wouldBe = VideoTextRenderer::baseFrame(later, 160, 90, 12);
    // Doubling turns picture pixels into layer points: the centre at about (120, 45) becomes about
    // (240, 90).
    const QPointF centre = QPointF(wouldBe.center()) * 2;
    EXPECT_FALSE(canvas().target(centre));
    EXPECT_FALSE(layer->mask().contains(centre.toPoint()));
}

TEST_F(VideoTextPreviewOverlayTest, WithATwoHalvesPlanTheItemsFollowTheVerticalPicture) {
    const VideoTextOverlay text = textOf(1, 0, 5, 0.5);
    arrange({text});
    model.storeSelectionValue(FeatureTable::entry<VerticalReframe>(),
                              std::optional(VerticalReframe::stacked(0, 60, 160, 90, 1080)));
    texts().selectVideoText(text.id);
    refreshed();
    ASSERT_EQ(canvas().items().size(), 1u);
    const VideoTextCanvasItem item = canvas().items()[0];
    // With the plan stored, the item is measured on the vertical picture and no longer on the 160
    // × 90 source. Its canvas is 180 × 9 / 16 = 101.25 points wide and centred at 160, so it spans
    // x from 109.375 to 210.625.
    EXPECT_EQ(item.pixels, QSizeF(1080, 1920));
    EXPECT_EQ(item.frame, QRectF(VideoTextRenderer::baseFrame(text, 1080, 1920, 0)));
    // The 9:16 picture fitted by height in the middle of the area.
    EXPECT_NEAR(item.canvas.width(), 180.0 * 9 / 16, 1e-9);
    EXPECT_NEAR(item.canvas.height(), 180, 1e-9);
    EXPECT_NEAR(item.canvas.center().x(), 160, 1e-9);
    const QRectF box = item.displayFrame();
    EXPECT_TRUE(item.canvas.contains(box)) << "the outline lies on the vertical picture";
    // The frame is made of whole pixels, each about 101.25 / 1080 = 0.09 points wide, so half a
    // point easily covers the rounding.
    EXPECT_NEAR(box.center().x(), 160, 0.5);
}

TEST_F(VideoTextPreviewOverlayTest, APressEndsTheTypingFirstAndDoesNothingWhileBusy) {
    const VideoTextOverlay a = textOf(1, 0, 5, 0.25);
    const VideoTextOverlay b = textOf(2, 0, 5, 0.75);
    arrange({a, b});
    texts().selectVideoText(a.id);
    refreshed();
    std::vector<std::optional<QUuid>> selectedAtFinish;
    // The slot keeps references to local variables, so the connection must be cut before the test
    // ends. What it records is the selection at the moment of the notification, which is how the
    // order of the two events becomes visible.
    const QMetaObject::Connection listening =
        QObject::connect(&NotificationCenter::defaultCenter(), &NotificationCenter::posted,
                         [&](const QString& name) {
                             if (name == VideoTextInteraction::finishEntryNotification())
                                 selectedAtFinish.push_back(texts().selectedVideoTextID());
                         });
    // The items come in the order of the stored list, so index 1 is the second text. It is not
    // selected, so its centre is part of the body and no pivot is in the way.
    const QPointF onB = canvas().items()[1].displayFrame().center();

    busy = true;
    model.notifyWillChange(Topic::jobs);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(canvas().items().size(), 2u) << "outlines still drawn";
    test::press(canvas(), onB);
    test::move(canvas(), onB + QPointF(20, 0));
    test::release(canvas(), onB + QPointF(20, 0));
    // A whole drag over the other text leaves the selection, the text and the typing alone; no
    // request to finish the entry is posted either.
    EXPECT_EQ(texts().selectedVideoTextID(), a.id);
    EXPECT_TRUE(selectedAtFinish.empty());
    EXPECT_EQ(stored(b.id), b);

    busy = false;
    model.notifyWillChange(Topic::jobs);
    refreshed();
    EXPECT_FALSE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    test::press(canvas(), onB);
    test::release(canvas(), onB);
    refreshed();
    QObject::disconnect(listening);
    // One entry proves that the click asks just once for the entry to end, and its value proves
    // that this happens before the selection moves to the other text.
    EXPECT_EQ(selectedAtFinish, (std::vector<std::optional<QUuid>>{a.id}))
        << "the entry ends while the old text is still selected";
    EXPECT_EQ(texts().selectedVideoTextID(), b.id);
    EXPECT_EQ(stored(b.id), b) << "a click changes nothing";
}

} // namespace
} // namespace morvane
