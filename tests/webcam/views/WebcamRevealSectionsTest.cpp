/*
 * Drives a real webcam inspector over a real editor model and checks three of its sections: the
 * selected piece, the list of reveals and the selected reveal. The fixture puts a recording and
 * its pieces straight into the model, and the cases then act through child widgets looked up by
 * object name. Results are read back both from the widgets and from the model's pieces, reveals
 * and undo count, so a case covers the way from control to command to redrawn section. Reveal
 * commands may start a preview job that moves the playhead, so a case calls settle() after an
 * action and sets the time again before relying on it.
 */
#include "webcam/views/WebcamInspector.h"

#include "audio/editing/VideoAudioEditing.h"
#include "controls/EditorIconChoice.h"
#include "controls/EditorTheme.h"
#include "controls/FilledValueControl.h"
#include "controls/FilledValueInputView.h"
#include "controls/PointerEvents.h"
#include "controls/ScrubbableTimeField.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "media/SmartPanelEditSession.h"
#include "media/editing/VideoMediaEditing.h"
#include "playback/editing/PlaybackEditing.h"
#include "reframe/views/SmartPanelEditor.h"
#include "reframe/views/SmartPanelResultPreview.h"
#include "support/EventLoop.h"
#include "support/Gallery.h"
#include "support/MediaFixtures.h"
#include "webcam/WebcamTrack.h"
#include "webcam/editing/WebcamRecordingEditing.h"

#include <QLabel>
#include <QLocale>
#include <QPalette>
#include <QPushButton>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>

namespace morvane {
namespace {

using test::waitUntil;

// The envelope starts out equal to the reveal's own interval. The ramps are fixed at 0.45 s and
// 0.4 s, and the cases on the selected reveal's values and on dragging count on those numbers.
WebcamReveal reveal(double start, double end, WebcamPresentation presentation, double coverage) {
    return WebcamReveal{.id = QUuid::createUuid(),
                        .start = start,
                        .end = end,
                        .presentation = presentation,
                        .coverage = coverage,
                        .rampIn = 0.45,
                        .rampOut = 0.4,
                        .envelopeStart = start,
                        .envelopeEnd = end};
}

// The sections of the selected piece and of the reveals on a real editor with the 60 s,
// 160 × 90 fixture open (30 fps, sound to the null output). The camera recording is the fixture
// itself, 60 s long, stored directly as a project read from a file would hold it, with three
// pieces: 0–5 carrying the reveal 2–4 (62.5 % of the frame), 5–10 full frame on its own and
// carrying the full-frame reveal 6–8, and 10–20 without a presentation of its own. Numbers are
// shown in Russian.
class WebcamRevealSectionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The default locale is process-wide and is picked up by QLocale objects made afterwards,
        // so it is set before the inspector is built. The expected texts such as "0,45 с" depend
        // on it.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        // A failed ASSERT leaves SetUp at once and gtest then skips the test body, but TearDown
        // still runs. The inspector is null in that case, which reset() accepts.
        ASSERT_TRUE(test::openAndLoad(model, test::MediaFixtures::minute()));
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
        ASSERT_DOUBLE_EQ(model.duration(), 60);
        // An empty function stands in for preparing the audio preview, so edits made by the cases
        // do not set off that work.
        model.componentRegistry().get<VideoAudioEditing>().prepareVideoAudioPreview = [] {};
        recording = WebcamTrack{.id = QUuid::createUuid(),
                                .sourcePath = test::MediaFixtures::minute(),
                                .sourceDuration = 60,
                                .sourceWidth = 160,
                                .sourceHeight = 90,
                                .sourceIdentity = QStringLiteral("camera"),
                                .shape = WebcamShape::rectangle};
        area = reveal(2, 4, WebcamPresentation::expanded, 0.625);
        whole = reveal(6, 8, WebcamPresentation::fullFrame, 0.8);
        first = piece(0, 5, {area});
        second = piece(5, 10, {whole});
        // Matches the full-frame reveal this piece carries, so inside 6–8 and outside it the size
        // tiles give the same answer.
        second.webcamPresentation = WebcamPresentation::fullFrame;
        third = piece(10, 20);
        // Cleared explicitly, whatever overlay() filled in, because one case needs a piece with no
        // presentation to fall back on.
        third.webcamPresentation = std::nullopt;
        // The raw pointer that comes back is owned by the unique_ptr from here on.
        inspector.reset(WebcamInspector::forEditor(model));
        inspector->resize(320, 2400);
        inspector->show();
        // Comes last because install() refreshes the inspector, which has to exist by then.
        install({first, second, third});
    }
    // The inspector goes first, while the model it was built for is still alive. The locale is
    // then put back so that Russian formatting does not leak into other tests of the same process.
    void TearDown() override {
        inspector.reset();
        QLocale::setDefault(QLocale::c());
    }

