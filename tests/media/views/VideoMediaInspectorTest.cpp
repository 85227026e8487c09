/*
 * Drives the inspector page through its own widgets and checks both what it shows and what it
 * writes to the model. A test arranges overlays, refreshes the page, finds widgets by object name
 * and clicks, types or drags on them; the outcome is read back from the stored overlays and the
 * undo count. The page and the model meet at two points: commands go from the widgets to the
 * model, and a refresh brings the model's state back. Checks on redrawn widgets therefore come
 * after a refresh, while checks in the middle of a drag read the model directly.
 */
#include "media/views/VideoMediaInspector.h"

#include "controls/DisclosureGroup.h"
#include "controls/FilledValueControl.h"
#include "controls/FilledValueInputView.h"
#include "controls/PointerEvents.h"
#include "controls/ScrubbableTimeField.h"
#include "controls/SegmentedPicker.h"
#include "controls/VideoOverlayTransformControls.h"
#include "editor/EditorActivity.h"
#include "media/editing/MediaEditingFixture.h"
#include "webcam/WebcamTrack.h"
#include "webcam/editing/WebcamRecordingEditing.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>
#include <stdexcept>

namespace morvane {
namespace {

constexpr double frame = 1.0 / 30; // the minute fixture's frame

// The media page on the minute editor (160 × 90, 60 s, 30 fps) with overlays made of small
// lavfi files; a job flag stands in for a busy editor.
class VideoMediaInspectorTest : public test::MediaEditingFixture {
protected:
    void SetUp() override {
        MediaEditingFixture::SetUp();
        // A fatal failure in the base SetUp leaves just that function, so without this return the
        // page would be built on a model that may not be ready.
        if (HasFatalFailure())
            return;
        // The activity is asked through the lambda, so a test makes the editor busy by setting the
        // flag and refreshing; nothing has to be registered again.
        model.activity().add(EditorActivity::Kind::job, QStringLiteral("testJob"),
                             [this] { return busy; });
        // forEditor hands back a raw pointer and the fixture takes ownership of the page here.
        inspector.reset(VideoMediaInspector::forEditor(model, media()));
        inspector->resize(320, 1600);
        inspector->show();
    }
    // Destroys the page while the model it was built on still exists, before the fixture's
    // destructors run.
    void TearDown() override { inspector.reset(); }

    WebcamRecordingEditing& webcam() {
        return model.componentRegistry().get<WebcamRecordingEditing>();
    }
    void show(Overlays list) {
        arrange(std::move(list));
        inspector->refresh();
    }
    // Sets the selected ID on the editing object instead of clicking a row, so tests that are not
    // about rows reach the editor part directly.
    void select(const VideoMediaOverlay& overlay) {
        media().setSelectedVideoMediaID(overlay.id);
        inspector->refresh();
    }
    // Returns a copy of the overlay as it stands at the time of the call, so ask again after a
    // command instead of keeping the result. An unknown ID fails the test but still yields a
    // default overlay, and the test runs on to its end.
    VideoMediaOverlay stored(const QUuid& id) {
        for (const VideoMediaOverlay& overlay : overlays())
            if (overlay.id == id)
                return overlay;
        ADD_FAILURE() << "no overlay";
        return {};
    }

