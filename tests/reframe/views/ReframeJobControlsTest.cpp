/*
 * Drives the buttons of the vertical section and of the preview overlay, and checks what they
 * start in the tracking, smart layout and crop editing components of one shared model. Clicks go
 * in through real widgets; the outcome is read back from those components or from the plan. A seek
 * or a plan change has to be followed by show() before a widget is read. Jobs are frozen with the
 * detector's gate: close it, start the job, wait until the detector is waiting, look at the
 * widgets, then cancel, release and settle.
 */
#include "reframe/TrackingJobsFixture.h"

#include "controls/LatticeProgressPanel.h"
#include "reframe/ReframeComponentsOf.h"
#include "reframe/editing/SmartLayoutEdits.h"
#include "reframe/editing/SmartPanelCropEditing.h"
#include "reframe/views/ManualReframeInspector.h"
#include "reframe/views/SmartCropOverlay.h"
#include "reframe/views/SmartLayoutInspector.h"
#include "reframe/views/SmartPanelCard.h"
#include "reframe/views/VerticalFrameSection.h"
#include "reframe/views/VerticalPreviewOverlay.h"
#include "support/Gallery.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace morvane {
namespace {

using Block = VerticalFrameSection::Block;
using test::waitUntil;

// The vertical section's controls that start, show and cancel the 9:16 jobs, with the person
// service scripted.
class ReframeJobControls : public test::TrackingJobsTest {
protected:
    void SetUp() override {
        TrackingJobsTest::SetUp();
        // The seeks to 3.9 and 4 and the plan over 0 to 4 in the tests below depend on this range
        // ending at 4.
        range(0, 4, 1);
        test::onSidebar(section);
        // With the width fixed, adjustSize() in show() can change only the height.
        section.setFixedWidth(320);
    }

    // Brings the section up to date after a model change. Settling comes first, the event pass
    // then delivers what was posted, and only after that is the size taken, because another block
    // may be showing by then.
    void show() {
        settle();
        QCoreApplication::processEvents();
        section.adjustSize();
    }

    // Drops the setup that a click has just opened, so that the next click is judged from a state
    // without a pending request.
    void dismiss() {
        tracking().dismissTrackingSetup();
        show();
    }

    SmartPanelCropEditing& crop() { return model.componentRegistry().get<SmartPanelCropEditing>(); }

    // As a member of the derived fixture it is built after the base's model and destroyed before
    // it, so its reference to the model stays valid.
    VerticalFrameSection section{model, test::reframeComponentsOf(model)};
};

TEST_F(ReframeJobControls, TheSectionAsksForASubjectAndContinuesOnlyWithAQuarterSecondLeft) {
    show();
    ASSERT_EQ(section.shownBlock(), Block::noPlan);
    ASSERT_TRUE(section.chooseSubjectButton().isEnabled());
    section.chooseSubjectButton().click();
    expectChooser();
    // expectChooser() passes for each of the three buttons in this test, so flags like this one
    // tell a new choice from a continuation or a manual correction.
    EXPECT_FALSE(tracking().isContinuingTracking());
    dismiss();

    setPlan(test::trackingPlan(0, 4));
    show();
    ASSERT_EQ(section.shownBlock(), Block::tracking);
    EXPECT_TRUE(section.retrackButton().isEnabled());
    // The range ends at 4. From 1 there are 3 s left, which is plenty; from 3.9 there is 0.1 s,
    // less than the required 0.25, so the button goes off and the note switches to the reason.
    const struct {
        double at;
        bool canContinue;
        QString note;
    } cases[] = {
        {1, true, QStringLiteral("Готовое начало и будущие ручные ключи сохранятся.")},
        {3.9, false,
         QStringLiteral("Нужен участок не короче ¼ секунды до следующего ручного ключа или конца "
                        "фрагмента.")},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.at);
        model.transport().seek(each.at);
        show();
        EXPECT_EQ(section.continueButton().isEnabled(), each.canContinue);
        EXPECT_EQ(section.continueNote().text(), each.note);
    }

    // The loop left the playhead at 3.9, where the button is disabled, and click() on a disabled
    // button does nothing.
    model.transport().seek(1);
    show();
    section.continueButton().click();
    expectChooser();
    EXPECT_TRUE(tracking().isContinuingTracking());
    dismiss();

