/*
 * Drives the export views against an EditorViewModel and checks both sides: what the widgets show
 * and what the clicks did to the model. The usual path is to load a clip, change the model or
 * click, let the event loop deliver the change with settle(), and then look. The views borrow the
 * fixture's model, so each test keeps them as locals that die before it. The progress tests start
 * jobs that run until their stop token is cancelled and refresh the view by hand. Pictures are
 * saved beside the test program; only the saving is checked, not their content.
 */
#include "controls/LatticeProgressPanel.h"
#include "controls/SegmentedPicker.h"
#include "core/MorvaneError.h"
#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "editor/EditorViewModel.h"
#include "export/ExportSection.h"
#include "export/InspectorExportButton.h"
#include "export/OperationProgressView.h"
#include "export/SegmentListModel.h"
#include "export/SegmentListView.h"
#include "export/SegmentNameField.h"
#include "export/SegmentRowDelegate.h"
#include "export/SegmentsSection.h"

#include "editor/EditorTestOptions.h"
#include "export/editing/ExportEditing.h"
#include "platform/CancelledError.h"
#include "platform/Uuid.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "speech/MachineSetupService.h"
#include "speech/editing/SpeechRuntimeEditing.h"
#include "support/EventLoop.h"
#include "support/HeldWorkers.h"
#include "support/MediaFixtures.h"
#include "timeline/editing/TimelineAnalysisEditing.h"
#include "webcam/editing/WebcamRecordingEditing.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>

namespace morvane {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

QString shotFolder() {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/export-shots");
    // mkpath also succeeds when the folder is already there, so each caller may ask for it again.
    QDir().mkpath(folder);
    return folder;
}

// Lays a view out at the inspector's width and saves a picture of it for review.
void screenshot(QWidget& view, const QString& name) {
    // The width is fixed first, so that adjustSize() works out the height for text wrapped at that
    // width.
    view.setFixedWidth(316);
    view.adjustSize();
    // The view stays shown after the picture. Tests that click rows or check the focus afterwards
    // rely on this.
    view.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.grab().save(shotFolder() + u'/' + name + QStringLiteral(".png")));
}

// Types text key by key; QTest::keyClicks takes only ASCII.
void typeText(QWidget& widget, const QString& text) {
    // Goes by UTF-16 units, so a character outside the basic plane would arrive as two separate
    // key presses.
    for (const QChar character : text) {
        // The event's text carries the character; the key code is left unknown because line input
        // inserts the text. sendEvent delivers it at once, without a turn of the event loop.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(&widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(character));
        QCoreApplication::sendEvent(&widget, &release);
    }
}

ClipSegment fragment(const QString& name, double start, double end) {
    ClipSegment segment;
    segment.name = name;
    segment.start = start;
    segment.end = end;
    return segment;
}

class ExportViewsTest : public ::testing::Test {
protected:
    // A failed ASSERT returns from open() only. The test records the failure but still runs its
    // next lines.
    void open() { ASSERT_TRUE(test::openAndLoad(model, test::MediaFixtures::standard())); }

    // Runs the event loop once, so that views hear the model's coalesced change.
    void settle() { QCoreApplication::processEvents(); }

    // gtest builds a new fixture object for each test, so no fragments, modes or undo steps carry
    // over from one test to another.
    EditorViewModel model{test::editorOptions()};
};