    // Throws when nothing matches, because a reference cannot be null and ASSERT macros do not
    // work in a function that returns a value. The exception carries the object name into the
    // test's failure message. The lookup matches the class too, so the right name on a widget of
    // another type counts as not found.
    template <class T> T& child(const QString& name) {
        T* found = inspector->findChild<T*>(name);
        if (!found)
            throw std::runtime_error(name.toStdString());
        return *found;
    }
    // Visibility is asked relative to the page: it tells whether the widget, or a parent between
    // it and the page, has been hidden, whatever the state of the page's own window.
    bool shown(const QString& name) { return child<QWidget>(name).isVisibleTo(inspector.get()); }
    // The names of the page's shown top-level parts and of the media part's, top to bottom.
    std::vector<QString> shownParts() {
        std::vector<QString> names;
        // Walks the layout items in index order and descends into nested layouts where they occur,
        // which keeps the names in page order.
        const std::function<void(QLayout&)> collect = [&](QLayout& layout) {
            for (int i = 0; i < layout.count(); ++i) {
                if (QLayout* inner = layout.itemAt(i)->layout())
                    collect(*inner);
                QWidget* widget = layout.itemAt(i)->widget();
                // Spacers and nested layouts carry no widget and are passed over here, as are
                // hidden widgets.
                if (!widget || !widget->isVisibleTo(inspector.get()))
                    continue;
                // The container of the media part is opened up instead of being named, so its
                // parts stand in the same flat list as the header and the webcam section. Hiding
                // the container drops its parts as well, since the visibility check comes first.
                if (widget->objectName() == QStringLiteral("media.controls"))
                    collect(*widget->layout());
                else
                    names.push_back(widget->objectName());
            }
        };
        collect(*inspector->layout());
        return names;
    }
    // The refresh comes last so that the page is drawn from the state that settling leaves behind.
    void settleAndRefresh() {
        settle();
        inspector->refresh();
    }

