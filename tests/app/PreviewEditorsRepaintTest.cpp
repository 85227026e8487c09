/*
 * Checks that closing an on-video editor repaints the picture beneath it, by comparing two
 * regions: what the editor's layer covered while open and what the widget below painted after the
 * close. A project holding the effects to edit is written to disk, opened and paused at 1 s, and
 * the real editing layers are stacked over a plain widget that records its paint events. A table
 * then gives the calls that open and close each editor, and one loop runs the same comparison on
 * every row. The layers and the recording widget share one geometry, so their regions can be
 * subtracted without mapping.
 */
#include "ShellTestSupport.h"
#include "WindowJourney.h"

#include "blur/editing/VideoBlurEditing.h"
#include "blur/views/VideoBlurOverlay.h"
#include "document/FeatureTable.h"
#include "document/ProjectFile.h"
#include "dynamic/editing/VideoDynamicEditing.h"
#include "dynamic/views/VideoDynamicPreviewOverlay.h"
#include "media/editing/VideoMediaEditing.h"
#include "media/views/VideoMediaPreviewOverlay.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "support/EventLoop.h"
#include "text/editing/VideoTextEditing.h"
#include "text/views/VideoTextPreviewOverlay.h"
#include "zoom/editing/VideoAutoZoomEditing.h"
#include "zoom/views/VideoAutoZoomOverlay.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace morvane {
namespace {

using test::waitUntil;

// The paused still under the editing layers: opaque, so that a repaint of the picture beneath
// it draws nothing; it keeps every part it painted.
class PausedStill : public QWidget {
public:
    explicit PausedStill(QWidget* parent) : QWidget(parent) {
        // With this attribute Qt doesn't clear the background first, so paintEvent has to fill the
        // whole area it is asked for.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // Grows with each paint event until the test empties it, which it does just before closing an
    // editor.
    QRegion painted;

protected:
    void paintEvent(QPaintEvent* event) override {
        // Records the exact region, not its bounding rectangle. Two small handles in opposite
        // corners add two small squares; the rectangle around both would count picture that was
        // never repainted.
        painted += event->region();
        QPainter(this).fillRect(event->rect(), Qt::darkGray);
    }
};

// The part of the picture an editing layer draws its outlines and handles in: the click targets
// its mask holds while it edits.
QRegion drawnBy(const QWidget& layer) {
    // A layer without a mask gives an empty region here, which the test takes as not drawing yet.
    // The intersection drops mask parts that reach past the layer's edge.
    return layer.mask() & QRegion(layer.rect());
}

// Each on-video editor, opened on the paused preview and closed with its «Готово»: the layer
// goes, and the picture under every outline and handle it drew is painted again at once, not
// at the next frame step.
TEST(PreviewEditorsRepaint, ClosingAnOnVideoEditorRepaintsThePictureUnderItsHandles) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString source = test::journeyVideo("preview-editors-repaint.mp4");
    VideoTextOverlay text;
    text.text = QStringLiteral("Подпись");
    text.start = 0;
    text.end = 6;
    text.centerX = 0.3;
    text.centerY = 0.3;
    VideoBlurRegion blur{.start = 0, .end = 6, .box = {0.55, 0.15, 0.2, 0.25}};
    VideoDynamicOverlay counter;
    counter.kind = VideoDynamicKind::counter;
    counter.start = 0;
    counter.end = 6;
    counter.centerX = 0.7;
    counter.centerY = 0.75;
    VideoAutoZoom zoom;
    zoom.start = 0;
    zoom.end = 6;
    zoom.centerX = 0.4;
    zoom.centerY = 0.6;
    const WebcamTrack camera = test::journeyWebcam(source);
    // Kept in a variable because its id is needed later to open the webcam row, the second overlay
    // in the media list.
    const VideoMediaOverlay piece = camera.overlay(0, 6, 0);
    EffectRecords records;
    records.videoTexts = {text};
    records.blurRegions = {blur};
    records.videoMedia = {test::stillPictureOverlay(0.25, 0.2), piece};
    records.videoDynamics = {counter};
    records.autoZooms = {zoom};
    EditorProject project = test::journeyProject(source, QStringLiteral("Правки"), records);
    project.webcamTrack = camera;
    const QString path = folder.filePath(QStringLiteral("правки.morvane"));
    ProjectFile::write(path, QByteArray::fromStdString(project.fileText()));

    std::unique_ptr<EditorViewModel> model = test::makeModel();
    model->openVideo(path);
    // Includes the transport's seeking state, so the wait after the seek below lasts until the
    // playhead has arrived.
    const auto settled = [&] {
        return !model->loadJob() && !model->isLoadingVideo && !model->isAnalyzingKeyframes &&
               !model->isBusy() && !model->playback().isTransportSeeking();
    };
    // The segment list is indexed next, so loading has to finish first. The seek comes last and
    // puts the playhead at 1 s, inside the 0 to 6 s span of the text, blur, counter and zoom.
    ASSERT_TRUE(waitUntil(settled));
    model->selectSegment(model->segments.get()[0].id);
    ASSERT_TRUE(waitUntil(settled));
    model->playback().seek(1);
    ASSERT_TRUE(waitUntil(settled));