// Takes one section through an empty list, three fragments, joined mode, drops, row clicks and the
// busy state. Each step works on the list the step before has left, so their order matters.
TEST_F(ExportViewsTest, FragmentsSectionEmptyAndFilled) {
    open();
    SegmentsSection section(model);
    EXPECT_EQ(section.findChild<QLabel*>(QStringLiteral("segmentCount"))->text(), u"0");
    // isVisibleTo() asks whether the widget would show if the section did, so it answers correctly
    // although the section has not been shown yet.
    EXPECT_FALSE(section.modePicker().isVisibleTo(&section));
    EXPECT_FALSE(section.list().isVisibleTo(&section));
    EXPECT_TRUE(section.addButton().isEnabled());
    screenshot(section, QStringLiteral("fragments-empty"));

    // Two fragments of 0.8 s each, 0.4–1.2 and 1.6–2.4: the first is added by the button, the
    // second straight through the model. Their sum is checked in joined mode.
    model.updateIn(0.4);
    model.updateOut(1.2);
    QTest::mouseClick(&section.addButton(), Qt::LeftButton);
    model.updateIn(1.6);
    model.updateOut(2.4);
    model.addSegment();
    // One fragment with sound only, beside two with a picture, makes the list a mixed one that
    // joined mode has to refuse.
    ClipSegment sound = fragment(QStringLiteral("Только звук"), 2.4, 2.8);
    sound.audioOnly = true;
    std::vector<ClipSegment> list = model.segments->vector();
    list.push_back(sound);
    model.storeSegments(CowVector(list));
    // The views hear a stored list only when the event loop runs; without this the label would
    // still show the old count.
    settle();
    ASSERT_EQ(model.segments->size(), 3u);
    EXPECT_EQ(section.findChild<QLabel*>(QStringLiteral("segmentCount"))->text(), u"3");
    EXPECT_TRUE(section.modePicker().isVisibleTo(&section));
    EXPECT_FALSE(section.levelLoudness().isVisibleTo(&section));
    // The ids are kept, not the positions, because the drop further down changes the order.
    const QUuid first = model.segments->vector()[0].id;
    const QUuid second = model.segments->vector()[1].id;
    SegmentListView& rows = section.list();
    EXPECT_FALSE(rows.canMoveUp(0));
    EXPECT_TRUE(rows.canMoveDown(0));
    EXPECT_FALSE(rows.canMoveDown(2));
    screenshot(section, QStringLiteral("fragments-separate"));
    // The list is exactly as tall as its rows, so the page scrolls it as a whole.
    EXPECT_EQ(rows.height(), rows.visualRect(rows.rows().index(2)).bottom() + 1);

    // Joined mode shows the options, and the mixed list explains why it cannot be joined.
    QTest::mouseClick(&section.modePicker().segment(1), Qt::LeftButton);
    EXPECT_EQ(model.fragmentExportMode.get(), FragmentExportMode::joined);
    settle();
    EXPECT_TRUE(section.levelLoudness().isVisibleTo(&section));
    EXPECT_EQ(section.joinedDetail().text(), *model.exporting().joinedExportIssue());
    screenshot(section, QStringLiteral("fragments-joined-mixed"));
    // Taking the sound fragment out leaves the two picture fragments, so the joined length is 0.8
    // + 0.8 = 1.6 s.
    model.removeSegment(list.back().id);
    settle();
    EXPECT_EQ(section.joinedDuration().text(), QStringLiteral("00:00:01.600"));
    screenshot(section, QStringLiteral("fragments-joined"));

    // Dropping the second row's id onto the first row moves it there; bad payloads do nothing.
    QMimeData payload;
    // A dragged row travels as the text of its fragment's id, not as a row number.
    payload.setText(Uuid::text(second));
    EXPECT_TRUE(rows.handleDrop(payload, 0));
    EXPECT_EQ(model.segments->vector()[0].id, second);
    payload.setText(QStringLiteral("not an id"));
    EXPECT_FALSE(rows.handleDrop(payload, 0));
    // This id is well formed but belongs to no fragment, so it is refused for another reason than
    // the text before it.
    payload.setText(Uuid::text(QUuid::createUuid()));
    EXPECT_FALSE(rows.handleDrop(payload, 0));
    settle();

    // The row's buttons: play selects, the box switches sound only, the cross removes.
    const auto click = [&](int row, SegmentRowDelegate::Part part) {
        // A row's buttons are painted parts, not widgets, so the click goes to the viewport at the
        // centre of the part's rectangle.
        QTest::mouseClick(rows.viewport(), Qt::LeftButton, {}, rows.partRect(row, part).center());
        settle();
    };
    // The drop has turned the order into second, first, so row 1 now holds the first fragment.
    ASSERT_EQ(rows.rows().segment(1).id, first);
    click(1, SegmentRowDelegate::Part::play);
    EXPECT_EQ(model.selectedSegmentID.get(), first);
    click(1, SegmentRowDelegate::Part::audioOnly);
    EXPECT_TRUE(model.segments->vector()[1].audioOnly);
    // Row 1 was selected by the play click just before, so switching its box must change the
    // selection's own flag as well as the stored fragment.
    EXPECT_TRUE(model.selectionAudioOnly.get());
    screenshot(section, QStringLiteral("fragments-selected"));
    // Row 0 is the second fragment here; the first one must be what remains.
    click(0, SegmentRowDelegate::Part::remove);
    ASSERT_EQ(model.segments->size(), 1u);
    EXPECT_EQ(model.segments->vector()[0].id, first);

    // While the editor is busy the rows take no clicks and no drops.
    model.storeExporting(true);
    // Only the model's exporting flag is set and no export runs; the flag is enough to make the
    // rows refuse input.
    settle();
    EXPECT_FALSE(rows.rows().flags(rows.rows().index(0)).testFlag(Qt::ItemIsEnabled));
    click(0, SegmentRowDelegate::Part::remove);
    payload.setText(Uuid::text(first));
    EXPECT_FALSE(rows.handleDrop(payload, 0));
    EXPECT_FALSE(rows.canMoveDown(0));
    screenshot(section, QStringLiteral("fragments-busy"));
    model.storeExporting(false);
    // Checks the result of the remove click made while busy: the fragment is still there.
    EXPECT_EQ(model.segments->size(), 1u);
}

