/*
 * Drives the audio replacement sheet through its buttons, keys and fields and checks what it shows
 * against the state of a real model behind it. A typical test prepares the model with a video,
 * chooses files, answers the reference build and then the analysis, and lets the event loop turn
 * before it looks at the widgets. That order matters, because the analysis is requested only once
 * its reference sound exists. Two tests need no model and check the coverage strip's arithmetic on
 * plans built by hand.
 */
#include "audioreplace/views/AudioReplacementView.h"

#include "audio/AudioReplacementError.h"
#include "audioreplace/editing/AudioReplacementModel.h"
#include "audioreplace/editing/ReplacementScript.h"
#include "audioreplace/views/AudioReplacementCoverageStrip.h"
#include "audioreplace/views/AudioReplacementFileRow.h"
#include "audioreplace/views/AudioReplacementPositionField.h"
#include "controls/EditorTheme.h"
#include "controls/ElidedLabel.h"
#include "controls/ExportViewStyle.h"
#include "controls/LatticeProgressPanel.h"
#include "editor/EditorDialogs.h"
#include "support/EventLoop.h"
#include "support/Gallery.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace morvane {
namespace {

using test::matchedAnalysis;

// The sheet over a real replacement model whose analysis, stitch and reference sound are
// scripted: the test answers each call with the state it needs. "Закрыть" hides the sheet as
// the editor does.
class AudioReplacementViewTest : public ::testing::Test {
protected:
    // Sets up everything short of a context: the model is idle and has no video until prepare() is
    // called, which lets a test look at the bare sheet first. The C locale fixes the decimal
    // point, so position texts such as "7.250" do not depend on the machine.
    AudioReplacementViewTest() {
        QLocale::setDefault(QLocale::c());
        QDir(folder.path()).mkpath(QStringLiteral("stitched"));
        // The recordings exist on disk but hold plain text instead of audio. That is enough here,
        // as the scripted analysis answers without opening them.
        for (const QString& name :
             {QStringLiteral("a.wav"), QStringLiteral("b.wav"), QStringLiteral("c.wav")}) {
            QFile file(folder.filePath(name));
            file.open(QIODevice::WriteOnly);
            file.write("take");
        }
        // The lambda reads `chosen` at the moment of the click, so a test sets the list first and
        // then presses the add button.
        dialogs.choosePanelFiles = [this](const EditorDialogs::FilePanel&) { return chosen; };
        model = std::make_unique<AudioReplacementModel>(
            dialogs, folder.filePath(QStringLiteral("stitched")));
        // The services have to be in place before any files are chosen, since choosing them
        // already starts a reference build.
        script.install(*model);
        replacement.sourceURL = QUrl::fromLocalFile(QStringLiteral("/videos/лекция.mp4"));
        replacement.duration = 10;
        view = std::make_unique<AudioReplacementView>(*model, [this] {
            ++closes;
            view->hide();
        });
        view->show();
        // Keyboard focus needs an active window: the tests that type into a position field or
        // check hasFocus() rely on this wait.
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        settle();
    }
    // The waiting calls are ended first, so that no job is still running when the model goes. The
    // view is built on a reference to the model and therefore has to be destroyed before it. The
    // locale is put back because one test changes the process-wide default.
    ~AudioReplacementViewTest() override {
        QLocale::setDefault(QLocale::c());
        script.settleAll();
        view.reset();
        model.reset();
    }

    // The sheet redraws once per turn of the event loop.
    static void settle() { QTest::qWait(30); }
    QUrl take(const QString& name) const { return QUrl::fromLocalFile(folder.filePath(name)); }