    WebcamRecordingEditing& webcam() {
        return model.componentRegistry().get<WebcamRecordingEditing>();
    }
    VideoMediaEditing& media() { return model.componentRegistry().get<VideoMediaEditing>(); }

    // The start is passed twice: as the place on the timeline and as the moment in the recording.
    // A piece at 5–10 therefore plays the recording from second 5. With nothing carried, the
    // reveals stay as overlay() made them and are not replaced by an empty list.
    VideoMediaOverlay piece(double start, double end, std::vector<WebcamReveal> carried = {}) {
        VideoMediaOverlay made = recording.overlay(start, end, start);
        if (!carried.empty())
            made.webcamReveals = std::move(carried);
        return made;
    }
    // Replaces the whole overlay list, so a case that adds one piece passes the earlier ones
    // again. The recording and the pieces are both stored before the sync, which then sees them
    // together, and the refresh comes last to show the result.
    void install(std::vector<VideoMediaOverlay> pieces) {
        model.storeWebcamTrack(recording);
        model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                  CowVector<VideoMediaOverlay>(std::move(pieces)));
        webcam().syncGlobalWebcamPieces();
        inspector->refresh();
    }
    // The preview that reveal commands start is stopped: the cases move the playhead themselves.
    void settle() {
        // The job is cancelled before the wait, otherwise the preview could still move the
        // playhead under the case. Queued events are delivered next, and the refresh then shows
        // the final state. A failed ASSERT here leaves only settle(); the calling test goes on.
        model.jobRegistry().cancel(WebcamRecordingEditing::revealPreviewSlot);
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
        QCoreApplication::processEvents();
        inspector->refresh();
    }
    void selectPiece(const VideoMediaOverlay& chosen) {
        media().setSelectedVideoMediaID(chosen.id);
        inspector->refresh();
    }
    // Sets the selection directly and does not settle, so no preview is started or stopped on this
    // path by the helper itself.
    void selectReveal(const WebcamReveal& chosen) {
        webcam().setSelectedWebcamRevealID(chosen.id);
        inspector->refresh();
    }
    // Gives a copy, so a value read before an edit can be compared with one read after it. An
    // empty result is how the cases see that a reveal has been removed.
    std::optional<WebcamReveal> revealWithID(const QUuid& id) {
        for (const WebcamReveal& each : webcam().webcamReveals())
            if (each.id == id)
                return each;
        return std::nullopt;
    }

    // Throws because a function returning a reference cannot use ASSERT; gtest reports the
    // exception as a failure carrying the missing name. A widget with the right name but another
    // type counts as missing too.
    template <class T> T& child(const QString& name) {
        T* found = inspector->findChild<T*>(name);
        if (!found)
            throw std::runtime_error(name.toStdString());
        return *found;
    }
    // Asks about visibility relative to the inspector, so a control inside a hidden section counts
    // as hidden. The widget must exist even when hidden: a name that is not found throws instead
    // of giving false.
    bool shown(const QString& name) { return child<QWidget>(name).isVisibleTo(inspector.get()); }
    // A tile may carry its title as visible text or only as its accessible name, so either one
    // matches.
    EditorIconChoice& tile(const QString& row, const QString& title) {
        for (EditorIconChoice* each : child<QWidget>(row).findChildren<EditorIconChoice*>())
            if (each->accessibleName() == title || each->text() == title)
                return *each;
        throw std::runtime_error(title.toStdString());
    }
    // The titles of the selected tiles of a row.
    QStringList selectedTiles(const QString& row) {
        QStringList titles;
        for (EditorIconChoice* each : child<QWidget>(row).findChildren<EditorIconChoice*>())
            if (each->isSelected())
                titles << (each->accessibleName().isEmpty() ? each->text()
                                                            : each->accessibleName());
        return titles;
    }
    // The rows of the reveal list, top to bottom.
    std::vector<QPushButton*> rows() {
        std::vector<QPushButton*> found;
        for (QPushButton* row :
             inspector->findChildren<QPushButton*>(QStringLiteral("webcam.reveal")))
            if (row->isVisibleTo(inspector.get()))
                found.push_back(row);
        std::sort(found.begin(), found.end(),
                  [](QPushButton* a, QPushButton* b) { return a->y() < b->y(); });
        return found;
    }
    // The row must contain a label with this name, since the result of the lookup is used
    // directly.
    static QString line(QPushButton& row, const char* name) {
        return row.findChild<QLabel*>(QString::fromLatin1(name))->text();
    }
    // A snapshot taken by value: after an edit it has to be fetched again to see new bounds or a
    // new value.
    ScrubbableTimeField::Parameters field(const QString& name) {
        return child<ScrubbableTimeField>(name).parameters();
    }

    EditorViewModel model{test::editorOptions()};
    WebcamTrack recording;
    // Kept as members for their ids: the pieces stored in the model hold copies, and the cases
    // find those copies through the id.
    WebcamReveal area;
    WebcamReveal whole;
    VideoMediaOverlay first;
    VideoMediaOverlay second;
    VideoMediaOverlay third;
    // Declared after the model, so even without TearDown it would be destroyed before it.
    std::unique_ptr<WebcamInspector> inspector;
};