// Rows are drawn, not built: the page holds the same widgets for three fragments and for two
// thousand; changing one fragment changes one row and keeps the others, a new order resets them.
TEST_F(ExportViewsTest, FragmentRowsAreDrawnOnlyAndFollowTheListRowByRow) {
    open();
    // The page in a scrolling column of the inspector's size, as the window holds it.
    QScrollArea column;
    // Lets the scroll area give the page its width, while the page's own height decides how far it
    // scrolls.
    column.setWidgetResizable(true);
    column.resize(330, 850);
    // The page is created with new because setWidget() hands it to the scroll area, which deletes
    // it.
    auto* page = new SegmentsSection(model);
    column.setWidget(page);
    column.show();
    SegmentsSection& section = *page;
    const auto fragments = [&](int count) {
        // Each fragment starts 1 ms after the one before and lasts 0.5 s, so the last of 2000 runs
        // from 1.999 to 2.499 s and the whole list needs only a short clip.
        std::vector<ClipSegment> list;
        for (int i = 0; i < count; ++i)
            list.push_back(fragment(QStringLiteral("Ф%1").arg(i), 0.001 * i, 0.001 * i + 0.5));
        model.storeSegments(CowVector(list));
        settle();
    };
    fragments(3);
    // Counted with three rows already listed, so widgets that appear with the first fragment are
    // in both counts.
    const qsizetype widgets = section.findChildren<QWidget*>().size();
    fragments(2000);
    // grab() paints the page before the widgets are counted again, so a widget made during
    // painting would show up in the count.
    EXPECT_TRUE(column.grab().save(shotFolder() + QStringLiteral("/fragments-many.png")));
    EXPECT_EQ(section.findChildren<QWidget*>().size(), widgets);
    SegmentListView& rows = section.list();
    EXPECT_EQ(rows.rows().rowCount(), 2000);
    // QRect::bottom() is the last pixel line inside the rectangle, hence the plus one to get a
    // height.
    EXPECT_EQ(rows.height(), rows.visualRect(rows.rows().index(1999)).bottom() + 1);

    // The spies are attached after the list was filled, so the resets of the filling are not
    // counted.
    QSignalSpy resets(&rows.rows(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(&rows.rows(), &QAbstractItemModel::dataChanged);
    model.renameSegment(model.segments->vector()[1500].id, QStringLiteral("Финал"));
    settle();
    EXPECT_EQ(resets.size(), 0);
    // An ASSERT, because the next lines index the first recorded signal.
    ASSERT_EQ(changes.size(), 1);
    // The signal's first two arguments are the corners of the changed range; both at row 1500
    // means that one row was announced and no neighbour.
    EXPECT_EQ(changes[0][0].value<QModelIndex>().row(), 1500);
    EXPECT_EQ(changes[0][1].value<QModelIndex>().row(), 1500);
    EXPECT_EQ(rows.rows().segment(1500).name, QStringLiteral("Финал"));

    // A fragment that cannot be exported gets its readiness text, and its row grows for it.
    const int height = rows.height();
    std::vector<ClipSegment> list = model.segments->vector();
    // Row 3 ran from 0.003 to 0.503 s. With its end on its start it has no length, which is an
    // invalid range.
    list[3].end = list[3].start;
    model.storeSegments(CowVector(list));
    settle();
    EXPECT_EQ(rows.rows().shape(3).issue,
              MorvaneError(MorvaneError::Case::invalidRange).errorDescription());
    EXPECT_GT(rows.height(), height);

    // Moves the first fragment down by one, so its name is then found in row 1.
    model.moveSegment(model.segments->vector()[0].id, 1);
    settle();
    // The spy has been counting since before the rename, so exactly one reset also proves that the
    // change to row 3 above went through without one.
    EXPECT_EQ(resets.size(), 1);
    EXPECT_EQ(rows.rows().segment(1).name, QStringLiteral("Ф0"));
}

// Opening a field does not start a renaming; a change of its text does. Everything typed until the
// field is finished counts as one undo step.
TEST_F(ExportViewsTest, NameFieldRenamesInOneUndoStepAndFollowsUndo) {
    open();
    model.updateIn(0.4);
    model.updateOut(1.2);
    model.addSegment();
    const ClipSegment segment = model.segments->vector()[0];
    SegmentsSection section(model);
    // Also shows the section, without which its field could not take the focus.
    screenshot(section, QStringLiteral("fragments-name"));
    SegmentListView& rows = section.list();
    const auto openField = [&](SegmentRowDelegate::Part part) {
        QTest::mouseClick(rows.viewport(), Qt::LeftButton, {}, rows.partRect(0, part).center());
        settle();
        // Null when the row has no open field, so callers assert on the result before using it.
        return rows.nameField(0);
    };
    SegmentNameField* field = openField(SegmentRowDelegate::Part::name);
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->text(), segment.name);
    const std::size_t undoBefore = model.undoCount();
    // With the old name selected, the first key replaces it instead of adding to it.
    field->selectAll();
    // The trailing space is deliberate input: the stored name drops it while the field must keep
    // it, or a second word could never be typed after the first.
    typeText(*field, QStringLiteral("Интро "));
    settle();
    EXPECT_EQ(model.segments->vector()[0].name, QStringLiteral("Интро"));
    EXPECT_TRUE(model.isRenamingSegment(segment.id));
    EXPECT_EQ(field->text(), QStringLiteral("Интро ")) << "typing is not overwritten";
    // Return ends the input: the renaming stops and the field goes away, so the pointer must not
    // be used after this.
    QTest::keyClick(field, Qt::Key_Return);
    settle();
    EXPECT_FALSE(model.isRenamingSegment(segment.id));
    EXPECT_FALSE(rows.nameField(0)) << "the editor closes";
    EXPECT_EQ(model.segments->vector()[0].name, QStringLiteral("Интро"));
    // Six typed characters have added one undo step, not six.
    EXPECT_EQ(model.undoCount(), undoBefore + 1);

    model.undo();
    settle();
    // One undo brings back the full old name, not the name less its last letter.
    EXPECT_EQ(rows.rows().segment(0).name, segment.name);

    // Clearing the field renames nothing; finishing shows the stored name again.
    field = openField(SegmentRowDelegate::Part::name);
    ASSERT_TRUE(field);
    field->selectAll();
    // Backspace on the selected text empties the field. An empty name is never stored, so the
    // model keeps the old one.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(model.segments->vector()[0].name, segment.name);
    // Losing the focus ends the input but leaves the field in place, so its restored text can be
    // read here.
    field->clearFocus();
    EXPECT_EQ(field->text(), segment.name);
    EXPECT_FALSE(model.isRenamingSegment(segment.id));
    QTest::keyClick(field, Qt::Key_Escape);
    settle();

    // The pencil opens the field with the focus, without renaming.
    field = openField(SegmentRowDelegate::Part::pencil);
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(model.segments->vector()[0].name, segment.name);

    // A focused field that goes away with its fragment ends the renaming and nothing else runs.
    typeText(*field, QStringLiteral("x"));
    // One typed letter is enough to start the renaming; the pencil click alone had not.
    EXPECT_TRUE(model.isRenamingSegment(segment.id));
    // Removes the fragment while its field is open and focused. After settle() the field is gone,
    // so only the model and the row are asked.
    model.removeSegment(segment.id);
    settle();
    EXPECT_FALSE(model.isRenamingSegment(segment.id));
    EXPECT_FALSE(rows.nameField(0));
}

// Tearing down the page while a name is typed into ends the renaming (the field used to call
// back into its half-destroyed self here).
TEST_F(ExportViewsTest, APageTornDownWhileANameIsTypedEndsTheRenaming) {
    open();
    model.updateIn(0.4);
    model.updateOut(1.2);
    model.addSegment();
    const QUuid id = model.segments->vector()[0].id;
    {
        // The inner block makes the section die while the model lives on, so the model can be
        // questioned after it.
        SegmentsSection section(model);
        screenshot(section, QStringLiteral("fragments-torn-down"));
        SegmentListView& rows = section.list();
        QTest::mouseClick(rows.viewport(), Qt::LeftButton, {},
                          rows.partRect(0, SegmentRowDelegate::Part::name).center());
        settle();
        SegmentNameField* field = rows.nameField(0);
        ASSERT_TRUE(field);
        // The case is about a field destroyed with the focus in it; without the focus the checks
        // below would prove nothing about that.
        ASSERT_TRUE(field->hasFocus());
        typeText(*field, QStringLiteral("Новое"));
        EXPECT_TRUE(model.isRenamingSegment(id));
    }
    EXPECT_FALSE(model.isRenamingSegment(id));
    // The text was typed without selecting the old name, so only the last five characters, the
    // length of the typed word, are compared.
    EXPECT_EQ(model.segments->vector()[0].name.right(5), QStringLiteral("Новое"));
}

TEST_F(ExportViewsTest, ExportSectionStates) {
    open();
    model.updateIn(1.0);
    model.updateOut(2.0);
    ExportSection section(model, model.componentRegistry().get<VerticalReframeEditing>());
    settle();
    EXPECT_EQ(section.formatNote().text(), detailText(ExportMode::lossless));
    // A stream copy has to start at a key frame. IN is 1.0 and the start shown is 0.8, so the
    // lead-in is 0.2 s and the length up to OUT at 2.0 is 1.2 s.
    EXPECT_EQ(section.summaryStart().text(), QStringLiteral("00:00:00.800"));
    EXPECT_EQ(section.summaryLeadIn().text(), QStringLiteral("+00:00:00.200 до IN"));
    EXPECT_EQ(section.summaryDuration().text(), QStringLiteral("Длительность ≈ 00:00:01.200"));
    EXPECT_EQ(ExportSection::captionText(model),
              QStringLiteral("Исходное качество · сохранение на компьютере"));
    EXPECT_TRUE(section.exportButton().isEnabled());
    // There are no fragments yet, so there is nothing to export as a list.
    EXPECT_FALSE(section.batchButton().isVisibleTo(&section));
    screenshot(section, QStringLiteral("export-lossless"));

    // Precise mode starts at IN itself, so the summary has no lead-in to report.
    QTest::mouseClick(&section.modePicker().segment(1), Qt::LeftButton);
    EXPECT_EQ(model.exportMode.get(), ExportMode::precise);
    settle();
    EXPECT_EQ(section.summaryLeadIn().text(), QStringLiteral("Выбранные границы"));
    EXPECT_EQ(section.formatTitle().text(), QStringLiteral("MP4 · H.264 · AAC"));
    EXPECT_EQ(ExportSection::captionText(model),
              QStringLiteral("Точные границы · сохранение на компьютере"));
    screenshot(section, QStringLiteral("export-precise"));

    // A refusal of the engine is shown with the way to the page where it is fixed: an object
    // blur region without its masks.
    VideoBlurRegion region;
    region.name = QStringLiteral("Лицо");
    region.mode = VideoBlurMode::object;
    region.start = 1.3;
    region.end = 1.7;
    region.box = {0.2, 0.2, 0.3, 0.3};
    model.storeSelectionValue(FeatureTable::entry<VideoBlurRegion>(),
                              CowVector<VideoBlurRegion>({region}));
    settle();
    // The engine's refusal takes the last of the issue lines. The index is kept because the same
    // line must be hidden again later.
    const int engine = section.issueCount() - 1;
    EXPECT_TRUE(section.issueLine(engine).isVisibleTo(&section));
    EXPECT_EQ(section.issueButton(engine).text(), QStringLiteral("Перейти к размытию"));
    EXPECT_FALSE(section.exportButton().isEnabled());
    screenshot(section, QStringLiteral("export-refused"));
    QTest::mouseClick(&section.issueButton(engine), Qt::LeftButton);
    EXPECT_EQ(model.activeInspectorKey.get(), InspectorSection::blur);
    // Storing an empty list takes the unfinished region away, so the next check sees only the
    // effect of the muted sound.
    model.storeSelectionValue(FeatureTable::entry<VideoBlurRegion>(), CowVector<VideoBlurRegion>());

    // A muted source sound is mixed, not refused.
    model.storeSelectionOriginalAudioMuted(true);
    settle();
    EXPECT_FALSE(section.issueLine(engine).isVisibleTo(&section));
    EXPECT_TRUE(section.exportButton().isEnabled());
    model.storeSelectionOriginalAudioMuted(false);

    // The list button follows the fragment export mode.
    model.addSegment();
    model.storeFragmentExportMode(FragmentExportMode::joined);
    settle();
    EXPECT_EQ(section.batchButton().text(), QStringLiteral("Объединить фрагменты (1)"));
    // Leaves it to the model whether a single fragment may be joined, and asks only that the
    // button agrees.
    EXPECT_EQ(section.batchButton().isEnabled(), model.exporting().canJoinedExport());
    model.storeFragmentExportMode(FragmentExportMode::separate);
    settle();
    EXPECT_EQ(section.batchButton().text(), QStringLiteral("Экспортировать все (1)"));

    // While a job runs the progress block takes the buttons' place.
    model.storeExporting(true);
    // Just under the end, to show that the percentage is cut: 0.999 reads as 99 %, and 100 % is
    // kept for a finished job.
    model.reportProgress(0.999);
    model.reportOperation(QStringLiteral("2 / 5 · Фрагмент 2"));
    settle();
    EXPECT_FALSE(section.exportButton().isVisibleTo(&section));
    EXPECT_TRUE(section.progressBlock().exportBlock().isVisibleTo(&section));
    EXPECT_EQ(section.progressBlock().percent().text(), QStringLiteral("99 %"));
    screenshot(section, QStringLiteral("export-running"));
    model.storeExporting(false);
    // Saving a frame has a block of its own, so the export flag is cleared first to see that one
    // block gives way to the other.
    model.storeSavingFrame(true);
    settle();
    EXPECT_FALSE(section.progressBlock().exportBlock().isVisibleTo(&section));
    EXPECT_TRUE(section.progressBlock().frameBlock().isVisibleTo(&section));
    model.storeSavingFrame(false);
}

// The texts of the section the user sees.
QStringList shownTexts(QWidget& section) {
    // Gathers labels first and push buttons after them, not in screen order, so callers should ask
    // whether a text is contained and not where it stands.
    QStringList texts;
    for (QLabel* label : section.findChildren<QLabel*>())
        if (label->isVisibleTo(&section))
            texts.append(label->text());
    for (QPushButton* button : section.findChildren<QPushButton*>())
        if (button->isVisibleTo(&section))
            texts.append(button->text());
    return texts;
}

// A 9:16 plan is always written again as H.264 from IN, whatever mode was chosen: the section
// says so with the badge and the note of its layout, never with the lossless mode's words.
TEST_F(ExportViewsTest, ANineBySixteenSelectionSaysItIsReencoded) {
    open();
    model.updateIn(1.0);
    model.updateOut(2.0);
    // The mode stays lossless through the whole test; the vertical layout alone must change what
    // the section says.
    ASSERT_EQ(model.exportMode.get(), ExportMode::lossless);
    ExportSection section(model, model.componentRegistry().get<VerticalReframeEditing>());
    settle();
    ASSERT_TRUE(model.exporting().isPlainStreamCopy());
    EXPECT_TRUE(section.modePicker().isVisibleTo(&section));
    // Shows that the collected texts do hold the lossless words in the plain case, so that their
    // absence further down means something.
    EXPECT_TRUE(shownTexts(section).contains(QStringLiteral("Без потерь")));

    // Pairs a layout with the note expected for it; what is checked besides the note is the same
    // for both layouts.
    struct Case {
        VerticalLayoutMode mode;
        QString note;
    };
    const Case cases[] = {
        {VerticalLayoutMode::stacked,
         QStringLiteral("Вертикальный MP4 · H.264 / AAC. Точные IN–OUT, две половины с выбранным "
                        "положением и масштабом.")},
        {VerticalLayoutMode::smart,
         QStringLiteral("Вертикальный MP4 · H.264 / AAC. Точные IN–OUT, плавное движение кадра по "
                        "сохранённой траектории.")},
    };
    auto& vertical = model.componentRegistry().get<VerticalReframeEditing>();
    for (const Case& each : cases) {
        // Puts the layout's title into each failure message, as both rounds run the same lines.
        SCOPED_TRACE(verticalLayoutModeTitle(each.mode).toStdString());
        vertical.setVerticalLayoutMode(each.mode);
        settle();
        // Stops here if the layout was not taken over; otherwise the texts below would be checked
        // against the wrong plan.
        ASSERT_EQ(vertical.verticalLayoutMode(), each.mode);
        // What is written: the rule of the exact start, so a re-encode.
        ASSERT_FALSE(model.exporting().isPlainStreamCopy());
        EXPECT_EQ(ExportSection::modeBadgeText(model), QStringLiteral("9:16 · Точный срез"));
        EXPECT_FALSE(section.modePicker().isVisibleTo(&section));
        EXPECT_EQ(section.formatNote().text(), each.note);
        EXPECT_EQ(section.summaryLeadIn().text(), QStringLiteral("Выбранные границы"));
        EXPECT_EQ(ExportSection::captionText(model),
                  QStringLiteral("Точные границы · сохранение на компьютере"));
        const QStringList shown = shownTexts(section);
        EXPECT_TRUE(shown.contains(QStringLiteral("9:16 · Точный срез")));
        for (const QString& text : shown) {
            EXPECT_FALSE(text.contains(QStringLiteral("Без потерь"))) << text.toStdString();
            // Searches for the stem, so that the word is found with whatever ending it has.
            EXPECT_FALSE(text.contains(QStringLiteral("Исходн"))) << text.toStdString();
        }
    }
    screenshot(section, QStringLiteral("export-vertical"));

    // The chosen mode was never touched, so without the vertical layout the picker, the note and
    // the stream copy must come back as they were.
    vertical.removeVerticalReframe();
    settle();
    EXPECT_TRUE(model.exporting().isPlainStreamCopy());
    EXPECT_EQ(ExportSection::modeBadgeText(model), std::nullopt);
    EXPECT_TRUE(section.modePicker().isVisibleTo(&section));
    EXPECT_EQ(section.formatNote().text(), detailText(ExportMode::lossless));
}

TEST_F(ExportViewsTest, ExportSectionWaitsForKeyframesInLosslessMode) {
    // A copy of the source that is gone when its key frames are read again: none are known.
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("gone.mp4"));
    // The test works on its own copy because the file is deleted later, and the shared fixture
    // must stay for other tests.
    ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), copy));
    ASSERT_TRUE(test::openAndLoad(model, copy));
    model.updateIn(1.0);
    model.updateOut(2.0);
    // Removed only after loading: the model keeps the clip open, while the next reading of key
    // frames finds no file.
    ASSERT_TRUE(QFile::remove(copy));
    model.reanalyzeKeyframes();
    ASSERT_TRUE(waitUntil([&] { return !model.isAnalyzingKeyframes; }));
    // The key frames known from loading must be gone too. With the old ones left, the section
    // would still name a start.
    ASSERT_TRUE(model.keyframes->empty());
    ExportSection section(model, model.componentRegistry().get<VerticalReframeEditing>());
    settle();
    EXPECT_EQ(section.summaryPending().text(),
              QStringLiteral("Для старта без потерь нужен анализ ключевых кадров"));
    EXPECT_TRUE(section.reanalyzeButton().isVisibleTo(&section));
    EXPECT_TRUE(section.reanalyzeButton().isEnabled());
    // The file back, its key frames are read again. The workers are held, or a fast one could
    // end the reading before the section shows it.
    ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), copy));
    // Must come before the reading is started, so that the job cannot finish ahead of the checks.
    test::HeldWorkers held;
    model.reanalyzeKeyframes();
    ASSERT_TRUE(model.isAnalyzingKeyframes);
    settle();
    EXPECT_EQ(section.summaryPending().text(), QStringLiteral("Определяю фактический старт…"));
    // The button hides while a reading runs, so a second one cannot be started from here.
    EXPECT_FALSE(section.reanalyzeButton().isVisibleTo(&section));
    // The held reading can end only after this, so the wait below has to follow it.
    held.letGo();
    ASSERT_TRUE(waitUntil([&] { return !model.isAnalyzingKeyframes; }));
}

