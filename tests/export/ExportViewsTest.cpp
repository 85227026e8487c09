#include "editor/EditorViewModel.h"
#include "export/ExportSection.h"
#include "export/InspectorExportButton.h"
#include "export/OperationProgressView.h"
#include "export/SegmentNameField.h"
#include "export/SegmentRowView.h"
#include "export/SegmentedPicker.h"
#include "export/SegmentsSection.h"

#include "platform/Uuid.h"
#include "platform/av/NullAudioOutput.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using test::waitUntil;

QString shotFolder() {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/export-shots");
    QDir().mkpath(folder);
    return folder;
}

// Lays a view out at the inspector's width and saves a picture of it for review.
void screenshot(QWidget& view, const QString& name) {
    view.setFixedWidth(316);
    view.adjustSize();
    view.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(view.grab().save(shotFolder() + u'/' + name + QStringLiteral(".png")));
}

// Types text key by key; QTest::keyClicks takes only ASCII.
void typeText(QWidget& widget, const QString& text) {
    for (const QChar character : text) {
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
    static EditorViewModel::Options options() {
        EditorViewModel::Options result;
        result.recordRecentDocuments = false;
        result.preferences = nullptr;
        result.audioOutput = std::make_unique<av::NullAudioOutput>();
        return result;
    }

    void open() {
        model.openVideo(test::MediaFixtures::standard());
        ASSERT_TRUE(waitUntil([&] {
            return !model.loadJob() && !model.isLoadingVideo && !model.isAnalyzingKeyframes;
        }));
    }

    // Runs the event loop once, so that views hear the model's coalesced change.
    void settle() { QCoreApplication::processEvents(); }

    EditorViewModel model{options()};
};

TEST_F(ExportViewsTest, FragmentsSectionEmptyAndFilled) {
    open();
    SegmentsSection section(model);
    EXPECT_EQ(section.findChild<QLabel*>(QStringLiteral("segmentCount"))->text(), u"0");
    EXPECT_FALSE(section.modePicker().isVisibleTo(&section));
    EXPECT_TRUE(section.addButton().isEnabled());
    screenshot(section, QStringLiteral("fragments-empty"));

    model.updateIn(0.4);
    model.updateOut(1.2);
    QTest::mouseClick(&section.addButton(), Qt::LeftButton);
    model.updateIn(1.6);
    model.updateOut(2.4);
    model.addSegment();
    ClipSegment sound = fragment(QStringLiteral("Только звук"), 2.4, 2.8);
    sound.audioOnly = true;
    std::vector<ClipSegment> list = model.segments->vector();
    list.push_back(sound);
    model.segments = CowVector(list);
    settle();
    ASSERT_EQ(model.segments->size(), 3u);
    EXPECT_EQ(section.findChild<QLabel*>(QStringLiteral("segmentCount"))->text(), u"3");
    EXPECT_TRUE(section.modePicker().isVisibleTo(&section));
    EXPECT_FALSE(section.levelLoudness().isVisibleTo(&section));
    const QUuid first = model.segments->vector()[0].id;
    const QUuid second = model.segments->vector()[1].id;
    SegmentRowView* firstRow = section.row(first);
    ASSERT_TRUE(firstRow);
    EXPECT_FALSE(firstRow->canMoveUp());
    EXPECT_TRUE(firstRow->canMoveDown());
    EXPECT_FALSE(section.row(list.back().id)->canMoveDown());
    screenshot(section, QStringLiteral("fragments-separate"));

    // Joined mode shows the options, and the mixed list explains why it cannot be joined.
    QTest::mouseClick(&section.modePicker().segment(1), Qt::LeftButton);
    EXPECT_EQ(model.fragmentExportMode.get(), FragmentExportMode::joined);
    settle();
    EXPECT_TRUE(section.levelLoudness().isVisibleTo(&section));
    EXPECT_EQ(section.joinedDetail().text(), *model.joinedExportIssue());
    screenshot(section, QStringLiteral("fragments-joined-mixed"));
    model.removeSegment(list.back().id);
    settle();
    EXPECT_EQ(section.joinedDuration().text(), QStringLiteral("00:00:01.600"));
    screenshot(section, QStringLiteral("fragments-joined"));

    // Dropping the second row's id onto the first row moves it there; bad payloads do nothing.
    QMimeData payload;
    payload.setText(Uuid::text(second));
    EXPECT_TRUE(firstRow->handleDrop(payload));
    EXPECT_EQ(model.segments->vector()[0].id, second);
    payload.setText(QStringLiteral("not an id"));
    EXPECT_FALSE(firstRow->handleDrop(payload));
    payload.setText(Uuid::text(QUuid::createUuid()));
    EXPECT_FALSE(firstRow->handleDrop(payload));
    settle();

    // The selected fragment's row uses the filled play symbol; selecting happens by its button.
    QTest::mouseClick(&section.row(first)->playButton(), Qt::LeftButton);
    EXPECT_EQ(model.selectedSegmentID.get(), first);
}

TEST_F(ExportViewsTest, NameFieldRenamesInOneUndoStepAndFollowsUndo) {
    open();
    model.updateIn(0.4);
    model.updateOut(1.2);
    model.addSegment();
    const ClipSegment segment = model.segments->vector()[0];
    SegmentNameField field(model, segment.id, segment.name);
    field.show();
    field.field().setFocus();
    QCoreApplication::processEvents();
    const std::size_t undoBefore = model.undoCount();
    field.field().selectAll();
    typeText(field.field(), QStringLiteral("Интро "));
    EXPECT_EQ(model.segments->vector()[0].name, QStringLiteral("Интро"));
    EXPECT_TRUE(model.isRenamingSegment(segment.id));
    EXPECT_EQ(field.field().text(), QStringLiteral("Интро ")) << "typing is not overwritten";
    QTest::keyClick(&field.field(), Qt::Key_Return);
    EXPECT_FALSE(model.isRenamingSegment(segment.id));
    EXPECT_EQ(field.field().text(), QStringLiteral("Интро"));
    EXPECT_EQ(model.undoCount(), undoBefore + 1);

    model.undo();
    field.setSegmentName(model.segments->vector()[0].name);
    EXPECT_EQ(field.field().text(), segment.name);

    // Clearing the field renames nothing; finishing shows the stored name again.
    field.field().setFocus();
    field.field().selectAll();
    QTest::keyClick(&field.field(), Qt::Key_Backspace);
    EXPECT_EQ(model.segments->vector()[0].name, segment.name);
    QTest::keyClick(&field.field(), Qt::Key_Return);
    EXPECT_EQ(field.field().text(), segment.name);

    // The pencil focuses the field without renaming.
    field.field().clearFocus();
    QTest::mouseClick(&field.pencil(), Qt::LeftButton);
    EXPECT_TRUE(field.field().hasFocus());
    EXPECT_EQ(model.segments->vector()[0].name, segment.name);
}

TEST_F(ExportViewsTest, ExportSectionStates) {
    open();
    model.updateIn(1.0);
    model.updateOut(2.0);
    ExportSection section(model);
    settle();
    EXPECT_EQ(section.formatNote().text(), detailText(ExportMode::lossless));
    EXPECT_EQ(section.summaryStart().text(), QStringLiteral("00:00:00.800"));
    EXPECT_EQ(section.summaryLeadIn().text(), QStringLiteral("+00:00:00.200 до IN"));
    EXPECT_EQ(section.summaryDuration().text(), QStringLiteral("Длительность ≈ 00:00:01.200"));
    EXPECT_EQ(ExportSection::captionText(model),
              QStringLiteral("Исходное качество · сохранение на компьютере"));
    EXPECT_TRUE(section.exportButton().isEnabled());
    EXPECT_FALSE(section.batchButton().isVisibleTo(&section));
    screenshot(section, QStringLiteral("export-lossless"));

    QTest::mouseClick(&section.modePicker().segment(1), Qt::LeftButton);
    EXPECT_EQ(model.exportMode.get(), ExportMode::precise);
    settle();
    EXPECT_EQ(section.summaryLeadIn().text(), QStringLiteral("Выбранные границы"));
    EXPECT_EQ(section.formatTitle().text(), QStringLiteral("MP4 · H.264 · AAC"));
    EXPECT_EQ(ExportSection::captionText(model),
              QStringLiteral("Точные границы · сохранение на компьютере"));
    screenshot(section, QStringLiteral("export-precise"));

    // A refusal of the engine is shown with the way to the page where it is fixed.
    model.selectionOriginalAudioMuted = true;
    settle();
    EXPECT_TRUE(section.issueLine(1).isVisibleTo(&section));
    EXPECT_EQ(section.issueButton(1).text(), QStringLiteral("Перейти к аудио"));
    EXPECT_FALSE(section.exportButton().isEnabled());
    screenshot(section, QStringLiteral("export-refused"));
    QTest::mouseClick(&section.issueButton(1), Qt::LeftButton);
    EXPECT_EQ(model.activeInspectorKey.get(), InspectorSection::audio);
    model.selectionOriginalAudioMuted = false;

    // The list button follows the fragment export mode.
    model.addSegment();
    model.fragmentExportMode = FragmentExportMode::joined;
    settle();
    EXPECT_EQ(section.batchButton().text(), QStringLiteral("Объединить фрагменты (1)"));
    EXPECT_EQ(section.batchButton().isEnabled(), model.canJoinedExport());
    model.fragmentExportMode = FragmentExportMode::separate;
    settle();
    EXPECT_EQ(section.batchButton().text(), QStringLiteral("Экспортировать все (1)"));

    // While a job runs the progress block takes the buttons' place.
    model.isExporting = true;
    model.progress = 0.999;
    model.operationText = QStringLiteral("2 / 5 · Фрагмент 2");
    settle();
    EXPECT_FALSE(section.exportButton().isVisibleTo(&section));
    EXPECT_TRUE(section.progressBlock().exportBlock().isVisibleTo(&section));
    EXPECT_EQ(section.progressBlock().percent().text(), QStringLiteral("99 %"));
    screenshot(section, QStringLiteral("export-running"));
    model.isExporting = false;
    model.isSavingFrame = true;
    settle();
    EXPECT_FALSE(section.progressBlock().exportBlock().isVisibleTo(&section));
    EXPECT_TRUE(section.progressBlock().frameBlock().isVisibleTo(&section));
    model.isSavingFrame = false;
}

TEST_F(ExportViewsTest, ExportSectionWaitsForKeyframesInLosslessMode) {
    open();
    model.updateIn(1.0);
    model.updateOut(2.0);
    model.keyframes = {};
    ExportSection section(model);
    settle();
    EXPECT_EQ(section.summaryPending().text(),
              QStringLiteral("Для старта без потерь нужен анализ ключевых кадров"));
    EXPECT_TRUE(section.reanalyzeButton().isVisibleTo(&section));
    EXPECT_TRUE(section.reanalyzeButton().isEnabled());
    model.isAnalyzingKeyframes = true;
    settle();
    EXPECT_EQ(section.summaryPending().text(), QStringLiteral("Определяю фактический старт…"));
    EXPECT_FALSE(section.reanalyzeButton().isVisibleTo(&section));
    model.isAnalyzingKeyframes = false;
}

TEST(OperationProgressViewTest, PercentIsCutNotRounded) {
    EXPECT_EQ(OperationProgressView::percentText(0.999), QStringLiteral("99 %"));
    EXPECT_EQ(OperationProgressView::percentText(1.0), QStringLiteral("100 %"));
    EXPECT_EQ(OperationProgressView::percentText(0.29), QStringLiteral("29 %"));
    EXPECT_EQ(OperationProgressView::percentText(std::nan("")), QStringLiteral("0 %"));
}

TEST(InspectorExportButtonTest, ShowsTheRunningExportAndFadesWhenDisabled) {
    int pressed = 0;
    InspectorExportButton button(false, [&] { ++pressed; });
    EXPECT_EQ(button.text(), QStringLiteral("Экспорт"));
    EXPECT_EQ(button.objectName(), QStringLiteral("inspector.export"));
    EXPECT_EQ(button.accessibleName(), QStringLiteral("Открыть настройки экспорта"));
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(pressed, 1);
    button.setExporting(true);
    EXPECT_EQ(button.text(), QStringLiteral("Экспорт…"));
    EXPECT_DOUBLE_EQ(button.fillOpacity(), 1.0);
    button.setEnabled(false);
    EXPECT_DOUBLE_EQ(button.fillOpacity(), 0.35);
    screenshot(button, QStringLiteral("export-entry-disabled"));
}

} // namespace
} // namespace morvane