// ---------------------------------------------------------------------------------------------
// The selected piece

TEST_F(WebcamRevealSectionsTest, ThePieceSectionShowsForAPieceOfTheRecordingOnly) {
    // Nothing has been selected since SetUp, so the section starts out hidden.
    EXPECT_FALSE(shown(QStringLiteral("webcam.piece")));
    selectPiece(first);
    ASSERT_TRUE(shown(QStringLiteral("webcam.piece")));
    EXPECT_EQ(child<QWidget>(QStringLiteral("webcam.pieceSize")).accessibleName(),
              QStringLiteral("Размер выбранной части"));
    EXPECT_EQ(child<QLabel>(QStringLiteral("webcam.pieceNote")).text(),
              QStringLiteral("80 % и весь экран добавляют плавное раскрытие от курсора с "
                             "возвратом в маленькое окно."));
    EXPECT_EQ(child<ScrubbableTimeField>(QStringLiteral("webcam.pieceOffset")).toolTip(),
              QStringLiteral("Уточнить синхронизацию выбранной части без сдвига на таймлайне"));

    // An ordinary overlay selected instead hides it.
    VideoMediaOverlay ordinary = first;
    // Starts as a copy of the first piece, so it needs an id of its own or the selection could not
    // tell the two apart. Clearing the group and the reveals below removes what ties it to the
    // recording, and 30–35 lies clear of the three pieces.
    ordinary.id = QUuid::createUuid();
    ordinary.start = 30;
    ordinary.end = 35;
    ordinary.webcamGroupID = std::nullopt;
    ordinary.webcamReveals = std::nullopt;
    install({first, second, third, ordinary});
    selectPiece(ordinary);
    EXPECT_FALSE(shown(QStringLiteral("webcam.piece")));
}

// The tiles follow the playhead by themselves while a piece is selected: the playhead is moved
// as a playing transport's tick moves it, without a refresh from the test.
TEST_F(WebcamRevealSectionsTest, TheSizeTilesMarkTheRevealAtThePlayheadElseThePiecesOwn) {
    const QString row = QStringLiteral("webcam.pieceSize");
    // The second piece stays selected through the whole table. Time 3 lies in the first piece, so
    // that case shows that the reveal under the playhead wins over the selected piece.
    selectPiece(second);
    settle();
    // Gives refreshes left over from the selection time to run out before the playhead starts to
    // move.
    test::runEventsFor(300);
    const struct {
        double time;
        QString selected;
    } cases[] = {
        // Inside the 62.5 % reveal, whatever the full frame of the selected piece.
        {3, QStringLiteral("80 %")},
        // Outside every reveal: the piece's own full frame.
        {5, QStringLiteral("Весь экран")},
        {7, QStringLiteral("Весь экран")},
        // A reveal's end is not inside it.
        {4, QStringLiteral("Весь экран")},
    };
    // The "80 %" tile stands for the area format as such: at time 3 it is marked although the
    // reveal there covers 62.5 %. At time 4 the interval 2–4 has just ended and 6–8 has not begun,
    // so the piece's own full frame decides.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        model.storeCurrentTime(c.time);
        EXPECT_TRUE(waitUntil([&] { return selectedTiles(row) == QStringList{c.selected}; }, 5000))
            << selectedTiles(row).join(u',').toStdString();
    }
    // A piece without a presentation of its own, away from the reveals.
    model.storeCurrentTime(15);
    selectPiece(third);
    EXPECT_EQ(selectedTiles(row), QStringList{QStringLiteral("В окне")});
}

