/*
 * Tests the sidebar section for vertical framing together with the inspectors inside it. The
 * section picks its block from the plan at the playhead, so most tests set a plan or seek, call
 * show() to let the refresh through, and then read widgets. In the other direction they click the
 * section's controls and read the plan or the editor. The later tests follow the manual ranges:
 * setting points A and B, creating a range, then adding, changing and visiting its keys. Without
 * show() between a change and a check, a test would read the state from before it.
 */
#include "reframe/VerticalEditingFixture.h"

#include "controls/SegmentedPicker.h"
#include "reframe/ReframeComponentsOf.h"
#include "reframe/views/ManualReframeInspector.h"
#include "reframe/views/SmartLayoutInspector.h"
#include "reframe/views/StackedLayoutInspector.h"
#include "reframe/views/VerticalFrameSection.h"
#include "support/Gallery.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace morvane {
namespace {

using test::montage;
using test::trackingPlan;
using Block = VerticalFrameSection::Block;

// The section as the inspector shows it: 344 points wide on the dark sidebar.
class VerticalSectionViews : public test::VerticalEditingTest {
protected:
    void SetUp() override {
        VerticalEditingTest::SetUp();
        range(0, 4, 1);
        test::onSidebar(section);
        section.setFixedWidth(320);
    }

    // Lets the coalesced refreshes run.
    void show() {
        // The size is adjusted last, because a refresh may show or hide blocks and so change the
        // height the section needs.
        settle();
        QCoreApplication::processEvents();
        section.adjustSize();
    }

    void picture(const QString& name) {
        show();
        // The width stays fixed and the height follows the content, so each picture is as tall as
        // the block it shows.
        section.resize(320, section.sizeHint().height());
        test::saveToGallery(section, QStringLiteral("vertical-section-") + name);
    }

    ManualReframeInspector& manual() { return section.manualInspector(); }

    // A tracking plan over 0…4 whose tracker was unsure for `lost` seconds from 1 s.
    static VerticalReframe planWithLoss(double lost) {
        // The fourth value of a sample tells whether the tracker was sure. The sample at 1 s is
        // unsure and the next sure one ends the loss, so 0.5 gives a loss from 1 to 1.5 s. Keep
        // `lost` below 3, or the samples are no longer in order of time; 0 puts two samples at 1
        // s, a loss of no length.
        VerticalReframe plan = trackingPlan(0, 4);
        plan.samples = CowVector<ReframeSample>{{0, 0.3, 0.5, true, std::nullopt},
                                                {1, 0.4, 0.5, false, std::nullopt},
                                                {1 + lost, 0.5, 0.5, true, std::nullopt},
                                                {4, 0.7, 0.5, true, std::nullopt}};
        return plan;
    }

