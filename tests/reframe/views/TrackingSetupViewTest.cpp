/*
 * Drives the dialog that picks whom to track, from the request in the editor to the plan that
 * comes out. The helper open() loads the detector with people, asks for the chooser and builds the
 * view on the pending request; each test then chooses by button, by key or by drawing an outline.
 * Confirming closes the request at once and leaves the work to jobs, so a test has to settle them
 * before it looks at the plan or the undo count. The button for confirming is enabled only while
 * the current choice can be tracked.
 */
#include "reframe/TrackingJobsFixture.h"

#include "core/TimecodeFormatter.h"
#include "reframe/ReframeComponentsOf.h"
#include "reframe/views/TrackingSetupImage.h"
#include "reframe/views/TrackingSetupView.h"
#include "support/Gallery.h"

#include <QCheckBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace morvane {
namespace {

// Boxes are x, y, width and height as fractions of the frame. These two do not overlap: the left
// one ends at 0.1 + 0.2 = 0.3 and the right one starts at 0.6.
const SubjectBox left{0.1, 0.2, 0.2, 0.6};
const SubjectBox right{0.6, 0.25, 0.18, 0.55};

// The chooser of a real request, over the frame the editor read, as the shell opens it.
class TrackingSetupViews : public test::TrackingJobsTest {
protected:
    void SetUp() override {
        TrackingJobsTest::SetUp();
        range(0, 4, 1);
    }

    // Asks for the chooser with `found` on the frame and opens it.
    void
    open(std::vector<SubjectBox> found,
         void (VerticalTrackingEditing::*ask)() = &VerticalTrackingEditing::prepareTrackingSetup) {
        // The detector gets its people before the request is made, so that the request can find
        // them. The view comes last, because it is built from the request that expectChooser() has
        // checked.
        people.detector->people = std::move(found);
        (tracking().*ask)();
        expectChooser();
        view = std::make_unique<TrackingSetupView>(model, test::reframeComponentsOf(model),
                                                   *tracking().trackingSetup.get());
        view->show();
        QCoreApplication::processEvents();
    }

    // A drag between two points of the frame (fractions; outside 0…1 leaves the frame).
    void drag(QPointF from, QPointF to) {
        // Fractions are mapped through imageRect(), the frame's place inside the widget, so the
        // same numbers hold whatever size the frame is fitted to.
        TrackingSetupImage& image = view->image();
        const QRectF frame = image.imageRect();
        const auto point = [&](QPointF at) {
            return QPointF(frame.x() + at.x() * frame.width(), frame.y() + at.y() * frame.height());
        };
        QTest::mousePress(&image, Qt::LeftButton, {}, point(from).toPoint());
        // Two moves, halfway and at the end. A drag from x = 0.7 to −0.2 passes 0.25 first, so the
        // outline is followed as it grows and not only set on release.
        for (const double step : {0.5, 1.0}) {
            const QPointF at = point(from + (to - from) * step);
            QMouseEvent move(QEvent::MouseMove, at, image.mapToGlobal(at), Qt::NoButton,
                             Qt::LeftButton, {});
            QCoreApplication::sendEvent(&image, &move);
        }
        QTest::mouseRelease(&image, Qt::LeftButton, {}, point(to).toPoint());
    }

    // ASSERT_TRUE leaves this helper only, not the calling test; it keeps the lines below from
    // reading an empty box. One pixel of 690 is about 0.0014, so 4e-3 allows for rounding at both
    // ends of a drag.
    static void expectBox(const std::optional<SubjectBox>& box, const QRectF& wanted) {
        ASSERT_TRUE(box);
        // Pointer positions are whole pixels of a frame about 690 points wide.
        EXPECT_NEAR(box->x, wanted.x(), 4e-3);
        EXPECT_NEAR(box->y, wanted.y(), 4e-3);
        EXPECT_NEAR(box->width, wanted.width(), 4e-3);
        EXPECT_NEAR(box->height, wanted.height(), 4e-3);
    }