TEST(OperationProgressViewTest, PercentIsCutNotRounded) {
    // Rounding to the nearest would give 100 here and announce the end too early.
    EXPECT_EQ(OperationProgressView::percentText(0.999), QStringLiteral("99 %"));
    EXPECT_EQ(OperationProgressView::percentText(1.0), QStringLiteral("100 %"));
    // In floating point 0.29 × 100 comes out just below 29, so a bare cut would show 28; the cut
    // has to allow for that error.
    EXPECT_EQ(OperationProgressView::percentText(0.29), QStringLiteral("29 %"));
    // Converting NaN to an integer is undefined in C++, so it has to be caught before the cut.
    EXPECT_EQ(OperationProgressView::percentText(std::nan("")), QStringLiteral("0 %"));
}

TEST_F(ExportViewsTest, SpeechJobsShowALatticePanelWhoseCancelStopsThem) {
    // The model's preparation stands for both speech jobs: the panel shows its text and
    // progress, and "Отмена" runs the recognition's cancel, which also stops the preparation.
    SpeechRuntimeEditing& speech = model.componentRegistry().get<SpeechRuntimeEditing>();
    // A preparation that reports 40 % and goes on until it is stopped.
    speech.services.install = [](std::optional<QString>,
                                 MachineSetupService::ProgressHandler progress,
                                 CancellationTokenPtr stop) -> QCoro::Task<QString> {
        progress(0.4);
        // The token is polled every 5 ms, so a cancel takes effect at the next wake-up and not
        // inside the cancelling call.
        while (!stop->isCancelled())
            co_await QCoro::sleepFor(5ms);
        throw CancelledError();
    };
    OperationProgressView view(model);
    EXPECT_FALSE(OperationProgressView::hasOperationProgress(model));
    speech.downloadSubtitleModel();
    ASSERT_TRUE(speech.isDownloadingSubtitleModel);
    // Waits for the reported 40 % to reach the model, which proves that the job is really running
    // before it is cancelled.
    ASSERT_TRUE(waitUntil([&] { return model.progress > 0; }));
    // Sets the export flag beside the speech job, so that both rows have a claim and their order
    // can be seen.
    model.storeExporting(true);
    view.refresh();
    EXPECT_TRUE(OperationProgressView::hasOperationProgress(model));
    EXPECT_TRUE(view.speechPanel().isVisibleTo(&view));
    EXPECT_FALSE(view.exportBlock().isVisibleTo(&view)) << "the speech row comes first";
    ASSERT_TRUE(view.speechPanel().onCancel);
    // Calls the panel's handler directly, so the wiring to the job is tested without depending on
    // where the panel draws its button.
    view.speechPanel().onCancel();
    // The text changes within the cancelling call, while the job itself ends later; that is why
    // only the job is waited for.
    EXPECT_EQ(model.operationText.get(), QStringLiteral("Распознавание отменено"));
    ASSERT_TRUE(waitUntil([&] { return !speech.isDownloadingSubtitleModel; }));
    view.refresh();
    EXPECT_FALSE(view.speechPanel().isVisibleTo(&view));
    // The export flag is still set, so the export block takes the freed place.
    EXPECT_TRUE(view.exportBlock().isVisibleTo(&view));
    model.storeExporting(false);
}