    // Hands the model the current `replacement`, so a test that wants another duration changes
    // that field beforehand. The callback stands for the editor: it notes the path of the stitched
    // file and accepts it by returning true.
    void prepare() {
        model->prepare(replacement, [this](const QString& path, const AudioReplacementContext&) {
            commits << path;
            return true;
        });
        settle();
    }
    // The files chosen through the add button; the analysis waits for its reference sound.
    void choose(const QStringList& names) {
        chosen.clear();
        for (const QString& name : names)
            chosen << folder.filePath(name);
        view->addButton().click();
        settle();
    }
    // Prepared, the files chosen and the analysis answered with `result` made of them.
    void analysed(const QStringList& names,
                  const std::function<void(AudioReplacementAnalysis&)>& shape) {
        prepare();
        choose(names);
        ASSERT_EQ(script.references.count(), 1u);
        script.buildReference(0);
        ASSERT_EQ(script.analyses.count(), 1u);
        // By default every recording starts at 0 and lasts as long as the video, 10 s unless
        // changed, which leaves no gap. `shape` then alters only what the test is about, before
        // the model sees the answer. The fixed index 0 means this helper fits only the first
        // analysis of a test.
        AudioReplacementAnalysis result =
            matchedAnalysis(model->inputURLs.get(), replacement.duration, replacement.duration);
        shape(result);
        script.analyses.succeed(0, result);
        ASSERT_FALSE(model->isWorking());
        settle();
    }
    AudioReplacementFileRow& row(std::size_t index) { return *view->rows().at(index); }
    // Compares the whole style sheet text, so a label that carries any further styling does not
    // count as orange.
    static bool isOrange(const QLabel& label) {
        return label.styleSheet() == ExportViewStyle::textColor(EditorTheme::systemOrange());
    }