    // Built before SetUp() runs, when the selection and the plan are not yet set, so it depends on
    // the refreshes in show() to catch up.
    VerticalFrameSection section{model, test::reframeComponentsOf(model)};
};

TEST_F(VerticalSectionViews, TheBlockFollowsThePlanInForceAtTheEditingTime) {
    show();
    EXPECT_EQ(section.shownBlock(), Block::noPlan);
    // isVisibleTo() asks whether the widget would be seen if the section were shown, so it works
    // without a window on screen.
    EXPECT_FALSE(section.montageHeader().isVisibleTo(&section));
    picture(QStringLiteral("no-plan"));

    setPlan(trackingPlan(0, 4));
    show();
    EXPECT_EQ(section.shownBlock(), Block::tracking);
    EXPECT_EQ(section.modePicker().current(), 0);
    EXPECT_EQ(section.footNote().text(), QStringLiteral("Для этого фрагмента: точный срез с "
                                                        "перекодированием. Расширение диапазона "
                                                        "потребует нового анализа."));
    picture(QStringLiteral("tracking"));

    // Segment 0 is tracking, 1 the two halves and 2 the smart layout. A click goes the whole way:
    // the picker changes the plan, and the refreshed section then shows what the plan says.
    section.modePicker().segment(1).click();
    show();
    ASSERT_TRUE(plan()->stackedLayout);
    EXPECT_EQ(section.shownBlock(), Block::stackedOrSmart);
    EXPECT_EQ(section.layoutTitle().text(), QStringLiteral("9:16 · две половины"));
    // Both layouts share one block, so the block alone does not tell them apart; the title and the
    // visible inspector do.
    EXPECT_TRUE(section.stackedInspector().isVisibleTo(&section));
    EXPECT_FALSE(section.smartInspector().isVisibleTo(&section));
    picture(QStringLiteral("two-halves"));

    section.modePicker().segment(2).click();
    show();
    EXPECT_EQ(section.layoutTitle().text(), QStringLiteral("9:16 · умная раскладка"));
    EXPECT_TRUE(section.smartInspector().isVisibleTo(&section));
    EXPECT_EQ(section.smartInspector().cards().size(), 2u);
    EXPECT_EQ(section.footNote().text(), QStringLiteral("Для этого фрагмента: точный срез, MP4 "
                                                        "9:16. Настройки блоков сохраняются в "
                                                        "проекте."));
    picture(QStringLiteral("smart"));

    // The width picker writes the plan's width.
    section.resolution(Block::stackedOrSmart).setCurrentIndex(1);
    // setCurrentIndex() alone does not emit activated, the signal for a choice made by the user,
    // so it is sent here to stand for the click.
    emit section.resolution(Block::stackedOrSmart).activated(1);
    EXPECT_EQ(plan()->outputWidth, 1080);

    section.removeLayoutButton().click();
    show();
    EXPECT_FALSE(plan());
    EXPECT_EQ(section.shownBlock(), Block::noPlan);
}

TEST_F(VerticalSectionViews, AMontagePieceWithoutAPlanShowsTheMontageHeaderThatRemovesTheWhole) {
    // The selection starts with the playhead at 1 s, inside the first piece, which has a tracking
    // plan. The second piece, 2 to 4 s, has none.
    setPlan(montage({{0, 2, trackingPlan(0, 2)}, {2, 4, std::nullopt}}));
    show();
    EXPECT_EQ(section.shownBlock(), Block::tracking);

    // The playhead moves into the piece without a plan.
    model.transport().seek(3);
    show();
    EXPECT_EQ(section.shownBlock(), Block::noPlan);
    // The block is the same as with no plan at all; the header is what tells the user that a
    // montage still exists around this empty piece.
    EXPECT_TRUE(section.montageHeader().isVisibleTo(&section));
    picture(QStringLiteral("montage"));
    section.removeMontageButton().click();
    // The whole montage goes, including the plan of the first piece, although the playhead stands
    // in the second.
    EXPECT_FALSE(plan());
}

TEST_F(VerticalSectionViews, LossLinesShowOnlyAboveOneHundredthOfASecond) {
    const struct {
        double lost;
        bool shown;
    } cases[] = {{0.5, true}, {0.015625, true}, {0.0078125, false}, {0, false}};
    for (const auto& each : cases) {
        setPlan(planWithLoss(each.lost));
        show();
        EXPECT_EQ(section.lossLines().isVisibleTo(&section), each.shown) << each.lost;
    }
    setPlan(planWithLoss(0.5));
    show();
    EXPECT_EQ(section.lossLabel().text(), QStringLiteral("Потеря объекта: 00:00:00.500"));
}

TEST_F(VerticalSectionViews, ASoundOnlySelectionKeepsOnlyTheRemoval) {
    setPlan(trackingPlan(0, 4));
    model.storeSelectionAudioOnly(true);
    show();
    EXPECT_FALSE(section.modePicker().isEnabled());
    EXPECT_FALSE(manual().isEnabled());
    // The parts are disabled one by one while the content around them stays enabled. In Qt a
    // disabled parent disables its children, so disabling the content would take the removal away
    // too.
    EXPECT_TRUE(section.content().isEnabled());
    EXPECT_EQ(section.footNote().text(),
              QStringLiteral("Кадрирование не применяется к экспорту звука."));
    // Going back to picture and sound has to enable the same controls again, with the plan still
    // in place.
    model.storeSelectionAudioOnly(false);
    show();
    EXPECT_TRUE(section.modePicker().isEnabled());
    EXPECT_TRUE(manual().isEnabled());
}

TEST_F(VerticalSectionViews, APortraitSourceKeepsThePickerWithItsNote) {
    show();
    // The note is checked as hidden for the first source, so that its appearance below can only
    // come from the portrait one.
    EXPECT_FALSE(section.portraitNote().isVisibleTo(&section));
    // The same picture standing: 1080 × 1920.
    const QString portrait = folder.filePath(QStringLiteral("портрет.mp4"));
    ASSERT_TRUE(
        QFile::copy(test::MediaFixtures::make(QStringLiteral("vertical-editing-portrait.mp4"),
                                              {"-f", "lavfi", "-i", "testsrc2=s=1080x1920:r=30:d=4",
                                               "-c:v", "libx264", "-preset", "ultrafast", "-g",
                                               "30", "-pix_fmt", "yuv420p"}),
                    portrait));
    // Opening another file may ask about unsaved changes. The answer is supplied here, before
    // open(), so the test does not wait for a person.
    model.dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
    open(portrait);
    show();
    EXPECT_TRUE(section.portraitNote().isVisibleTo(&section));
    EXPECT_TRUE(section.modePicker().isEnabled());
}

// --- The manual ranges -----------------------------------------------------------------------

TEST_F(VerticalSectionViews, AAndBWorkOnlyInsideInToOutBothEndsIncluded) {
    setPlan(trackingPlan(0, 4));
    range(1, 3, 1);
    const struct {
        double playhead;
        bool enabled;
    } cases[] = {{0.99, false}, {1, true}, {2, true}, {3, true}, {3.01, false}};
    for (const auto& each : cases) {
        model.transport().seek(each.playhead);
        show();
        EXPECT_EQ(manual().boundaryButton(true).isEnabled(), each.enabled) << each.playhead;
        EXPECT_EQ(manual().boundaryButton(false).isEnabled(), each.enabled) << each.playhead;
    }
}

TEST_F(VerticalSectionViews, TheOrderWarningShowsOnlyForTwoPointsThatCannotMakeARange) {
    setPlan(trackingPlan(0, 4));
    show();
    // The button holds several labels, and the second one found shows the point's time. The lookup
    // goes by child order, so adding a label in front of it in the inspector breaks this line.
    EXPECT_EQ(manual().boundaryButton(true).findChildren<QLabel*>().at(1)->text(),
              QStringLiteral("Не задана"));
    model.transport().seek(3);
    show();
    manual().boundaryButton(true).click();
    show();
    // Only A: no warning yet, nothing to create.
    EXPECT_FALSE(manual().orderWarning().isVisibleTo(&section));
    EXPECT_FALSE(manual().createButton().isEnabled());
    model.transport().seek(2);
    show();
    manual().boundaryButton(false).click();
    show();
    // A is at 3 s and B at 2 s, so the points are in the wrong order: the warning shows and no
    // range can be made.
    EXPECT_TRUE(manual().orderWarning().isVisibleTo(&section));
    EXPECT_FALSE(manual().createButton().isEnabled());

    model.transport().seek(1);
    show();
    // Setting A again replaces the old point. With A at 1 s and B still at 2 s the order is right,
    // and B did not have to be touched.
    manual().boundaryButton(true).click();
    show();
    EXPECT_FALSE(manual().orderWarning().isVisibleTo(&section));
    ASSERT_TRUE(manual().createButton().isEnabled());
    EXPECT_FALSE(manual().selectedRangeBlock().isVisibleTo(&section));
    manual().createButton().click();
    show();
    ASSERT_EQ(plan()->manualRanges.size(), 1u);
    ASSERT_EQ(manual().rangeRows().size(), 1u);
    // A new range comes with one key already in it, which is why the row counts 1 before any key
    // was added.
    EXPECT_EQ(manual().rangeRows()[0].select->findChildren<QLabel*>().at(0)->text(),
              QStringLiteral("Участок 1 · ключи: 1"));
    EXPECT_TRUE(manual().selectedRangeBlock().isVisibleTo(&section));
}

TEST_F(VerticalSectionViews, TheKeysOfTheSelectedRangeFollowThePlayhead) {
    setPlan(trackingPlan(0, 4));
    vertical().setManualBoundary(1, true);
    vertical().setManualBoundary(3, false);
    vertical().addManualRange();
    ASSERT_TRUE(vertical().selectedManualRange());
    // The playhead goes to A, where the range's first key lies.
    model.transport().seek(1);
    show();

    // One key, at the playhead: no jump, no delete, no second key here.
    ASSERT_EQ(manual().keyRows().size(), 1u);
    // The first key has nothing before it to jump from, and a range must keep at least one key, so
    // both buttons are off. A second key at the same time is refused as well.
    EXPECT_FALSE(manual().keyRows()[0].jump->isEnabled());
    EXPECT_FALSE(manual().keyRows()[0].remove->isEnabled());
    EXPECT_FALSE(manual().addKeyButton().isEnabled());

    // Editing switched on, the playhead inside the range and off every key.
    // A new range switches editing on; the box follows the editor both ways.
    EXPECT_TRUE(manual().editingBox().isChecked());
    manual().editingBox().click();
    EXPECT_FALSE(vertical().isEditingManualReframe);
    manual().editingBox().click();
    EXPECT_TRUE(vertical().isEditingManualReframe);
    model.transport().seek(2);
    show();
    EXPECT_EQ(manual().editingCaption().text(),
              QStringLiteral("Перетаскивание создаст ключ в 00:00:02.000"));
    ASSERT_TRUE(manual().addKeyButton().isEnabled());
    manual().addKeyButton().click();
    show();
    ASSERT_EQ(manual().keyRows().size(), 2u);
    // With two keys the limits loosen: the second can jump, and the first may now be removed.
    EXPECT_TRUE(manual().keyRows()[1].jump->isEnabled());
    EXPECT_TRUE(manual().keyRows()[0].remove->isEnabled());
    manual().keyRows()[1].jump->click();
    show();
    // The flag is checked in the plan first and then on the button, so both the write and the
    // refresh that follows it are covered.
    EXPECT_TRUE(vertical().selectedManualRange()->keys[1].jump);
    EXPECT_TRUE(manual().keyRows()[1].jump->isChecked());

    // Outside the range the caption sends the user back inside.
    model.transport().seek(3.5);
    show();
    EXPECT_EQ(manual().editingCaption().text(),
              QStringLiteral("Для правки перейдите внутрь выбранного A–B. В точке B включается "
                             "трекер."));
    EXPECT_FALSE(manual().addKeyButton().isEnabled());

    // A key's time seeks there.
    manual().keyRows()[0].time->click();
    show();
    // The first key is at 1 s, so the playhead comes back into the range from 3.5 s.
    EXPECT_DOUBLE_EQ(model.currentTime, 1);
}

TEST_F(VerticalSectionViews, TheKeyListScrollsPastItsHeight) {
    setPlan(trackingPlan(0, 4));
    vertical().setManualBoundary(0.5, true);
    vertical().setManualBoundary(3.5, false);
    vertical().addManualRange();
    vertical().setEditingManualReframe(true);
    // The keys fall at 0.8, 1.1 and so on up to 3.2 s, all inside A–B and each at a time of its
    // own. With the key the range starts with at 0.5 s that makes ten. settle() comes before the
    // key is added, because the key takes its time from the playhead.
    for (int i = 1; i <= 9; ++i) {
        model.transport().seek(0.5 + i * 0.3);
        settle();
        vertical().addManualKeyAtCursor();
    }
    show();
    ASSERT_EQ(manual().keyRows().size(), 10u);
    // The list stops growing at its maximum while the rows inside need more, and that difference
    // is what makes it scroll. With too few keys the second check would fail.
    EXPECT_EQ(manual().keyList().height(), ManualReframeInspector::keyListMaximumHeight);
    EXPECT_GT(manual().keyList().widget()->sizeHint().height(),
              ManualReframeInspector::keyListMaximumHeight);
    picture(QStringLiteral("manual-keys"));
}

} // namespace
} // namespace morvane