TEST_F(ExportViewsTest, AddedSoundPreparationShowsALatticePanelWhoseCancelStopsIt) {
    OperationProgressView view(model);
    // No job is started: the flags, text and progress are put into the model by hand, and no clip
    // is needed.
    model.storePreparingVideoAudio(true);
    model.reportOperation(QStringLiteral("Готовлю монтаж и звук…"));
    model.reportProgress(0.3);
    model.storeExporting(true);
    view.refresh();
    EXPECT_TRUE(OperationProgressView::hasOperationProgress(model));
    EXPECT_TRUE(view.audioPanel().isVisibleTo(&view));
    EXPECT_FALSE(view.exportBlock().isVisibleTo(&view)) << "the audio row comes first";
    ASSERT_TRUE(view.audioPanel().onCancel);
    view.audioPanel().onCancel();
    // Read without waiting, unlike the speech job: cancelling clears this flag at once.
    EXPECT_FALSE(model.isPreparingVideoAudio);
    view.refresh();
    EXPECT_FALSE(view.audioPanel().isVisibleTo(&view));
    EXPECT_TRUE(view.exportBlock().isVisibleTo(&view));
    model.storeExporting(false);
}

TEST_F(ExportViewsTest, AWebcamAlignmentShowsItsLatticeAloneAndCancelsThroughIt) {
    open();
    // Lets the work left over from opening finish, so that the alignment starts in an idle editor.
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    WebcamRecordingEditing& webcam = model.componentRegistry().get<WebcamRecordingEditing>();
    // An alignment that goes on until it is stopped.
    webcam.align = [](QUrl, int, double, QUrl, int, double, QString, QString,
                      AudioReplacementService::Progress,
                      CancellationTokenPtr stop) -> QCoro::Task<std::vector<WebcamMatch>> {
        // Of all its arguments the alignment uses only the stop token, so neither sound nor
        // progress plays a part in this test.
        while (!stop->isCancelled())
            co_await QCoro::sleepFor(5ms);
        throw CancelledError();
    };
    OperationProgressView view(model);
    webcam.analyzeWebcam(test::MediaFixtures::standard());
    // The flag must be up as soon as the call returns, before the event loop has run again.
    ASSERT_TRUE(webcam.isImportingWebcam);
    model.storeExporting(true);
    view.refresh();
    EXPECT_TRUE(OperationProgressView::hasOperationProgress(model));
    EXPECT_TRUE(view.webcamPanel().isVisibleTo(&view));
    EXPECT_FALSE(view.exportBlock().isVisibleTo(&view)) << "the webcam row shows alone";
    // Looks through the panel's child labels for one with exactly this text, so the test does not
    // depend on which label holds it.
    const auto titled = [&](const QString& text) {
        const auto labels = view.webcamPanel().findChildren<QLabel*>();
        return std::any_of(labels.begin(), labels.end(),
                           [&](const QLabel* label) { return label->text() == text; });
    };
    EXPECT_TRUE(titled(WebcamRecordingEditing::readingText));
    ASSERT_TRUE(view.webcamPanel().onCancel);
    view.webcamPanel().onCancel();
    // The alignment sees its token only when it wakes from its sleep, so the end has to be waited
    // for.
    ASSERT_TRUE(waitUntil([&] { return !webcam.isImportingWebcam; }));
    // This cancel leaves a notice for the user, unlike the cancel of the analysis copy in the next
    // test.
    EXPECT_EQ(webcam.webcamNotice.get(), WebcamRecordingEditing::cancelledText);
    view.refresh();
    EXPECT_FALSE(view.webcamPanel().isVisibleTo(&view));
    EXPECT_TRUE(view.exportBlock().isVisibleTo(&view));
    model.storeExporting(false);
}