    ManualReframeInspector& manual = section.manualInspector();
    ASSERT_TRUE(manual.manualKeyButton().isEnabled());
    manual.manualKeyButton().click();
    expectChooser();
    EXPECT_TRUE(tracking().isManualTrackingCorrection());
    dismiss();
    // The manual key needs the playhead inside IN–OUT, OUT excluded.
    model.transport().seek(4);
    show();
    EXPECT_FALSE(manual.manualKeyButton().isEnabled());
}

TEST_F(ReframeJobControls, ASmartJobShowsItsProgressOverTheDisabledSectionAndCancels) {
    vertical().setVerticalLayoutMode(VerticalLayoutMode::smart);
    show();
    // Kept for the last line, which checks that a cancelled job leaves the plan as it was.
    const std::optional<VerticalReframe> before = plan();
    EXPECT_FALSE(section.smartProgress().isVisibleTo(&section));
    people.detector->people = {SubjectBox{0.4, 0.2, 0.1, 0.5}};
    // Closed before the click. With an open gate the job could be over before its progress is
    // looked at.
    people.detector->gate.close();
    section.smartInspector().findHeroesButton().click();
    ASSERT_TRUE(waitUntil([&] { return people.detector->gate.isWaiting(); }));
    QCoreApplication::processEvents();
    // isVisibleTo() asks whether the panel would be seen with the section on screen, so the answer
    // does not depend on the section itself being shown.
    EXPECT_TRUE(section.smartProgress().isVisibleTo(&section));
    EXPECT_FALSE(section.content().isEnabled());
    QCoreApplication::processEvents();
    section.show();
    QCoreApplication::processEvents();
    section.resize(320, section.sizeHint().height());
    test::saveToGallery(section, QStringLiteral("vertical-section-smart-progress"));

    // Cancelling comes before the release: the detector's answer with its one person then reaches
    // a job that is already cancelled and has to be dropped.
    section.smartProgress().onCancel();
    people.detector->gate.release();
    settleJobs();
    QCoreApplication::processEvents();
    EXPECT_FALSE(section.smartProgress().isVisibleTo(&section));
    EXPECT_TRUE(section.content().isEnabled());
    EXPECT_EQ(plan(), before);
}

TEST_F(ReframeJobControls, ACardTracksItsPanelAndOpensItsCropEditor) {
    vertical().setVerticalLayoutMode(VerticalLayoutMode::smart);
    show();
    std::vector<SmartPanelCard*> cards = section.smartInspector().cards();
    ASSERT_GE(cards.size(), 2U);
    // The ID is noted before the clicks, as it identifies the panel in the request and in the crop
    // editor alike.
    const QUuid id = cards[0]->shownPanel().id;
    ASSERT_NE(cards[0]->trackButton(), nullptr);
    EXPECT_EQ(cards[0]->trackButton()->text(), QStringLiteral("Отслеживать…"));
    ASSERT_TRUE(cards[0]->trackButton()->isEnabled());
    cards[0]->trackButton()->click();
    expectChooser();
    ASSERT_TRUE(tracking().trackingRequest());
    EXPECT_EQ(tracking().trackingRequest()->panelID, id);
    dismiss();

    // Fetched again because dismiss() refreshes the section, and pointers taken before that may no
    // longer be the cards on show.
    cards = section.smartInspector().cards();
    cards[0]->cropButton().click();
    // The click starts a preparation that ends later, and the editor is there to be read once that
    // is over.
    ASSERT_TRUE(waitUntil([&] { return !smart().isPreparingSmartLayout; }));
    ASSERT_TRUE(crop().smartPanelEditor->has_value());
    EXPECT_EQ(crop().smartPanelEditor->value().panelID(), id);
}