    QTemporaryDir folder;
    EditorDialogs dialogs = EditorDialogs::closingEverything();
    QStringList chosen;
    test::ReplacementScript script;
    std::unique_ptr<AudioReplacementModel> model;
    AudioReplacementContext replacement;
    std::unique_ptr<AudioReplacementView> view;
    QStringList commits;
    int closes = 0;
};

// Looks at the sheet twice: before prepare(), when even the video line is hidden, and after it,
// when the name and duration of the video appear. The apply button is visible in its place but
// disabled, as there is no analysis to stitch from.
TEST_F(AudioReplacementViewTest, AnEmptySheetOffersToChooseAndShowsTheVideoOnlyWithAContext) {
    EXPECT_EQ(view->size(), QSize(780, 670));
    EXPECT_FALSE(view->videoLine().isVisible()) << "no context yet";
    EXPECT_EQ(view->addButton().text(), QStringLiteral("Выбрать аудиофайлы…"));
    EXPECT_FALSE(view->countLabel().isVisible());
    EXPECT_FALSE(view->analyzeButton().isVisible());
    EXPECT_TRUE(view->introduction().isVisible());
    EXPECT_FALSE(view->review().isVisible());
    EXPECT_FALSE(view->progressPanel().isVisible());
    EXPECT_FALSE(view->errorLine().isVisible());
    EXPECT_EQ(view->applyButton().text(), QStringLiteral("Сшить и добавить"));
    EXPECT_FALSE(view->applyButton().isEnabled());
    EXPECT_EQ(view->headerButton().text(), QStringLiteral("Закрыть"));
    EXPECT_EQ(view->addButton().objectName(), QStringLiteral("audioReplacement.add"));
    EXPECT_EQ(view->applyButton().objectName(), QStringLiteral("audioReplacement.apply"));

    prepare();
    EXPECT_TRUE(view->videoLine().isVisible());
    EXPECT_EQ(view->videoName().text(), QStringLiteral("лекция.mp4"));
    EXPECT_EQ(view->videoDuration().text(), QStringLiteral("00:00:10.000"));
    test::saveToGallery(*view, QStringLiteral("audio-replacement-empty"));

    // With no work in progress Escape reaches the close callback, which counts it. The next test
    // shows the same key cancelling instead.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(closes, 1) << "Escape closes the idle sheet";
}

TEST_F(AudioReplacementViewTest, WhileWorkingTheHeaderCancelsAndNothingElseCanStartOrClose) {
    prepare();
    choose({QStringLiteral("a.wav"), QStringLiteral("b.wav"), QStringLiteral("c.wav")});
    // The model counts as analysing although the analysis service has not been called yet: the
    // reference sound is still unanswered, and that wait belongs to the operation.
    ASSERT_TRUE(model->isAnalyzing.get());
    EXPECT_EQ(view->addButton().text(), QStringLiteral("Догрузить аудиофайлы…"));
    EXPECT_EQ(view->countLabel().text(), QStringLiteral("Файлов: 3"));
    EXPECT_TRUE(view->analyzeButton().isVisible());

    // Shared by both kinds of work, because the sheet has to lock in the same way for an analysis
    // and a stitch. It changes nothing itself, so the operation is still running afterwards and
    // can be cancelled by the caller.
    const auto expectWorking = [this](const char* stage) {
        SCOPED_TRACE(stage);
        EXPECT_EQ(view->headerButton().text(), QStringLiteral("Отменить операцию"));
        EXPECT_FALSE(view->addButton().isEnabled());
        EXPECT_FALSE(view->analyzeButton().isEnabled());
        EXPECT_FALSE(view->applyButton().isEnabled());
        EXPECT_FALSE(view->review().isVisible());
        EXPECT_FALSE(view->introduction().isVisible());
        EXPECT_TRUE(view->progressPanel().isVisible());
        // Neither the system's dismissal nor a close request ends the sheet.
        view->reject();
        // A QCloseEvent starts out accepted, so finding it not accepted proves that the sheet
        // refused it. sendEvent() delivers it at once, and no turn of the event loop is needed
        // before the check.
        QCloseEvent close;
        QApplication::sendEvent(view.get(), &close);
        EXPECT_FALSE(close.isAccepted());
        EXPECT_TRUE(view->isVisible());
        EXPECT_EQ(closes, 0);
    };
    expectWorking("analysing");
    test::saveToGallery(*view, QStringLiteral("audio-replacement-analysing"));

    QTest::keyClick(view.get(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(model->isWorking()) << "Escape cancels the analysis";
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(view->headerButton().text(), QStringLiteral("Закрыть"));
    EXPECT_TRUE(view->introduction().isVisible()) << "no analysis was kept";

    // "Повторить анализ" starts again; the answer shows the review; a stitch works as well.
    view->analyzeButton().click();
    settle();
    ASSERT_TRUE(model->isAnalyzing.get());
    // The cancelled run has already used up an index, so the new calls are addressed as the latest
    // ones. The reference is answered before the analysis, which is not requested without it.
    script.buildReference(script.references.count() - 1);
    script.analyses.succeed(script.analyses.count() - 1,
                            matchedAnalysis(model->inputURLs.get(), 10, 10));
    settle();
    EXPECT_TRUE(view->review().isVisible());
    EXPECT_FALSE(view->introduction().isVisible());
    ASSERT_TRUE(view->applyButton().isEnabled());

    // The recordings cover all 10 s, so one press starts the stitch without a question about gaps.
    // It is left unanswered, which keeps the model rendering for the checks below.
    view->applyButton().click();
    settle();
    ASSERT_TRUE(model->isRendering.get());
    expectWorking("stitching");
    // Cancelling here differs from cancelling the analysis above: the finished analysis is kept,
    // so the sheet returns to the review and not to the introduction.
    view->headerButton().click();
    settle();
    EXPECT_FALSE(model->isWorking()) << "the header button cancels the stitch";
    EXPECT_TRUE(view->review().isVisible()) << "the analysis stays";
    EXPECT_EQ(closes, 0);
}

// The figure rounds halves away from zero, but says "100 %" only without a gap and "0 %" only
// when no recording plays, as the gaps and the offered action do.
TEST_F(AudioReplacementViewTest, TheCoverageFigureTellsWhatTheGapsTell) {
    struct Case {
        double coverage;
        int percent;
    };
    // 0.125 gives 12.5 and rounds up to 13, and 0.005 gives 0.5 and becomes 1. The two limits show
    // where rounding alone would mislead: 0.995 gives 99.5 but stays at 99 because a gap remains,
    // and 0.0001 gives 0.01 but is raised to 1 because something plays.
    for (const Case& c :
         {Case{0.125, 13}, Case{0.124, 12}, Case{0.0, 0}, Case{1.0, 100}, Case{0.005, 1},
          Case{0.994, 99}, Case{0.995, 99}, Case{0.9999, 99}, Case{0.0001, 1}}) {
        // A recording plays the covered share of 1000 s, the video's own sound the rest.
        const double covered = 1000 * c.coverage;
        AudioReplacementPlan plan{1000, {}, {}};
        // A share of 0 or 1 leaves out the piece that would have no length, so these plans hold a
        // single piece, and full coverage has no gap entry.
        if (covered > 0)
            plan.pieces.push_back({QUuid::createUuid(), 0, covered, 0});
        if (covered < 1000) {
            plan.pieces.push_back({std::nullopt, covered, 1000, covered});
            plan.gaps.push_back({covered, 1000});
        }
        EXPECT_EQ(AudioReplacementCoverageStrip::percent(plan), c.percent) << c.coverage;
    }
    EXPECT_EQ(AudioReplacementCoverageStrip::percent({}), 0) << "a plan of no length";
}

// Rectangles are the piece's times scaled to the strip's width. In the first case 2.5 of 10 s over
// 700 px starts the recording at 175, and its 7.5 s are 525 wide. Pieces without a source yield no
// rectangle, as the base colour already stands for the video's own sound.
TEST_F(AudioReplacementViewTest, TheStripDrawsEachPieceWithASourceAtItsPlaceAndAtLeastOneWide) {
    const QUuid source = QUuid::createUuid();
    struct Case {
        const char* name;
        AudioReplacementPlan plan;
        std::vector<QRectF> rects;
    };
    // In the hour-long plan 5 ms would be about 0.001 px, so the width is raised to 1. A plan of
    // length 0 is scaled as if it lasted 0.001 s: 0.0005 s becomes 350 px, and the second piece,
    // 0.0015 s long, becomes 1050 px. It runs past the right edge, so the rectangles are not cut
    // to the strip.
    const std::vector<Case> cases{
        {"own sound and a recording",
         {10, {{std::nullopt, 0, 2.5, 0}, {source, 2.5, 10, 0}}, {{0, 2.5}}},
         {QRectF(175, 0, 525, 20)}},
        {"five milliseconds in an hour",
         {3600, {{std::nullopt, 0, 1800, 0}, {source, 1800, 1800.005, 0}}, {}},
         {QRectF(350, 0, 1, 20)}},
        {"a plan of no length counts 1 ms",
         {0, {{source, 0, 0.0005, 0}, {source, 0.0005, 0.002, 0}}, {}},
         {QRectF(0, 0, 350, 20), QRectF(350, 0, 1050, 20)}},
        {"no source", {10, {{std::nullopt, 0, 10, 0}}, {{0, 10}}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<QRectF> rects = AudioReplacementCoverageStrip::pieceRects(c.plan, 700);
        ASSERT_EQ(rects.size(), c.rects.size());
        for (std::size_t i = 0; i < rects.size(); ++i) {
            // Positions come from floating-point division, so they are compared within a
            // tolerance, while the height is a fixed 20.
            EXPECT_NEAR(rects[i].x(), c.rects[i].x(), 1e-6);
            EXPECT_NEAR(rects[i].width(), c.rects[i].width(), 1e-6);
            EXPECT_EQ(rects[i].height(), 20);
        }
    }

    // Drawn: the accent where the recording plays, the orange base elsewhere.
    AudioReplacementCoverageStrip strip;
    strip.resize(700, 20);
    strip.setPlan(cases[0].plan);
    // The recording begins at x = 175, so the sample at 100 lies in the video's own sound and the
    // one at 400 in the recording. Only the order of the channels is compared, which does not tie
    // the test to exact colour values.
    const QImage image = strip.grab().toImage();
    const QColor early = image.pixelColor(100, 10);
    const QColor late = image.pixelColor(400, 10);
    EXPECT_GT(early.red(), early.blue()) << "orange at 0.3 over nothing";
    EXPECT_GT(late.blue(), late.red()) << "the accent";
    EXPECT_EQ(strip.accessibleName(), QStringLiteral("Покрытие новыми записями: 75 процентов"));
}

// Runs one recording through different placements and checks that every part of the review tells
// the same story: figure, strip, gap chips, warning and the title of the apply button. Any gap at
// all, even 40 ms, changes the title to the one that keeps the original sound.
TEST_F(AudioReplacementViewTest, TheReviewShowsCoverageGapsAndTheMatchingApplyTitle) {
    struct Case {
        const char* name;
        double duration;
        // Start and length of the one recording; a negative length leaves it unmatched.
        double start;
        double length;
        // How long its sound lasts from its start; below `length` its last moments are quiet.
        double sounding;
        QString figure;
        QStringList chips;
        bool warning;
        QString apply;
    };
    const QString stitch = QStringLiteral("Сшить и добавить");
    const QString proceed = QStringLiteral("Продолжить с оригинальным звуком");
    // The figures follow from covered time over video length: 1 of 8 s is 12.5 and shows 13, 2.75
    // of 10 s is 27.5 and shows 28, 29 of 30 s is 96.7 and shows 97. With 29.96 of 30 s the result
    // is 99.87, which is held at 99 because of the gap. In the last case the recording lasts 31 s,
    // yet the gap ends at 30 with the video.
    const std::vector<Case> cases{
        {"whole video", 10, 0, 10, 10, QStringLiteral("100 %"), {}, false, stitch},
        {"an eighth",
         8,
         0,
         1,
         1,
         QStringLiteral("13 %"),
         {QStringLiteral("00:00:01.000 – 00:00:08.000")},
         false,
         proceed},
        {"a little under an eighth",
         1000,
         0,
         124,
         124,
         QStringLiteral("12 %"),
         {QStringLiteral("00:02:04.000 – 00:16:40.000")},
         false,
         proceed},
        {"a gap in the middle",
         10,
         7.25,
         2.75,
         2.75,
         QStringLiteral("28 %"),
         {QStringLiteral("00:00:00.000 – 00:00:07.250")},
         false,
         proceed},
        {"nothing matched",
         10,
         0,
         -1,
         -1,
         QStringLiteral("0 %"),
         {QStringLiteral("00:00:00.000 – 00:00:10.000")},
         true,
         proceed},
        // A recording that ends before the video leaves the rest to the video's own sound,
        // however short: the figure stays under 100 % while the action asks to confirm it.
        {"the recording ends with the video",
         30,
         0,
         30,
         30,
         QStringLiteral("100 %"),
         {},
         false,
         stitch},
        {"the recording ends 40 ms early",
         30,
         0,
         29.96,
         29.96,
         QStringLiteral("99 %"),
         {QStringLiteral("00:00:29.960 – 00:00:30.000")},
         false,
         proceed},
        {"the recording ends 1 s early",
         30,
         0,
         29,
         29,
         QStringLiteral("97 %"),
         {QStringLiteral("00:00:29.000 – 00:00:30.000")},
         false,
         proceed},
        // A recording that lasts to the video's end but whose sound stops before it: quiet last
        // moments shorter than a pause are its own, a longer quiet is a gap.
        {"the sound stops 40 ms before the end",
         30,
         0,
         30,
         29.96,
         QStringLiteral("100 %"),
         {},
         false,
         stitch},
        {"the sound stops 1 s before the end",
         30,
         0,
         31,
         29,
         QStringLiteral("97 %"),
         {QStringLiteral("00:00:29.000 – 00:00:30.000")},
         false,
         proceed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so the calls and the context of the previous case are ended
        // before the next begins. The scripted calls keep counting across cases, which is why the
        // reference index is remembered here and not assumed to be 0.
        script.settleAll();
        model->close();
        replacement.duration = c.duration;
        const std::size_t references = script.references.count();
        prepare();
        choose({QStringLiteral("a.wav")});
        ASSERT_EQ(script.references.count(), references + 1);
        script.buildReference(references);
        // The length of 1 s is only a placeholder; a matched case overwrites it below together
        // with the start and the sounding range. An unmatched one keeps it without effect, since a
        // recording with no start covers nothing.
        AudioReplacementAnalysis result = matchedAnalysis(model->inputURLs.get(), c.duration, 1);
        AudioReplacementFile& file = result.files[0];
        if (c.length < 0) {
            file.status = AudioReplacementMatch::unmatched;
            file.alignedStart.reset();
        } else {
            file.alignedStart = c.start;
            file.sourceDuration = c.length;
            // The range is relative to the recording: with a start of 7.25 and 2.75 s of sound it
            // covers the video from 7.25 to 10.
            file.activeRanges = {{0, c.sounding}};
        }
        script.analyses.succeed(script.analyses.count() - 1, result);
        settle();

        ASSERT_TRUE(view->review().isVisible());
        EXPECT_EQ(view->coverageFigure().text(), c.figure);
        // chopped(2) drops the space and the percent sign, so "13 %" is announced as "13" followed
        // by the spoken word for percent.
        EXPECT_EQ(view->coverageStrip().accessibleName(),
                  QStringLiteral("Покрытие новыми записями: ") + c.figure.chopped(2) +
                      QStringLiteral(" процентов"));
        EXPECT_EQ(view->gapSection().isVisible(), !c.chips.isEmpty());
        EXPECT_EQ(view->gapChips(), c.chips);
        EXPECT_EQ(view->noReplacementWarning().isVisible(), c.warning);
        // The strip's own plan is asked for its rectangles. None come back exactly when no piece
        // has a source, the same condition that shows the warning.
        EXPECT_EQ(
            AudioReplacementCoverageStrip::pieceRects(view->coverageStrip().plan(), 100).empty(),
            c.warning)
            << "an all-orange strip exactly without a replacement";
        EXPECT_EQ(view->applyButton().text(), c.apply);
        EXPECT_TRUE(view->applyButton().isEnabled());
        EXPECT_GE(view->rowArea().height(), 110);
        // The name is a C string, so one side is made a std::string to compare the text and not
        // the pointers.
        if (c.name == std::string("a gap in the middle"))
            test::saveToGallery(*view, QStringLiteral("audio-replacement-gaps"));
        if (c.name == std::string("the recording ends 40 ms early"))
            test::saveToGallery(*view, QStringLiteral("audio-replacement-short-gap"));
    }
}

TEST_F(AudioReplacementViewTest, RowsShowTheirStatusAndPlaceARecordingByHand) {
    // One recording for each kind of row: silent without a start, ambiguous with a proposed start
    // of 7.25, and unmatched without a start. Only the last two can be placed by hand.
    analysed({QStringLiteral("a.wav"), QStringLiteral("b.wav"), QStringLiteral("c.wav")},
             [](AudioReplacementAnalysis& result) {
                 result.files[0].status = AudioReplacementMatch::silent;
                 result.files[0].alignedStart.reset();
                 result.files[0].issue = QStringLiteral("В записи только тишина");
                 result.files[1].status = AudioReplacementMatch::ambiguous;
                 result.files[1].alignedStart = 7.25;
                 result.files[1].sourceDuration = 2;
                 result.files[2].status = AudioReplacementMatch::unmatched;
                 result.files[2].alignedStart.reset();
             });
    ASSERT_EQ(view->rows().size(), 3u);
    test::saveToGallery(*view, QStringLiteral("audio-replacement-rows"));

    AudioReplacementFileRow& silent = row(0);
    EXPECT_EQ(silent.symbolName(), QStringLiteral("exclamationmark.circle"));
    EXPECT_EQ(silent.statusLabel().text(), QStringLiteral("Только тишина"));
    EXPECT_TRUE(isOrange(silent.statusLabel()));
    EXPECT_FALSE(silent.positionControls().isVisible());
    EXPECT_EQ(silent.issueLabel().text(), QStringLiteral("В записи только тишина"));
    EXPECT_TRUE(silent.issueLabel().isVisible());

    // A failed recording looks the same.
    AudioReplacementFile failed = silent.file();
    failed.status = AudioReplacementMatch::failed;
    EXPECT_FALSE(AudioReplacementFileRow::positionEditable(failed));
    EXPECT_EQ(AudioReplacementFileRow::statusText(failed), QStringLiteral("Не удалось прочитать"));

    AudioReplacementFileRow& ambiguous = row(1);
    EXPECT_EQ(ambiguous.statusLabel().text(), QStringLiteral("Нужна проверка позиции"));
    EXPECT_TRUE(ambiguous.positionControls().isVisible());
    EXPECT_TRUE(ambiguous.acceptButton().isVisible());
    EXPECT_FALSE(ambiguous.issueLabel().isVisible());
    EXPECT_EQ(ambiguous.positionField().width(), 115);
    EXPECT_EQ(ambiguous.positionField().accessibleName(), QStringLiteral("Позиция записи: b"));
    // The locale's decimal separator, followed when the locale changes.
    EXPECT_EQ(ambiguous.positionField().text(), QStringLiteral("7.250"));
    // Changing the default locale does not by itself update text that is already shown. The event
    // is sent by hand to make the field format its value again, and from here on the decimal
    // separator is a comma.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QEvent change(QEvent::LocaleChange);
    QApplication::sendEvent(&ambiguous.positionField(), &change);
    EXPECT_EQ(ambiguous.positionField().text(), QStringLiteral("7,250"));

    // Text the format cannot read never reaches the model.
    ambiguous.positionField().setText(QStringLiteral("3.5"));
    // Text set by code is not a user's edit, so the field is marked as modified to make commit()
    // treat it as one. With the Russian locale "3.5" cannot be read, and the field falls back to
    // the last good value.
    ambiguous.positionField().setModified(true);
    ambiguous.positionField().commit();
    settle();
    EXPECT_EQ(model->analysis.get()->files[1].status, AudioReplacementMatch::ambiguous);
    EXPECT_EQ(ambiguous.positionField().text(), QStringLiteral("7,250"));

    // The button takes the position as shown, without any typing, and turns a proposal into a
    // match confirmed by hand.
    ambiguous.acceptButton().click();
    settle();
    const AudioReplacementFile& placed = model->analysis.get()->files[1];
    EXPECT_EQ(placed.status, AudioReplacementMatch::matched);
    EXPECT_EQ(placed.alignedStart, 7.25) << "the shown position unchanged";
    EXPECT_EQ(ambiguous.symbolName(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_EQ(ambiguous.statusLabel().text(), QStringLiteral("Позиция подтверждена вручную"));
    EXPECT_FALSE(isOrange(ambiguous.statusLabel()));
    EXPECT_EQ(ambiguous.issueLabel().text(), QStringLiteral("Позиция задана вручную"));
    EXPECT_FALSE(ambiguous.acceptButton().isVisible());
    EXPECT_TRUE(ambiguous.positionControls().isVisible()) << "still editable";

    // Without a start the field shows 0 and the button places the recording there.
    AudioReplacementFileRow& unmatched = row(2);
    EXPECT_EQ(unmatched.positionField().text(), QStringLiteral("0,000"));
    unmatched.acceptButton().click();
    settle();
    // The start was empty before the click although the field displayed zero. An empty optional
    // never equals 0.0, so this proves that a start was really stored.
    EXPECT_EQ(model->analysis.get()->files[2].alignedStart, 0.0);
    EXPECT_EQ(model->analysis.get()->files[2].status, AudioReplacementMatch::matched);

    // A typed number in the locale's format is committed with Return.
    unmatched.positionField().setFocus();
    // Everything is selected so that the typed digits replace "0,000" and are not inserted into
    // it.
    unmatched.positionField().selectAll();
    QTest::keyClicks(&unmatched.positionField(), QStringLiteral("1,5"));
    QTest::keyClick(&unmatched.positionField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(model->analysis.get()->files[2].alignedStart, 1.5);
    EXPECT_EQ(unmatched.positionField().text(), QStringLiteral("1,500"));
}

// The title of the apply button is what the user agrees to. The full coverage at first offers a
// plain stitch; moving the 10 s recording to 2.5 leaves the first 2.5 s to the video, so that
// press only commits the position and a second one, under the new title, is needed.
TEST_F(AudioReplacementViewTest, ApplyCommitsATypedPositionAndAsksAgainWhenItOpenedAGap) {
    analysed({QStringLiteral("a.wav")}, [](AudioReplacementAnalysis&) {});
    ASSERT_EQ(view->applyButton().text(), QStringLiteral("Сшить и добавить"));
    AudioReplacementPositionField& field = row(0).positionField();
    field.setFocus();
    // Without focus the typed keys and the commit on pressing the button would not be tested at
    // all, so the test stops here.
    ASSERT_TRUE(field.hasFocus());
    field.selectAll();
    QTest::keyClicks(&field, QStringLiteral("2.5"));
    // Pressed without Return: the position is committed first, and it opened a gap.
    view->applyButton().click();
    settle();
    EXPECT_EQ(model->analysis.get()->files[0].alignedStart, 2.5);
    EXPECT_EQ(script.stitches.count(), 0u) << "nothing stitched from a button without filling";
    EXPECT_FALSE(model->isWorking());
    EXPECT_EQ(view->applyButton().text(), QStringLiteral("Продолжить с оригинальным звуком"));
    EXPECT_EQ(view->gapChips(), QStringList{QStringLiteral("00:00:00.000 – 00:00:02.500")});

    view->applyButton().click();
    settle();
    ASSERT_EQ(script.stitches.count(), 1u);
    // The second press was made under the title that mentions the original sound, so the request
    // now carries the permission to fill gaps along with the moved start.
    EXPECT_TRUE(script.lastStitch().fillGaps);
    EXPECT_EQ(script.lastStitch().analysis.files[0].alignedStart, 2.5);
    // 480'000 frames at 48 kHz are 10 s, the length of the video. The file is written to the
    // requested output before the model is told of success, and the model then passes it to the
    // commit callback.
    script.stitch(0, 480'000);
    settle();
    EXPECT_EQ(commits.size(), 1) << "the stitched file goes to the editor";
}

TEST_F(AudioReplacementViewTest, ARowsRemoveButtonTakesOutItsRecording) {
    analysed({QStringLiteral("a.wav"), QStringLiteral("b.wav")}, [](AudioReplacementAnalysis&) {});
    ASSERT_EQ(view->rows().size(), 2u);
    AudioReplacementFileRow& second = row(1);
    // The tooltip carries the full path, while accessible names use the file name without its
    // extension.
    EXPECT_EQ(second.nameLabel().toolTip(), folder.filePath(QStringLiteral("b.wav")));
    EXPECT_EQ(second.removeButton().accessibleName(), QStringLiteral("Убрать запись: b"));

    // The row behind `second` leaves the list with this click, so the checks below fetch the
    // remaining row anew.
    second.removeButton().click();
    settle();
    ASSERT_EQ(model->analysis.get()->files.size(), 1u);
    EXPECT_EQ(model->analysis.get()->files[0].url, take(QStringLiteral("a.wav")));
    // The recording has to leave the chosen inputs and the analysis together. If only one of them
    // shrank, the two would no longer match, and the sheet could not offer the stitch without a
    // new analysis.
    EXPECT_EQ(model->inputURLs.get(), std::vector<QUrl>{take(QStringLiteral("a.wav"))});
    ASSERT_EQ(view->rows().size(), 1u);
    EXPECT_EQ(row(0).removeButton().accessibleName(), QStringLiteral("Убрать запись: a"));
    EXPECT_EQ(view->countLabel().text(), QStringLiteral("Файлов: 1"));
    EXPECT_TRUE(view->applyButton().isEnabled()) << "the analysis still matches the inputs";
}

TEST_F(AudioReplacementViewTest, TheModelsErrorIsShownUnchanged) {
    prepare();
    choose({QStringLiteral("a.wav")});
    // The reference is built successfully so that the failure comes from the analysis itself,
    // which is requested only after it.
    script.buildReference(0);
    script.analyses.fail(
        0, std::make_exception_ptr(AudioReplacementError(QStringLiteral("Файл не читается."))));
    settle();
    // Stops the test when there is no error, because the text is dereferenced two lines further
    // on.
    ASSERT_TRUE(model->error->has_value());
    EXPECT_TRUE(view->errorLine().isVisible());
    EXPECT_EQ(view->errorText().text(), *model->error.get());
    test::saveToGallery(*view, QStringLiteral("audio-replacement-error"));
}

} // namespace
} // namespace morvane