TEST_F(WebcamRevealSectionsTest, TheSizeTilesMakeChangeAndRemoveTheRevealAtThePlayhead) {
    selectPiece(third);
    // Time 12 lies in the third piece, which has no reveal, so the tile has to make one. The time
    // is stored after the selection's own refresh, hence the extra refresh below.
    model.storeCurrentTime(12);
    inspector->refresh();
    const std::size_t steps = model.undoCount();
    tile(QStringLiteral("webcam.pieceSize"), QStringLiteral("80 %")).click();
    settle();
    // Two reveals come from the fixture and the third is new. It is the latest in time, which puts
    // it at index 2 of both the list and the rows.
    ASSERT_EQ(webcam().webcamReveals().size(), 3u);
    EXPECT_EQ(model.undoCount(), steps + 1);
    ASSERT_EQ(rows().size(), 3u);
    EXPECT_EQ(line(*rows()[2], "title"), QStringLiteral("Область · 80 %"));
    // The preview has selected the new reveal and moved the playhead to just before it.
    EXPECT_EQ(webcam().selectedWebcamRevealID(), webcam().webcamReveals()[2].id);
    // Puts the playhead back inside the new reveal and selects the piece again, because the tiles
    // describe the reveal at the playhead.
    model.storeCurrentTime(12);
    selectPiece(third);
    EXPECT_EQ(selectedTiles(QStringLiteral("webcam.pieceSize")),
              QStringList{QStringLiteral("80 %")});

    model.storeCurrentTime(12);
    selectPiece(third);
    tile(QStringLiteral("webcam.pieceSize"), QStringLiteral("Весь экран")).click();
    settle();
    // Still three rows: with a reveal already under the playhead the tile changes its format and
    // does not add another.
    ASSERT_EQ(rows().size(), 3u);
    EXPECT_EQ(line(*rows()[2], "title"), QStringLiteral("Весь экран"));

    model.storeCurrentTime(12);
    selectPiece(third);
    tile(QStringLiteral("webcam.pieceSize"), QStringLiteral("В окне")).click();
    settle();
    // The small-window tile takes the reveal away altogether, which leaves the fixture's two.
    EXPECT_EQ(webcam().webcamReveals().size(), 2u);
    EXPECT_EQ(rows().size(), 2u);
}

TEST_F(WebcamRevealSectionsTest, TheMomentInTheRecordingMovesOnlyWhatThePiecePlays) {
    selectPiece(second);
    ScrubbableTimeField::Parameters offset = field(QStringLiteral("webcam.pieceOffset"));
    EXPECT_DOUBLE_EQ(offset.value, 5);
    EXPECT_DOUBLE_EQ(offset.lower, 0);
    // The latest start at which the piece still fits into the recording: 60 s of recording minus 5
    // s of piece gives 55.
    EXPECT_DOUBLE_EQ(offset.upper, 55);
    EXPECT_DOUBLE_EQ(offset.step, model.frameDuration());

    const std::size_t steps = model.undoCount();
    // Enters the value as text, which goes through the field's parsing. The playing moment moves
    // from 5 to 4.5 while the piece stays at 5–10 on the timeline.
    child<ScrubbableTimeField>(QStringLiteral("webcam.pieceOffset"))
        .accessibilitySetText(QStringLiteral("00:00:04.500"));
    settle();
    const std::vector<VideoMediaOverlay> pieces = webcam().webcamPieces();
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_DOUBLE_EQ(pieces[1].sourceOffset, 4.5);
    EXPECT_DOUBLE_EQ(pieces[1].start, 5);
    EXPECT_DOUBLE_EQ(pieces[1].end, 10);
    EXPECT_EQ(model.undoCount(), steps + 1);
    EXPECT_DOUBLE_EQ(field(QStringLiteral("webcam.pieceOffset")).value, 4.5);
}

// A piece as long as the recording, or longer, can play it only from its start.
TEST_F(WebcamRevealSectionsTest, APieceAsLongAsTheRecordingOffersOnlyTheStart) {
    // At 60 s the room left is 60 − 60 = 0. At 45 s it would be 45 − 60 = −15, and the upper bound
    // has to stop at 0 so that it does not fall below the lower one.
    for (const double length : {60.0, 45.0}) {
        SCOPED_TRACE(length);
        // Changed before overlay() and install(), so both the piece and the stored recording carry
        // the new length.
        recording.sourceDuration = length;
        VideoMediaOverlay longPiece = recording.overlay(0, 60, 0);
        install({longPiece});
        selectPiece(longPiece);
        const ScrubbableTimeField::Parameters offset = field(QStringLiteral("webcam.pieceOffset"));
        EXPECT_DOUBLE_EQ(offset.lower, 0);
        EXPECT_DOUBLE_EQ(offset.upper, 0);
        EXPECT_DOUBLE_EQ(offset.value, 0);
    }
}