// A 1920 × 1080 frame under the overlay, as the preview shows it.
class SmartOverlayPreview : public ReframeJobControls {
protected:
    void SetUp() override {
        ReframeJobControls::SetUp();
        QImage picture(900, 800, QImage::Format_RGB32);
        picture.fill(Qt::black);
        QPainter painter(&picture);
        QLinearGradient gradient(0, 0, 900, 0);
        gradient.setColorAt(0, QColor(30, 60, 140));
        gradient.setColorAt(1, QColor(200, 120, 40));
        // A 16:9 picture centred in the label: 900 × 9 / 16 is about 506, and (800 − 506) / 2 =
        // 147 is left above it.
        painter.fillRect(QRectF(0, 147, 900, 506), gradient);
        painter.setBrush(QColor(240, 240, 240));
        painter.drawEllipse(QPointF(450, 400), 90, 160);
        preview.setPixmap(QPixmap::fromImage(picture));
        preview.setFixedSize(900, 800);
    }

    // Parent of the overlay that the test creates with new, so it deletes the overlay. That
    // happens before the section and the model go, since members of the derived fixture are
    // destroyed first.
    QLabel preview;
};

TEST_F(SmartOverlayPreview, PanelsInForceAreOutlinedOnTheFrameAndOpenTheirCropEditor) {
    SmartPanel top = SmartLayoutEdits::newPanel(QStringLiteral("Герой 1"), {0.25, 0, 0.5, 1});
    SmartPanel bottom = SmartLayoutEdits::newPanel(QStringLiteral("Экран"));
    top.destination = SubjectBox{0, 0, 1, 0.35};
    bottom.destination = SubjectBox{0, 0.35, 1, 0.65};
    StackedLayout stacked;
    stacked.smart = SmartLayout::make({top, bottom});
    setPlan(VerticalReframe::stacked(0, 4, 1920, 1080, 720, stacked));
    auto* layer = new VerticalPreviewOverlay(model, test::reframeComponentsOf(model), &preview);
    layer->setGeometry(preview.rect());
    preview.show();
    show();
    SmartCropOverlay& overlay = layer->smartOverlay();
    ASSERT_TRUE(overlay.isVisibleTo(&preview));
    // The 9:16 canvas takes the full height of 800, so it is 800 × 9 / 16 = 450 wide and starts at
    // (900 − 450) / 2 = 225.
    EXPECT_EQ(overlay.canvasRect(), QRectF(225, 0, 450, 800));
    const std::vector<QPushButton*>& buttons = overlay.panelButtons();
    ASSERT_EQ(buttons.size(), 2U);
    // The seam lies at 0.35 × 800 = 280, which leaves 520 for the lower panel.
    EXPECT_EQ(buttons[0]->geometry(), QRect(225, 0, 450, 280));
    EXPECT_EQ(buttons[1]->geometry(), QRect(225, 280, 450, 520));
    EXPECT_EQ(buttons[1]->toolTip(), QStringLiteral("Изменить область исходника: Экран"));
    EXPECT_EQ(buttons[1]->accessibleName(), QStringLiteral("Изменить кадрирование: Экран"));
    // Beside the frame the player gets the clicks.
    EXPECT_EQ(layer->childAt(100, 400), nullptr);
    // The point is inside the canvas (225 to 675) and below the seam at 280, so it belongs to the
    // second panel. The same point is probed again during the job and after it.
    EXPECT_EQ(layer->childAt(450, 500), buttons[1]);
    test::saveToGallery(preview, QStringLiteral("smart-crop-overlay"));

    // While a job runs every click reaches the player.
    people.detector->gate.close();
    smart().findSmartSubjects();
    ASSERT_TRUE(waitUntil([&] { return people.detector->gate.isWaiting(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(layer->childAt(450, 500), nullptr);
    // Cancelled while the detector still waits, so that the job cannot replace the layout and
    // bottom.id is still in force for the final check.
    smart().cancelSmartLayout();
    people.detector->gate.release();
    settleJobs();
    QCoreApplication::processEvents();
    EXPECT_EQ(layer->childAt(450, 500), overlay.panelButtons()[1]);

    overlay.panelButtons()[1]->click();
    ASSERT_TRUE(waitUntil([&] { return !smart().isPreparingSmartLayout; }));
    ASSERT_TRUE(crop().smartPanelEditor->has_value());
    EXPECT_EQ(crop().smartPanelEditor->value().panelID(), bottom.id);
}

} // namespace
} // namespace morvane