    std::unique_ptr<TrackingSetupView> view;
};

TEST_F(TrackingSetupViews, OnePersonIsChosenAtOnceAndReturnStartsTracking) {
    // With a single person there is nothing to decide, so the box is selected and the confirm
    // button enabled without a click.
    open({left});
    EXPECT_EQ(view->width(), 760);
    EXPECT_FALSE(view->manualBox().isChecked());
    EXPECT_EQ(view->selected(), left);
    EXPECT_TRUE(view->confirmButton().isEnabled());
    EXPECT_EQ(view->confirmButton().text(), QStringLiteral("Начать отслеживание"));
    EXPECT_EQ(view->footer().text(),
              TimecodeFormatter::string(tracking().trackingAnalysisDuration(), true) +
                  QStringLiteral(" · локально на компьютере"));
    EXPECT_EQ(view->hint().text(), QStringLiteral("Нажмите на рамку нужного объекта. Если его не "
                                                  "удалось найти, включите ручное выделение."));
    // The person's button covers the person on the fitted frame.
    ASSERT_EQ(view->image().candidateButtons().size(), 1U);
    EXPECT_EQ(view->image().candidateButtons()[0]->geometry(),
              view->image().shownRect(left).toRect());

    QTest::keyClick(view.get(), Qt::Key_Return);
    // The chooser is gone before the jobs have run; the samples are there only after settleJobs().
    EXPECT_FALSE(tracking().showsTrackingSetup);
    settleJobs();
    ASSERT_TRUE(plan());
    EXPECT_FALSE(plan()->samples.empty());
}

TEST_F(TrackingSetupViews, TwoPeopleWaitForAChoiceAndEscapeDismisses) {
    open({left, right});
    EXPECT_FALSE(view->selected());
    EXPECT_FALSE(view->confirmButton().isEnabled());
    const std::vector<QPushButton*>& buttons = view->image().candidateButtons();
    ASSERT_EQ(buttons.size(), 2U);
    EXPECT_EQ(buttons[1]->accessibleName(), QStringLiteral("Выбрать объект 2"));
    buttons[1]->click();
    EXPECT_EQ(view->selected(), right);
    EXPECT_TRUE(view->confirmButton().isEnabled());
    test::saveToGallery(*view, QStringLiteral("tracking-setup-candidates"));

    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_FALSE(tracking().showsTrackingSetup);
    // Dismissing clears the request itself as well as the flag that shows it, and no plan is
    // written.
    EXPECT_FALSE(tracking().trackingSetup->has_value());
    EXPECT_FALSE(plan());
}

TEST_F(TrackingSetupViews, WithNobodyFoundTheSubjectIsOutlinedWithinTheFrame) {
    open({});
    EXPECT_TRUE(view->manualBox().isChecked());
    EXPECT_EQ(view->hint().text(), QStringLiteral("Обведите нужный объект мышью. Размер кадра и "
                                                  "масштаб блока сохранятся."));
    EXPECT_FALSE(view->confirmButton().isEnabled());

    // From bottom right to top left, ending beyond the frame's left edge.
    drag({0.7, 0.8}, {-0.2, 0.3});
    // The corners are put in order and cut to the frame: x from −0.2…0.7 becomes 0…0.7, and y from
    // 0.3 to 0.8 gives a height of 0.5.
    expectBox(view->selected(), QRectF(0, 0.3, 0.7, 0.5));
    EXPECT_TRUE(view->confirmButton().isEnabled());
    test::saveToGallery(*view, QStringLiteral("tracking-setup-outline"));

    // An outline 2 % wide is too small to track.
    drag({0.5, 0.2}, {0.52, 0.6});
    // The small outline stays selected, so the user still sees what was drawn; only confirming is
    // refused.
    ASSERT_TRUE(view->selected());
    EXPECT_FALSE(view->confirmButton().isEnabled());

    // Unticking drops the outline until a person is pressed; there is none here.
    drag({0.2, 0.2}, {0.5, 0.6});
    EXPECT_TRUE(view->confirmButton().isEnabled());
    view->manualBox().setChecked(false);
    EXPECT_FALSE(view->selected());
    EXPECT_FALSE(view->confirmButton().isEnabled());
}

TEST_F(TrackingSetupViews, AManualKeyIsOutlinedEvenWhenPeopleWereFound) {
    // The correction adds a key to an existing plan, so the plan is set before the chooser is
    // asked for.
    setPlan(test::trackingPlan(0, 4));
    open({left}, &VerticalTrackingEditing::prepareManualTrackingCorrection);
    EXPECT_TRUE(view->manualBox().isChecked());
    EXPECT_FALSE(view->selected());
    EXPECT_EQ(view->confirmButton().text(), QStringLiteral("Сохранить ключ"));
    for (QPushButton* button : view->image().candidateButtons())
        EXPECT_FALSE(button->isVisibleTo(view.get()));

    drag({0.3, 0.2}, {0.5, 0.7});
    // Counted after the outline is drawn, so the one new step belongs to the confirmation alone.
    const std::size_t steps = model.undoCount();
    view->confirmButton().click();
    settleJobs();
    EXPECT_FALSE(tracking().showsTrackingSetup);
    EXPECT_EQ(model.undoCount(), steps + 1);
}

} // namespace
} // namespace morvane