TEST_F(WebcamRevealSectionsTest, CropOpensTheEditorOnThePieceAndRemoveTakesItOut) {
    selectPiece(second);
    model.storeCurrentTime(6);
    child<QPushButton>(QStringLiteral("webcam.pieceCrop")).click();
    // The session does not have to be there when click() returns, so the case waits for it with a
    // longer limit than usual.
    ASSERT_TRUE(waitUntil([&] { return media().videoMediaCropSession->has_value(); }, 10000));
    const SmartPanelEditSession session = media().videoMediaCropSession->value();
    EXPECT_EQ(session.panelID(), second.id);
    // The sheet names the piece, shows the playhead's time and the result in the shape of the
    // 16:9 frame.
    EXPECT_DOUBLE_EQ(session.time, 6);
    EXPECT_DOUBLE_EQ(session.resultAspect, 16.0 / 9.0);
    {
        // The sheet works on a local copy of the session and lives in its own block, so it is gone
        // before the crop is dismissed below.
        SmartPanelEditor sheet(session, false, {}, {});
        sheet.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Кадрирование части камеры"));
        EXPECT_EQ(sheet.timeLabel().text(), QStringLiteral("00:00:06.000"));
        const QSize pane = sheet.resultPreview()->size();
        // Pane sizes are whole pixels, so the ratio can miss 16:9 slightly; the tolerance covers
        // that rounding.
        EXPECT_NEAR(double(pane.width()) / pane.height(), 16.0 / 9.0, 0.02);
        // The whole frame of the piece fills the pane.
        const QRectF block = sheet.resultPreview()->blockRect();
        EXPECT_NEAR(block.width(), pane.width(), 2);
        EXPECT_NEAR(block.height(), pane.height(), 2);
        test::saveToGallery(sheet, QStringLiteral("webcam-piece-crop-sheet"));
    }
    media().dismissVideoMediaCrop();
    settle();

    // Counted after the crop has been dismissed and settled, so the difference below belongs to
    // the removal alone.
    const std::size_t steps = model.undoCount();
    child<QPushButton>(QStringLiteral("webcam.pieceRemove")).click();
    settle();
    const std::vector<VideoMediaOverlay> pieces = webcam().webcamPieces();
    ASSERT_EQ(pieces.size(), 2u);
    // The ids show that the neighbours survived in their order. With the selected piece gone, its
    // section has to hide as well.
    EXPECT_EQ(pieces[0].id, first.id);
    EXPECT_EQ(pieces[1].id, third.id);
    EXPECT_EQ(model.undoCount(), steps + 1);
    EXPECT_FALSE(shown(QStringLiteral("webcam.piece")));
}

// ---------------------------------------------------------------------------------------------
// The reveal list

TEST_F(WebcamRevealSectionsTest, RowsNameEachRevealWithItsTimesAndAClickSelectsIt) {
    ASSERT_TRUE(shown(QStringLiteral("webcam.reveals")));
    EXPECT_FALSE(shown(QStringLiteral("webcam.selectedReveal")));
    std::vector<QPushButton*> listed = rows();
    ASSERT_EQ(listed.size(), 2u);
    // 62.5 rounds away from zero.
    EXPECT_EQ(line(*listed[0], "title"), QStringLiteral("Область · 63 %"));
    EXPECT_EQ(line(*listed[0], "times"), QStringLiteral("00:00:02.000 — 00:00:04.000"));
    EXPECT_EQ(line(*listed[1], "title"), QStringLiteral("Весь экран"));
    EXPECT_EQ(line(*listed[1], "times"), QStringLiteral("00:00:06.000 — 00:00:08.000"));
    // QFontInfo describes the font actually in use, while QFont would only repeat what was asked
    // for.
    EXPECT_TRUE(
        QFontInfo(listed[0]->findChild<QLabel*>(QStringLiteral("times"))->font()).fixedPitch());
    // Both lines lie whole inside their row.
    for (QPushButton* row : listed)
        for (const char* name : {"title", "times"}) {
            const QLabel* label = row->findChild<QLabel*>(QString::fromLatin1(name));
            EXPECT_TRUE(row->rect().contains(label->geometry())) << name;
            // A label lower than its size hint would cut its text even while its frame still lies
            // inside the row.
            EXPECT_GE(label->height(), label->sizeHint().height()) << name;
        }

    listed[1]->click();
    settle();
    EXPECT_EQ(webcam().selectedWebcamRevealID(), whole.id);
    ASSERT_TRUE(shown(QStringLiteral("webcam.selectedReveal")));
    // The rows are the same widgets: only the selection changed.
    EXPECT_EQ(rows(), listed);

    // Without reveals the list goes.
    install({piece(0, 5), piece(5, 10), piece(10, 20)});
    EXPECT_FALSE(shown(QStringLiteral("webcam.reveals")));
}