TEST_F(ExportViewsTest, TheAnalysisCopyShowsItsPreparationAndItsCancel) {
    open();
    // Read before the timeline is replaced, because the second span has to end where the source
    // does.
    const double length = model.baseTimeline.get()->sourceDuration;
    // 1–2 s removed: frame analyses need a copy of the edited track.
    model.storeBaseTimeline(BaseTimeline{
        length, CowVector<BaseTimelineSpan>(
                    {BaseTimelineSpan{QUuid::createUuid(), 0, 1, false, {}, {}},
                     BaseTimelineSpan{QUuid::createUuid(), 2, length, false, {}, {}}})});
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    OperationProgressView view(model);
    int runs = 0;
    // True means that a preparation was started. The callback is meant for its successful end, so
    // the counter shows whether the analysis went ahead.
    ASSERT_TRUE(model.timelineAnalysis().prepareTimelineAnalysisThen([&] { ++runs; }));
    view.refresh();
    EXPECT_TRUE(OperationProgressView::hasOperationProgress(model));
    EXPECT_TRUE(view.exportBlock().isVisibleTo(&view));
    EXPECT_EQ(view.stepText().toolTip(), TimelineAnalysisEditing::preparingText);
    // Its length is not known: the bar runs without an end and no percentage is given.
    const auto* bar = view.findChild<QProgressBar*>(QStringLiteral("operationBar"));
    // A QProgressBar whose minimum and maximum are both 0 shows a running bar without an end.
    EXPECT_EQ(bar->maximum(), 0);
    EXPECT_FALSE(view.percent().isVisibleTo(&view));
    EXPECT_EQ(view.cancelButton().text(), QStringLiteral("Отменить"));
    // Laid out at the inspector's width, the whole text shows although it never changes.
    screenshot(view, QStringLiteral("analysis-copy-preparing"));
    EXPECT_EQ(view.stepText().text(), TimelineAnalysisEditing::preparingText);

    // Cancelling is silent and gives the block back.
    view.cancelButton().click();
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    view.refresh();
    EXPECT_FALSE(view.exportBlock().isVisibleTo(&view));
    EXPECT_FALSE(model.alert->has_value());
    // The cancelled preparation must not call back, or the analysis would start after the user had
    // stopped it.
    EXPECT_EQ(runs, 0);

    // An export after it shows its percentage on a bar with an end again.
    model.storeExporting(true);
    model.reportProgress(0.25);
    view.refresh();
    // The same bar has to get its range back, or the export would inherit the endless bar. A range
    // of 1000 moves it in tenths of a percent.
    EXPECT_EQ(bar->maximum(), 1000);
    EXPECT_TRUE(view.percent().isVisibleTo(&view));
    EXPECT_EQ(view.cancelButton().text(), QStringLiteral("Отменить экспорт"));
    model.storeExporting(false);
}

TEST(InspectorExportButtonTest, ShowsTheRunningExportAndFadesWhenDisabled) {
    int pressed = 0;
    // The handler holds a reference to the counter, which is declared first and so outlives the
    // button.
    InspectorExportButton button(false, [&] { ++pressed; });
    EXPECT_EQ(button.text(), QStringLiteral("Экспорт"));
    EXPECT_EQ(button.objectName(), QStringLiteral("inspector.export"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Открыть настройки экспорта"));
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(pressed, 1);
    button.setExporting(true);
    EXPECT_EQ(button.text(), QStringLiteral("Экспорт…"));
    // A running export changes the text only; the fill stays at full strength until the button is
    // disabled.
    EXPECT_DOUBLE_EQ(button.fillOpacity(), 1.0);
    button.setEnabled(false);
    EXPECT_DOUBLE_EQ(button.fillOpacity(), 0.35);
    screenshot(button, QStringLiteral("export-entry-disabled"));
}

} // namespace
} // namespace morvane