    bool busy = false;
    std::unique_ptr<VideoMediaInspector> inspector;
};

// ---------------------------------------------------------------------------------------------
// What the page shows

TEST_F(VideoMediaInspectorTest, ThePartsFollowTheSelectionAndTheWebcamRecording) {
    // The piece's group ID is used again below as the ID of the webcam track, which ties the piece
    // to that recording.
    const QUuid group = QUuid::createUuid();
    const VideoMediaOverlay piece = webcamPiece(group, 10, 12);
    const VideoMediaOverlay still = picture(2, 5);
    show({piece, still});
    // The hint has to stay last in this list: the check with a recording compares against the list
    // without its final entry.
    const std::vector<QString> nothingSelected{
        QStringLiteral("media.header"), QStringLiteral("media.webcam"), QStringLiteral("media.add"),
        QStringLiteral("media.rows"), QStringLiteral("media.hint")};
    EXPECT_EQ(shownParts(), nothingSelected);
    EXPECT_EQ(child<QLabel>(QStringLiteral("media.hint")).text(),
              QStringLiteral("Добавьте изображение, PNG с прозрачностью или видео. "
                             "Непересекающиеся интервалы используют общую дорожку."));
    // The list leaves the webcam piece out.
    const QList<QWidget*> rows = inspector->findChildren<QWidget*>(QStringLiteral("media.row"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]->findChild<QPushButton*>(QStringLiteral("media.select"))->text(),
              QStringLiteral("Картинка"));

    // With a recording there is no hint.
    WebcamTrack track;
    track.id = group;
    track.sourcePath = piece.sourcePath;
    model.storeWebcamTrack(track);
    inspector->refresh();
    EXPECT_EQ(shownParts(),
              std::vector<QString>(nothingSelected.begin(), nothingSelected.end() - 1));

    // A selected webcam piece or reveal leaves the header and the webcam section.
    const std::vector<QString> webcamOnly{QStringLiteral("media.header"),
                                          QStringLiteral("media.webcam")};
    select(piece);
    EXPECT_EQ(shownParts(), webcamOnly);
    // The ID belongs to no stored reveal; having a reveal selected is what counts for the parts
    // shown.
    webcam().setSelectedWebcamRevealID(QUuid::createUuid());
    inspector->refresh();
    EXPECT_EQ(shownParts(), webcamOnly);

    // An ordinary overlay: the media part with its editor, and no webcam section.
    select(still);
    EXPECT_EQ(shownParts(),
              (std::vector<QString>{QStringLiteral("media.header"), QStringLiteral("media.add"),
                                    QStringLiteral("media.rows"), QStringLiteral("media.editor")}));
}

TEST_F(VideoMediaInspectorTest, RowsSelectAndRemoveAndTheAddMenuOffersFileAndClipboard) {
    const VideoMediaOverlay first = video(1, 3);
    const VideoMediaOverlay second = picture(4, 6);
    show({first, second});
    QMenu* menu = child<QToolButton>(QStringLiteral("media.add")).menu();
    ASSERT_NE(menu, nullptr);
    QStringList items;
    // The entries are compared by text and order; neither action is triggered here.
    for (QAction* action : menu->actions())
        items << action->text();
    EXPECT_EQ(items,
              (QStringList{QStringLiteral("Открыть файл…"), QStringLiteral("Буфер обмена")}));

    QList<QWidget*> rows = inspector->findChildren<QWidget*>(QStringLiteral("media.row"));
    ASSERT_EQ(rows.size(), 2);
    // The second row stands for the second overlay. Position in the list and order in time agree
    // here, 1–3 s before 4–6 s.
    rows[1]->findChild<QPushButton*>(QStringLiteral("media.select"))->click();
    settleAndRefresh();
    EXPECT_EQ(media().selectedVideoMediaID(), second.id);
    EXPECT_NE(inspector->editor(), nullptr);
    EXPECT_EQ(child<QLineEdit>(QStringLiteral("media.name")).text(), QStringLiteral("Картинка"));

    const std::size_t undos = model.undoCount();
    // This row was fetched before the selection changed and the page was refreshed. The page must
    // keep its row widgets through such a refresh, or the pointer would dangle.
    rows[1]->findChild<QToolButton*>(QStringLiteral("media.remove"))->click();
    settleAndRefresh();
    ASSERT_EQ(overlays().size(), 1u);
    EXPECT_EQ(overlays()[0].id, first.id);
    EXPECT_EQ(model.undoCount(), undos + 1);
    // The removed overlay was the selected one, so the editor goes with it.
    EXPECT_EQ(inspector->editor(), nullptr);
    EXPECT_EQ(inspector->findChildren<QWidget*>(QStringLiteral("media.row")).size(), 1);

    // While the editor is busy the whole media part is locked.
    busy = true;
    inspector->refresh();
    EXPECT_FALSE(child<QToolButton>(QStringLiteral("media.add")).isEnabled());
    EXPECT_FALSE(child<QWidget>(QStringLiteral("media.row")).isEnabled());
    busy = false;
    inspector->refresh();
    EXPECT_TRUE(child<QToolButton>(QStringLiteral("media.add")).isEnabled());

    // A file being read shows "Читаю медиа…" until its overlay is in the list.
    EXPECT_FALSE(shown(QStringLiteral("media.reading")));
    media().inspectVideoMedia(test::MediaFixtures::stillPicture(), 10.0);
    // There is no settling between the call and this refresh. The reading state lasts until the
    // new overlay arrives, so settling first would skip what is checked next.
    inspector->refresh();
    EXPECT_TRUE(shown(QStringLiteral("media.reading")));
    settleAndRefresh();
    EXPECT_FALSE(shown(QStringLiteral("media.reading")));
    EXPECT_EQ(inspector->findChildren<QWidget*>(QStringLiteral("media.row")).size(), 2);
}

TEST_F(VideoMediaInspectorTest, ControlsFollowTheKindAndThePlacement) {
    VideoMediaOverlay clip = video(2, 5);
    VideoMediaOverlay still = picture(6, 8);
    // Muted before it is shown, so that the first look at the clip finds the sound off and the
    // volume locked.
    clip.muted = true;
    show({clip, still});

    select(still);
    EXPECT_FALSE(shown(QStringLiteral("media.sound")));
    EXPECT_FALSE(shown(QStringLiteral("media.volume")));
    select(clip);
    EXPECT_TRUE(shown(QStringLiteral("media.sound")));
    EXPECT_TRUE(shown(QStringLiteral("media.volume")));
    // The sound box is the inverse of the stored field: muted reads as unchecked, and the click
    // below checks the box, stores muted as false and unlocks the volume.
    EXPECT_FALSE(child<QCheckBox>(QStringLiteral("media.sound")).isChecked());
    EXPECT_FALSE(child<QWidget>(QStringLiteral("media.volume")).isEnabled());
    child<QCheckBox>(QStringLiteral("media.sound")).click();
    settleAndRefresh();
    EXPECT_FALSE(stored(clip.id).muted);
    EXPECT_TRUE(child<QWidget>(QStringLiteral("media.volume")).isEnabled());

    // The 16:9 minute allows no block: two segments, in their order.
    SegmentedPicker& picker =
        *child<QWidget>(QStringLiteral("media.mode")).findChild<SegmentedPicker*>();
    // A fatal check, because the segment indices below rest on this order: 0 is the full frame and
    // 1 is the picture in the frame. The other argument is checked on the list alone, since the
    // fixture's picture does not lead the page there.
    ASSERT_EQ(VideoMediaInspector::offeredModes(false),
              (std::vector{VideoMediaMode::fullFrame, VideoMediaMode::pip}));
    EXPECT_EQ(VideoMediaInspector::offeredModes(true),
              (std::vector{VideoMediaMode::fullFrame, VideoMediaMode::pip, VideoMediaMode::block}));
    EXPECT_EQ(picker.segment(0).text(), QStringLiteral("Весь кадр"));
    EXPECT_EQ(picker.segment(1).text(), QStringLiteral("В картинке"));
    EXPECT_EQ(picker.findChildren<QPushButton*>().size(), 2);
    // Index 1 is pip in the list above, which is the mode the fixture's clip starts with.
    EXPECT_EQ(picker.current(), 1);
    EXPECT_TRUE(shown(QStringLiteral("media.size")));
    EXPECT_TRUE(shown(QStringLiteral("media.shadow")));

    // Going to the full frame takes away size and shadow but leaves the corner radius. The picker
    // reference is taken once, so the page has to update its widgets in place.
    picker.segment(0).click();
    settleAndRefresh();
    EXPECT_EQ(stored(clip.id).mode, VideoMediaMode::fullFrame);
    EXPECT_FALSE(shown(QStringLiteral("media.size")));
    EXPECT_FALSE(shown(QStringLiteral("media.shadow")));
    EXPECT_TRUE(shown(QStringLiteral("media.cornerRadius")));
}

TEST_F(VideoMediaInspectorTest, ToggleAndPickerValuesAreStoredAsTheirFields) {
    VideoMediaOverlay clip = video(2, 5);
    clip.shadow = 0.3;
    show({clip});
    select(clip);
    // The box turns a number into on and off. A shadow of 0.3 reads as checked, switching off
    // stores 0, and switching on again stores 0.5, not the earlier 0.3.
    QCheckBox& shadow = child<QCheckBox>(QStringLiteral("media.shadow"));
    EXPECT_TRUE(shadow.isChecked());
    shadow.click();
    settleAndRefresh();
    EXPECT_EQ(stored(clip.id).shadow, 0);
    shadow.click();
    settleAndRefresh();
    EXPECT_EQ(stored(clip.id).shadow, 0.5);

    QComboBox& exit = child<QComboBox>(QStringLiteral("media.exit"));
    EXPECT_EQ(exit.accessibleName(), QStringLiteral("Анимация исчезновения медиа"));
    QStringList items;
    for (int i = 0; i < exit.count(); ++i)
        items << exit.itemText(i);
    EXPECT_EQ(items,
              (QStringList{QStringLiteral("Без анимации"), QStringLiteral("Плавное увеличение"),
                           QStringLiteral("Пружина")}));
    EXPECT_EQ(exit.currentText(), QStringLiteral("Без анимации"));
    // QComboBox sends activated for a user's choice but not for setCurrentIndex, so the test emits
    // the signal itself. Emitting it does not move the current index; the new text checked below
    // can only come from the refresh.
    emit exit.activated(2);
    settleAndRefresh();
    EXPECT_EQ(stored(clip.id).exitAnimation, VideoMediaEntrance::bounce);
    EXPECT_EQ(exit.currentText(), QStringLiteral("Пружина"));
    // The first entry means no animation and empties the optional field instead of storing a value
    // in it.
    emit exit.activated(0);
    settleAndRefresh();
    EXPECT_FALSE(stored(clip.id).exitAnimation.has_value());

    QComboBox& entrance = child<QComboBox>(QStringLiteral("media.entrance"));
    emit entrance.activated(1);
    settleAndRefresh();
    EXPECT_EQ(stored(clip.id).entrance, VideoMediaEntrance::smooth);

    // No gain reads as 100 %; a typed 150 % stores 1.5.
    FilledValueControl& volume = child<FilledValueControl>(QStringLiteral("media.volume"));
    EXPECT_EQ(volume.input().displayedNumber(), QStringLiteral("100 %"));
    FilledValueInputView& input = volume.input();
    // A press and release on the number without a move in between opens the text entry. Return
    // then commits the text, and the typed percentage is divided by 100: 150 becomes a gain of
    // 1.5.
    const QPointF number = input.numberArea().center();
    test::press(input, number);
    test::release(input, number);
    ASSERT_TRUE(input.isTyping());
    input.entry()->setText(QStringLiteral("150"));
    QTest::keyClick(input.entry(), Qt::Key_Return);
    settleAndRefresh();
    EXPECT_EQ(stored(clip.id).audioGain, 1.5);
    // Typing must close the adjustment it opened, or later edits would still count as part of it.
    EXPECT_FALSE(media().isAdjustingVideoMedia);
}

TEST_F(VideoMediaInspectorTest, TimeFieldsTakeTheirBoundsFromTheShownValues) {
    VideoMediaOverlay clip = video(2, 2.5);
    VideoMediaOverlay zoomed = video(2, 6);
    // The clip is built at 2–6 s and then moved, so its length of 4 s stays the same.
    zoomed.start = 20;
    zoomed.end = 24;
    VideoMediaZoom local;
    // Zoom times lie on the same time axis as the overlay's start and end; they are not counted
    // from the overlay's start.
    local.start = 21;
    local.end = 22;
    zoomed.localZoom = local;
    VideoMediaOverlay tiny = picture(0, 0.02);
    show({clip, zoomed, tiny});
    // The expected bounds below are worked out with this frame length, so a different one makes
    // them meaningless and ends the test.
    ASSERT_NEAR(model.frameDuration(), frame, 1e-9);

    select(clip);
    // Reads the parameters afresh on each call, so it stays right after another overlay is
    // selected, and checks along the way that one step of the field is one frame.
    const auto bounds = [&](const char* name) {
        const ScrubbableTimeField::Parameters& p =
            child<ScrubbableTimeField>(QString::fromLatin1(name)).parameters();
        EXPECT_NEAR(p.step, frame, 1e-9) << name;
        return std::pair{p.lower, p.upper};
    };
    // Start and end keep a frame between them. For 2–2.5 s the start may go up to 2.5 − 0.0333 =
    // 2.4667 and the end down to 2 + 0.0333 = 2.0333; the outer bounds are 0 and the length of the
    // video.
    EXPECT_EQ(bounds("media.start").first, 0);
    EXPECT_NEAR(bounds("media.start").second, 2.4667, 1e-4);
    EXPECT_NEAR(bounds("media.end").first, 2.0333, 1e-4);
    EXPECT_EQ(bounds("media.end").second, model.duration());
    EXPECT_FALSE(shown(QStringLiteral("media.zoom")));

    // A zoom 21–22 s on an overlay 20–24 s stays inside the overlay.
    select(zoomed);
    ASSERT_TRUE(shown(QStringLiteral("media.zoom")));
    EXPECT_EQ(bounds("media.zoomStart").first, 20);
    // The same one-frame gap applies inside the zoom: 22 − 0.0333 for its start and 21 + 0.0333
    // for its end. The outer bounds are the overlay's own 20 and 24 s.
    EXPECT_NEAR(bounds("media.zoomStart").second, 21.9667, 1e-4);
    EXPECT_NEAR(bounds("media.zoomEnd").first, 21.0333, 1e-4);
    EXPECT_EQ(bounds("media.zoomEnd").second, 24);
    // No scale was set on the zoom above, so this is what the control shows for a zoom left at its
    // defaults.
    EXPECT_EQ(child<FilledValueControl>(QStringLiteral("media.zoomScale")).value(), 2);

    // A key step on the zoom's start is one adjustment and one undo step.
    std::size_t undos = model.undoCount();
    test::key(child<ScrubbableTimeField>(QStringLiteral("media.zoomStart")).input(), Qt::Key_Right);
    settleAndRefresh();
    EXPECT_NEAR(stored(zoomed.id).localZoom->start, 21 + frame, 1e-9);
    EXPECT_EQ(model.undoCount(), undos + 1);
    EXPECT_FALSE(media().isAdjustingVideoMedia);

    // The overlay's end moves through the range command.
    undos = model.undoCount();
    // One key step to the left takes a frame off the end, from 24 to about 23.9667 s, still well
    // after the zoom.
    test::key(child<ScrubbableTimeField>(QStringLiteral("media.end")).input(), Qt::Key_Left);
    settleAndRefresh();
    EXPECT_NEAR(stored(zoomed.id).end, 24 - frame, 1e-9);
    EXPECT_EQ(model.undoCount(), undos + 1);

    // Removing the zoom takes the whole group away.
    child<QPushButton>(QStringLiteral("media.zoomRemove")).click();
    settleAndRefresh();
    EXPECT_FALSE(stored(zoomed.id).localZoom.has_value());
    EXPECT_FALSE(shown(QStringLiteral("media.zoom")));

    // An overlay shorter than a frame offers a start of 0 only.
    select(tiny);
    // The end less a frame would be 0.02 − 0.0333, below zero. The upper bound is held at 0, so
    // the range never turns upside down.
    EXPECT_EQ(bounds("media.start"), (std::pair{0.0, 0.0}));
}

// ---------------------------------------------------------------------------------------------
// Undo steps

TEST_F(VideoMediaInspectorTest, ADragOfThirtyStepsIsOneUndoStepAndHidingThePageEndsIt) {
    VideoMediaOverlay clip = video(2, 5);
    // Set by hand so that the value after undo can be compared exactly.
    clip.width = 0.3;
    show({clip});
    select(clip);
    FilledValueInputView& input = child<FilledValueControl>(QStringLiteral("media.size")).input();
    const std::size_t undos = model.undoCount();
    // A tenth of the way in from the left, which leaves room for the 60 points of travel to the
    // right.
    const QPointF from(input.width() * 0.1, input.height() / 2.0);
    test::press(input, from);
    for (int step = 1; step <= 30; ++step)
        test::move(input, from + QPointF(step * 2, 0));
    // The adjustment spans the whole drag, which is how thirty writes end up as a single undo
    // step.
    EXPECT_TRUE(media().isAdjustingVideoMedia);
    test::release(input, from + QPointF(60, 0));
    settleAndRefresh();
    const double dragged = stored(clip.id).width;
    EXPECT_GT(dragged, 0.3);
    EXPECT_EQ(model.undoCount(), undos + 1);
    // One undo has to lead back to the width before the press, not to some value from the middle
    // of the drag.
    model.undo();
    settleAndRefresh();
    EXPECT_EQ(stored(clip.id).width, 0.3);

    // The page goes while a drag is open: the adjustment ends with it.
    test::press(input, from);
    test::move(input, from + QPointF(20, 0));
    ASSERT_TRUE(media().isAdjustingVideoMedia);
    // No release is sent. Hiding the page must close the adjustment by itself, because an open one
    // would otherwise outlive the control that began it.
    inspector->hide();
    EXPECT_FALSE(media().isAdjustingVideoMedia);
}

TEST_F(VideoMediaInspectorTest, OnlyAVolumeDragLetsThePlaybackGoOn) {
    VideoMediaOverlay clip = video(2, 5);
    show({clip});
    select(clip);
    PlaybackEditing& playback = model.playback();
    playback.togglePlaybackFromCursor();
    // Playback does not start at once, and a busy model would lock the page, so the drag waits for
    // both conditions.
    ASSERT_TRUE(test::waitUntil([&] { return playback.isTransportRunning() && !model.isBusy(); }));
    // While the volume is dragged the playback goes on and the new gain is stored.
    FilledValueInputView& volume =
        child<FilledValueControl>(QStringLiteral("media.volume")).input();
    const QPointF from(volume.width() * 0.1, volume.height() / 2.0);
    test::press(volume, from);
    test::move(volume, from + QPointF(30, 0));
    EXPECT_TRUE(media().isAdjustingVideoMedia);
    EXPECT_TRUE(playback.isTransportRunning());
    // Read while the button is still down: the gain is written during the drag, not at its end.
    // The clip had no gain of its own, which counts as 1.0.
    EXPECT_GT(stored(clip.id).gain(), 1.0);
    test::release(volume, from + QPointF(30, 0));
    EXPECT_FALSE(media().isAdjustingVideoMedia);

    // Any other drag pauses it at its start. (The page hears that the end's preview work is
    // over before the drag.)
    settle();
    QCoreApplication::processEvents();
    // Toggling works both ways, so it is called here only if the playback has stopped; otherwise
    // it would pause a running one.
    if (!playback.isTransportRunning())
        playback.togglePlaybackFromCursor();
    ASSERT_TRUE(test::waitUntil([&] { return playback.isTransportRunning() && !model.isBusy(); }));
    QCoreApplication::processEvents();
    // A locked control would ignore the press, and the checks after it would fail for a reason
    // that has nothing to do with playback.
    ASSERT_TRUE(child<QWidget>(QStringLiteral("media.controls")).isEnabled());
    FilledValueInputView& rounding =
        child<FilledValueControl>(QStringLiteral("media.cornerRadius")).input();
    // The starting point was measured on the volume control and is used again here, so it relies
    // on the two controls having much the same size.
    test::press(rounding, from);
    test::move(rounding, from + QPointF(30, 0));
    EXPECT_TRUE(media().isAdjustingVideoMedia);
    EXPECT_FALSE(playback.isTransportRunning());
    test::release(rounding, from + QPointF(30, 0));
    EXPECT_GT(stored(clip.id).cornerRadius, 0);
}

TEST_F(VideoMediaInspectorTest, OneNamingIsOneUndoStep) {
    VideoMediaOverlay clip = video(2, 5);
    show({clip});
    select(clip);
    QLineEdit& name = child<QLineEdit>(QStringLiteral("media.name"));
    EXPECT_EQ(name.placeholderText(), QStringLiteral("Название"));
    EXPECT_EQ(name.accessibleName(), QStringLiteral("Название медиа"));
    name.setFocus();
    // With the old name selected, the first character typed replaces it instead of being added to
    // it.
    name.selectAll();
    const std::size_t undos = model.undoCount();
    // The character travels as the event's text with an unknown key code, so Cyrillic letters need
    // no key of their own.
    for (const QChar character : QStringLiteral("Новое видео!"))
        test::key(name, Qt::Key_unknown, Qt::NoModifier, QString(character));
    // Each character is stored as it is typed.
    EXPECT_EQ(stored(clip.id).name, QStringLiteral("Новое видео!"));
    EXPECT_TRUE(media().isAdjustingVideoMedia);
    // Return ends the adjustment that has been open since the typing began, so twelve stored
    // characters make one undo step.
    QTest::keyClick(&name, Qt::Key_Return);
    EXPECT_FALSE(media().isAdjustingVideoMedia);
    settleAndRefresh();
    EXPECT_EQ(model.undoCount(), undos + 1);
    model.undo();
    settleAndRefresh();
    EXPECT_EQ(stored(clip.id).name, QStringLiteral("Вставка"));
    EXPECT_EQ(name.text(), QStringLiteral("Вставка"));
}

TEST_F(VideoMediaInspectorTest, ARotationTypedInTheSectionIsOneStepAndResetRemovesTheTransform) {
    VideoMediaOverlay clip = video(2, 5);
    show({clip});
    select(clip);
    auto& section = child<VideoOverlayTransformControls>(QStringLiteral("media.transform"));
    EXPECT_FALSE(section.disclosure().isExpanded());
    // The section starts closed, so it is opened before the pointer events go to the rotation
    // control inside it.
    section.disclosure().setExpanded(true);
    FilledValueInputView& input = section.rotation().input();
    const QPointF number = input.numberArea().center();
    const std::size_t undos = model.undoCount();
    test::press(input, number);
    test::release(input, number);
    ASSERT_TRUE(input.isTyping());
    input.entry()->setText(QStringLiteral("15"));
    QTest::keyClick(input.entry(), Qt::Key_Return);
    settleAndRefresh();
    ASSERT_TRUE(stored(clip.id).transform.has_value());
    EXPECT_EQ(stored(clip.id).transform->rotationDegrees, 15);
    EXPECT_EQ(model.undoCount(), undos + 1);

    // Reset empties the optional transform instead of storing one with zero values, and is an undo
    // step of its own. The control then shows 0 for the missing transform.
    section.reset().click();
    settleAndRefresh();
    EXPECT_FALSE(stored(clip.id).transform.has_value());
    EXPECT_EQ(model.undoCount(), undos + 2);
    EXPECT_EQ(section.rotation().value(), 0);
}

TEST_F(VideoMediaInspectorTest, AWriteUsesTheStoredOverlayAndDoesNothingOnceItIsGone) {
    VideoMediaOverlay clip = video(2, 5);
    show({clip});
    select(clip);
    // Changed elsewhere after the page was drawn: the toggle keeps that change.
    VideoMediaOverlay elsewhere = clip;
    elsewhere.cornerRadius = 0.25;
    // The model gets the changed overlay without a refresh of the page. If the toggle wrote back
    // the overlay as last drawn, the new corner radius would be lost.
    arrange({elsewhere});
    child<QCheckBox>(QStringLiteral("media.shadow")).click();
    settle();
    EXPECT_EQ(stored(clip.id).cornerRadius, 0.25);
    EXPECT_EQ(stored(clip.id).shadow, 0.5);

    // Gone from the list before the page has heard of it.
    const std::size_t undos = model.undoCount();
    // Replaces the list directly with another overlay, and nothing settles or refreshes before the
    // click. The page still shows the old clip, so its write has to find no match by ID, leave the
    // newcomer's shadow at 0 and add no undo step.
    model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                              CowVector<VideoMediaOverlay>(std::vector{picture(7, 9)}));
    child<QCheckBox>(QStringLiteral("media.shadow")).click();
    EXPECT_EQ(model.undoCount(), undos);
    ASSERT_EQ(overlays().size(), 1u);
    EXPECT_EQ(overlays()[0].shadow, 0);
}

TEST_F(VideoMediaInspectorTest, TheEditButtonOpensAndClosesEditingOnTheVideo) {
    VideoMediaOverlay clip = video(2, 5);
    show({clip});
    select(clip);
    QPushButton& edit = child<QPushButton>(QStringLiteral("media.edit"));
    EXPECT_EQ(edit.text(), QStringLiteral("Изменить на видео"));
    edit.click();
    settleAndRefresh();
    EXPECT_TRUE(media().isEditingVideoMedia);
    // The button's text follows the editing state at a refresh, and the same button widget serves
    // for opening and closing.
    EXPECT_EQ(edit.text(), QStringLiteral("Готово"));
    edit.click();
    settleAndRefresh();
    EXPECT_FALSE(media().isEditingVideoMedia);
    EXPECT_EQ(edit.text(), QStringLiteral("Изменить на видео"));
}

} // namespace
} // namespace morvane