TEST_F(WebcamRevealSectionsTest, TheSelectedRowIsDrawnAtEighteenPercentAccentTheOthersAtFour) {
    // The block on an opaque black window, as the sidebar holds it.
    QWidget host;
    host.setAutoFillBackground(true);
    QPalette black = host.palette();
    black.setColor(QPalette::Window, Qt::black);
    host.setPalette(black);
    // setParent() hides the widget, which is why show() is called on the inspector again further
    // down.
    inspector->setParent(&host);
    // The host deletes its remaining children when it is destroyed. The guard is declared after
    // the host and so runs before that, handing the inspector back to its unique_ptr; without it
    // the widget would be deleted twice.
    const auto giveBack = qScopeGuard([&] { inspector->setParent(nullptr); });
    inspector->move(0, 0);
    host.resize(inspector->QWidget::size());
    host.show();
    inspector->show();
    selectReveal(whole);
    settle();
    test::runEventsFor(100);
    const QImage picture = host.grab().toImage();
    const std::vector<QPushButton*> listed = rows();
    ASSERT_EQ(listed.size(), 2u);
    // A point inside each row clear of its text and its rounded corners, and the block's own
    // background just left of it.
    const auto at = [&](QPushButton& row, int x) {
        const QPoint point = row.mapTo(&host, QPoint(x, row.height() / 2));
        return picture.pixelColor(point * picture.devicePixelRatio());
    };
    // Ordinary blending of the accent over the background, with the accent's own alpha multiplied
    // by the row's opacity. For an opaque accent over black, a full channel comes out at 0.18 ×
    // 255 ≈ 46 in the selected row and 0.04 × 255 ≈ 10 in the other.
    const auto expected = [](const QColor& under, double opacity) {
        const QColor accent = EditorTheme::accent();
        const double alpha = accent.alphaF() * opacity;
        return QColor::fromRgbF(under.redF() * (1 - alpha) + accent.redF() * alpha,
                                under.greenF() * (1 - alpha) + accent.greenF() * alpha,
                                under.blueF() * (1 - alpha) + accent.blueF() * alpha);
    };
    // Two levels per channel leave room for the rounding of blended colours, far less than the gap
    // between the two opacities.
    const auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    };
    const struct {
        QPushButton* row;
        double opacity;
    } cases[] = {{listed[0], 0.04}, {listed[1], 0.18}};
    // The background is sampled beside each row and not assumed to be black, since the inspector
    // may paint something of its own below the rows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opacity);
        const QColor under = at(*c.row, -3);
        const QColor inside = at(*c.row, 3);
        EXPECT_TRUE(near(inside, expected(under, c.opacity)))
            << inside.name().toStdString() << " over " << under.name().toStdString()
            << ", expected " << expected(under, c.opacity).name().toStdString();
    }
}

// ---------------------------------------------------------------------------------------------
// The selected reveal

TEST_F(WebcamRevealSectionsTest, TheSelectedRevealShowsItsValuesAndBounds) {
    selectReveal(area);
    ASSERT_TRUE(shown(QStringLiteral("webcam.selectedReveal")));
    EXPECT_EQ(child<QWidget>(QStringLiteral("webcam.revealFormat")).accessibleName(),
              QStringLiteral("Формат раскрытия"));
    EXPECT_EQ(selectedTiles(QStringLiteral("webcam.revealFormat")),
              QStringList{QStringLiteral("Область")});
    const double frame = model.frameDuration();
    const ScrubbableTimeField::Parameters start = field(QStringLiteral("webcam.revealStart"));
    EXPECT_DOUBLE_EQ(start.value, 2);
    EXPECT_DOUBLE_EQ(start.lower, 0);
    // The two edges keep at least one frame between them. At 30 fps the start can reach about
    // 3.967 and the end can come down to about 2.033.
    EXPECT_DOUBLE_EQ(start.upper, 4 - frame);
    const ScrubbableTimeField::Parameters end = field(QStringLiteral("webcam.revealEnd"));
    EXPECT_DOUBLE_EQ(end.value, 4);
    EXPECT_DOUBLE_EQ(end.lower, 2 + frame);
    // The field's range runs to the end of the timeline and does not stop at the next reveal at 6.
    // Overlaps are left to the command, as a later case checks.
    EXPECT_DOUBLE_EQ(end.upper, 60);

    const struct {
        const char* name;
        double value;
        QString shown;
    } controls[] = {
        {"webcam.revealCoverage", 0.625, QStringLiteral("63 %")},
        {"webcam.revealRampIn", 0.45, QStringLiteral("0,45 с")},
        {"webcam.revealRampOut", 0.4, QStringLiteral("0,40 с")},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        auto& control = child<FilledValueControl>(QString::fromLatin1(c.name));
        EXPECT_TRUE(control.isVisibleTo(inspector.get()));
        // The control keeps the exact 0.625 and only the displayed number is rounded, so showing a
        // reveal does not alter it.
        EXPECT_DOUBLE_EQ(control.value(), c.value);
        EXPECT_EQ(control.input().displayedNumber(), c.shown);
    }
    EXPECT_EQ(child<QLabel>(QStringLiteral("webcam.revealNote")).text(),
              QStringLiteral("Время раскрытия и сворачивания входит в выбранный интервал."));
}

TEST_F(WebcamRevealSectionsTest, AFullFrameRevealHasNoSizeUntilSwitchedToAnArea) {
    selectReveal(whole);
    EXPECT_EQ(selectedTiles(QStringLiteral("webcam.revealFormat")),
              QStringList{QStringLiteral("Весь экран")});
    // The reveal does hold a coverage of 0.8 from the fixture, but the control is hidden while the
    // format is full frame. Switching to an area below brings that stored value back into view.
    EXPECT_FALSE(shown(QStringLiteral("webcam.revealCoverage")));

    const std::size_t steps = model.undoCount();
    tile(QStringLiteral("webcam.revealFormat"), QStringLiteral("Область")).click();
    settle();
    EXPECT_EQ(model.undoCount(), steps + 1);
    const std::optional<WebcamReveal> switched = revealWithID(whole.id);
    ASSERT_TRUE(switched);
    EXPECT_EQ(switched->presentation, WebcamPresentation::expanded);
    // Only the format changed.
    EXPECT_DOUBLE_EQ(switched->start, 6);
    EXPECT_DOUBLE_EQ(switched->end, 8);
    ASSERT_TRUE(shown(QStringLiteral("webcam.revealCoverage")));
    EXPECT_DOUBLE_EQ(child<FilledValueControl>(QStringLiteral("webcam.revealCoverage")).value(),
                     0.8);
    EXPECT_EQ(line(*rows()[1], "title"), QStringLiteral("Область · 80 %"));
}