    // The preview's picture with the editors' layers over it, as the window stacks them.
    auto& parts = model->componentRegistry();
    auto& texts = parts.get<VideoTextEditing>();
    auto& blurs = parts.get<VideoBlurEditing>();
    auto& media = parts.get<VideoMediaEditing>();
    auto& dynamics = parts.get<VideoDynamicEditing>();
    auto& zooms = parts.get<VideoAutoZoomEditing>();
    auto& vertical = parts.get<VerticalReframeEditing>();
    // Declared after the model, so it is destroyed first and takes its child layers with it while
    // the model they were given still exists.
    QWidget picture;
    picture.resize(900, 506);
    // Created before the layers: a new child goes on top of its siblings, so the still ends up at
    // the bottom.
    auto* still = new PausedStill(&picture);
    still->setGeometry(picture.rect());
    const std::map<QString, QWidget*> layers{
        {QStringLiteral("blur"), new VideoBlurOverlay(*model, blurs, vertical, &picture)},
        {QStringLiteral("text"), new VideoTextPreviewOverlay(*model, texts, vertical, &picture)},
        {QStringLiteral("media"),
         new VideoMediaPreviewOverlay(*model, media, vertical, zooms, &picture)},
        {QStringLiteral("dynamic"),
         new VideoDynamicPreviewOverlay(*model, dynamics, vertical, &picture)},
        {QStringLiteral("zoom"), new VideoAutoZoomOverlay(*model, zooms, vertical, &picture)},
    };
    for (const auto& [name, layer] : layers)
        layer->setGeometry(picture.rect());
    picture.show();
    // Paint events arrive once the window is exposed; before that the still would record nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&picture));

    // Runs when an editor is opened, not when the table is built, and takes the id of the first
    // effect of the given kind. An empty list makes at(0) throw.
    const auto first = [&](const auto& entry) {
        return model->selectionValue(entry).vector().at(0).id;
    };
    // `name` labels failures and `layer` is the key into the map above. They differ for the
    // picture and the webcam, which are separate overlays edited through the same media layer.
    const struct {
        const char* name;
        const char* layer;
        std::function<void()> open;
        std::function<void()> close;
    } editors[] = {
        {"text", "text",
         [&] { texts.selectVideoText(first(FeatureTable::entry<VideoTextOverlay>())); },
         [&] { texts.finishVideoTextEditing(); }},
        {"blur", "blur",
         [&] { blurs.selectBlurRegion(first(FeatureTable::entry<VideoBlurRegion>())); },
         [&] { blurs.finishBlurEditing(); }},
        {"picture", "media",
         [&] { media.selectVideoMedia(first(FeatureTable::entry<VideoMediaOverlay>())); },
         [&] { media.finishVideoMediaEditing(); }},
        {"webcam", "media", [&] { media.selectVideoMedia(piece.id); },
         [&] { media.finishVideoMediaEditing(); }},
        {"dynamic", "dynamic",
         [&] { dynamics.selectVideoDynamic(first(FeatureTable::entry<VideoDynamicOverlay>())); },
         [&] { dynamics.finishVideoDynamicEditing(); }},
        {"zoom", "zoom",
         [&] {
             // The zoom row needs placing switched on after the selection, while the other rows
             // open by selecting alone. Its close switches placing off again.
             zooms.selectAutoZoom(first(FeatureTable::entry<VideoAutoZoom>()));
             zooms.setPlacingAutoZoom(true);
         },
         [&] { zooms.setPlacingAutoZoom(false); }},
    };
    for (const auto& editor : editors) {
        SCOPED_TRACE(editor.name);
        QWidget* layer = layers.at(QString::fromLatin1(editor.layer));
        editor.open();
        // The region must not be empty before the test goes on: subtracting from an empty region
        // leaves nothing, and the final check would pass without testing anything.
        ASSERT_TRUE(waitUntil([&] { return layer->isVisible() && !drawnBy(*layer).isEmpty(); }));
        test::runEventsFor(200);
        // Taken while the editor is open, since the mask may change once it closes.
        const QRegion drawn = drawnBy(*layer);

        // Emptied after the opening has settled, so that repaints caused by opening the editor
        // don't count towards its closing.
        still->painted = QRegion();
        editor.close();
        ASSERT_TRUE(waitUntil([&] { return layer->isHidden(); }));
        // Qt delivers updates through the event loop, so the repaint needs a moment to arrive.
        // Nothing here plays or seeks meanwhile, so no new frame repaints the picture in its
        // place.
        test::runEventsFor(200);
        // What was drawn but not painted over. For a 10×10 handle of which the left 6 columns were
        // repainted, a strip of 4×10 remains and the message reports that size.
        const QRegion left = drawn - still->painted;
        EXPECT_TRUE(left.isEmpty()) << "left unpainted: " << left.boundingRect().width() << "×"
                                    << left.boundingRect().height();
    }
}

} // namespace
} // namespace morvane