// A reveal that starts less than a frame before the timeline's end can only end there.
TEST_F(WebcamRevealSectionsTest, ARevealAtTheTimelinesEndOffersItsEndOnly) {
    // One frame after 59.99 would be about 60.023, past the timeline's end, so the lower bound is
    // held at 60 and meets the upper one.
    const WebcamReveal last = reveal(59.99, 60, WebcamPresentation::expanded, 0.7);
    install({first, second, third, piece(50, 60, {last})});
    selectReveal(last);
    const ScrubbableTimeField::Parameters end = field(QStringLiteral("webcam.revealEnd"));
    EXPECT_DOUBLE_EQ(end.lower, 60);
    EXPECT_DOUBLE_EQ(end.upper, 60);
    EXPECT_DOUBLE_EQ(end.value, 60);
}

// Each drag is one undo step: the filled control lets playback go on, the time field pauses it.
// The control under the pointer stays the same widget through the drag, and so does the row.
TEST_F(WebcamRevealSectionsTest, DragsAreOneStepEachAndKeepTheirControls) {
    PlaybackEditing& playback = model.playback();
    const struct {
        const char* name;
        bool pauses;
        // How far to drag, in points, for the input's width.
        std::function<double(FilledValueInputView&)> by;
        std::function<double(const WebcamReveal&)> read;
        double expected;
        double tolerance;
    } cases[] = {
        {"webcam.revealRampIn", false,
         [](FilledValueInputView& input) { return (1.2 - 0.45) / ((3 - 0.05) / input.width()); },
         [](const WebcamReveal& r) { return r.rampIn; }, 1.2, 0.011},
        // One frame a point.
        {"webcam.revealStart", true, [](FilledValueInputView&) { return 15.0; },
         [](const WebcamReveal& r) { return r.start; }, 2.5, 1e-6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        selectReveal(area);
        settle();
        QWidget* control = &child<QWidget>(QString::fromLatin1(c.name));
        FilledValueInputView* input = nullptr;
        // The table names just two kinds of control, so whatever is not a FilledValueControl is a
        // ScrubbableTimeField and the static_cast holds.
        if (auto* filled = qobject_cast<FilledValueControl*>(control))
            input = &filled->input();
        else
            input = &static_cast<ScrubbableTimeField*>(control)->input();
        // The dragged reveal starts earliest, so its row is the top one before and after the drag.
        QPushButton* row = rows().front();
        // Playback may still be running from the case before, and toggling it then would stop it.
        if (!playback.isTransportRunning())
            playback.togglePlaybackFromCursor();
        ASSERT_TRUE(waitUntil([&] { return playback.isTransportRunning() && !model.isBusy(); }));
        QCoreApplication::processEvents();
        // Taken once playback is running and the model is idle, so the later difference counts the
        // drag alone.
        const std::size_t steps = model.undoCount();
        const WebcamReveal before = *revealWithID(area.id);

        const QPointF from(input->width() * 0.3, input->height() / 2.0);
        // Worked out before the press, so every part of the drag uses the same total distance.
        const double by = c.by(*input);
        test::press(*input, from);
        for (int part = 1; part <= 4; ++part) {
            test::move(*input, from + QPointF(by * part / 4, 0));
            // The refreshes a playing transport and the stores bring come in between.
            test::runEventsFor(40);
            EXPECT_EQ(&child<QWidget>(QString::fromLatin1(c.name)), control);
        }
        // The flag marks the gesture as open. It has to hold until the release, which closes it
        // and leaves a single undo step for all four moves.
        EXPECT_TRUE(media().isAdjustingVideoMedia);
        EXPECT_EQ(playback.isTransportRunning(), !c.pauses);
        test::release(*input, from + QPointF(by, 0));
        EXPECT_FALSE(media().isAdjustingVideoMedia);
        settle();
        test::runEventsFor(40);

        const std::optional<WebcamReveal> after = revealWithID(area.id);
        ASSERT_TRUE(after);
        EXPECT_NEAR(c.read(*after), c.expected, c.tolerance);
        EXPECT_EQ(model.undoCount(), steps + 1);
        EXPECT_EQ(&child<QWidget>(QString::fromLatin1(c.name)), control);
        EXPECT_EQ(rows().front(), row);
        // Brings back the whole reveal, which is compared field by field, and also gives the next
        // case the fixture's values to start from.
        model.undo();
        settle();
        EXPECT_EQ(revealWithID(area.id), before);
        EXPECT_TRUE(model.checkInvariants().isEmpty())
            << model.checkInvariants().join(u'\n').toStdString();
    }
    // Leaves the transport stopped, whichever case came last.
    if (playback.isTransportRunning())
        playback.togglePlaybackFromCursor();
}

TEST_F(WebcamRevealSectionsTest, EachControlChangesItsOwnValueOnly) {
    const struct {
        const char* name;
        double value;
        std::function<double(const WebcamReveal&)> read;
    } cases[] = {
        {"webcam.revealEnd", 4.5, [](const WebcamReveal& r) { return r.end; }},
        {"webcam.revealCoverage", 0.5, [](const WebcamReveal& r) { return r.coverage; }},
        {"webcam.revealRampOut", 0.7, [](const WebcamReveal& r) { return r.rampOut; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        selectReveal(area);
        const WebcamReveal before = *revealWithID(area.id);
        QWidget& control = child<QWidget>(QString::fromLatin1(c.name));
        // The callbacks are called directly, without pointer or keyboard input, so this checks
        // what each control is wired to. The end at 4.5 stays clear of the next reveal at 6 and is
        // accepted.
        if (auto* filled = qobject_cast<FilledValueControl*>(&control))
            filled->onChange(c.value);
        else
            static_cast<ScrubbableTimeField&>(control).onCommit(c.value);
        settle();
        WebcamReveal after = *revealWithID(area.id);
        // Shows that the change arrived at all; the comparison of the whole reveal further down
        // shows that nothing else moved with it.
        EXPECT_NEAR(c.read(after), c.value, 1e-9);
        // Everything else as it was (a moved edge lets the envelope go).
        WebcamReveal expected = before;
        if (c.read(before) != c.value) {
            after.envelopeStart = before.envelopeStart;
            after.envelopeEnd = before.envelopeEnd;
        }
        if (QString::fromLatin1(c.name) == QStringLiteral("webcam.revealEnd"))
            expected.end = c.value;
        else if (QString::fromLatin1(c.name) == QStringLiteral("webcam.revealCoverage"))
            expected.coverage = c.value;
        else
            expected.rampOut = c.value;
        EXPECT_EQ(after, expected);
        // Each case has to begin from the fixture's reveal, as the expected value is built from
        // it.
        model.undo();
        settle();
    }
}

// An overlapping end is refused by the command, which says so under the counts.
TEST_F(WebcamRevealSectionsTest, ARefusedChangeIsNotedUnderTheCounts) {
    selectReveal(area);
    // Second 7 lies inside the full-frame reveal 6–8 but within the field's own range, so it gets
    // through to the command. The reveal keeps its end at 4, and the field must show 4 again and
    // not the refused 7.
    child<ScrubbableTimeField>(QStringLiteral("webcam.revealEnd")).onCommit(7);
    settle();
    EXPECT_DOUBLE_EQ(revealWithID(area.id)->end, 4);
    ASSERT_TRUE(shown(QStringLiteral("webcam.notice")));
    EXPECT_EQ(child<QLabel>(QStringLiteral("webcam.notice")).text(),
              QStringLiteral("Раскрытия не должны пересекаться или выходить за таймлайн."));
    EXPECT_DOUBLE_EQ(field(QStringLiteral("webcam.revealEnd")).value, 4);
}

TEST_F(WebcamRevealSectionsTest, PreviewStartsAJobForTheRevealAndRemoveTakesItOut) {
    selectReveal(whole);
    const QUuid previous = webcam().webcamRevealPreviewID();
    child<QPushButton>(QStringLiteral("webcam.revealPreview")).click();
    // Checked right after the click, without settling first, because settle() cancels this very
    // job.
    EXPECT_NE(webcam().webcamRevealPreviewID(), previous);
    EXPECT_TRUE(model.jobRegistry().isRunning(WebcamRecordingEditing::revealPreviewSlot));
    EXPECT_EQ(webcam().selectedWebcamRevealID(), whole.id);
    settle();

    const std::size_t steps = model.undoCount();
    child<QPushButton>(QStringLiteral("webcam.revealRemove")).click();
    settle();
    EXPECT_EQ(model.undoCount(), steps + 1);
    EXPECT_FALSE(revealWithID(whole.id));
    EXPECT_FALSE(shown(QStringLiteral("webcam.selectedReveal")));
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(line(*rows()[0], "title"), QStringLiteral("Область · 63 %"));
    // One undo brings the removed reveal back into the list, next to the one that was never
    // touched.
    model.undo();
    settle();
    EXPECT_EQ(rows().size(), 2u);
}

} // namespace
} // namespace morvane
