#include "foreground/views/SubjectSelectionState.h"

#include "core/MorvaneError.h"
#include "foreground/VideoForegroundSetup.h"
#include "support/EventLoop.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace morvane {
namespace {

using Tool = SubjectSelectionState::Tool;
using Point = VideoObjectSelection::Point;
using Operation = VideoObjectSelection::Operation;

// The two halves let a test tell where the preview is coloured and where it is clear.
QByteArray whiteSquarePNG() {
    // Left half white, right half black.
    QImage image(16, 8, QImage::Format_Grayscale8);
    image.fill(0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            image.setPixel(x, y, qRgb(255, 255, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // An image can be saved only to a device that is open for writing.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A mask service that counts its calls, records the selections it was asked about, can be slowed
// and can be made to fail or find nothing.
struct ScriptedMasks {
    // The counters and switches are atomic because the test sets and reads them while a call may
    // be running on another thread.
    std::atomic<int> calls{0};
    std::atomic<int> delayMilliseconds{0};
    std::atomic<bool> fails{false};
    std::atomic<bool> findsNothing{false};
    // Guards `asked`, which, being a vector, can't be appended to from several calls at once.
    std::mutex mutex;
    std::vector<VideoObjectSelection> asked;

    // The returned function points back to this object, which must therefore outlive every call
    // made through it. It ignores the cancellation token, so a cancelled call still runs to its
    // end and delivers a late answer for the state to discard.
    SubjectSelectionState::MaskService service() {
        return [this](const QImage&, const VideoObjectSelection& selection,
                      const CancellationTokenPtr&) -> std::optional<QByteArray> {
            // What this call answers is decided when it starts.
            const bool failing = fails;
            const bool nothing = findsNothing;
            const int delay = delayMilliseconds;
            {
                std::lock_guard lock(mutex);
                asked.push_back(selection);
            }
            // Counted after the selection is recorded and before the delay. A test that sees the
            // count rise therefore knows that the call has read its switches and, with a delay
            // set, is still at work.
            ++calls;
            if (delay > 0)
                QThread::msleep(delay);
            if (failing)
                throw MorvaneError(MorvaneError::Case::frameUnavailable);
            if (nothing)
                return std::nullopt;
            return whiteSquarePNG();
        };
    }
};

// A 400 × 200 frame (the shorter side is the height).
QImage frame() {
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::darkGray);
    return image;
}

// Every state is built by `make` with the scripted service and a change counter of the same
// fixture. A state is local to its test and is gone before the fixture's destructor runs.
class SubjectSelectionStateTest : public ::testing::Test {
protected:
    // A recognition that still waits for its delay when a test ends is let run out (it ends
    // cancelled, its state gone), so that nothing of it outlives the test.
    ~SubjectSelectionStateTest() override { test::runEventsFor(300); }

    // The starting selection is empty by default. The change callback writes to this fixture, so a
    // state must not be kept beyond the test.
    std::unique_ptr<SubjectSelectionState> make(VideoObjectSelection selection = {},
                                                bool recognitionEnabled = true) {
        auto state = std::make_unique<SubjectSelectionState>(frame(), std::move(selection),
                                                             recognitionEnabled, masks.service());
        state->changed = [this] { ++changes; };
        return state;
    }
    // A drag through the points, then its end.
    static void stroke(SubjectSelectionState& state, std::vector<QPointF> points) {
        // Each step passes the stroke's first point along with the current one, as a pointer drag
        // does. A single point therefore stands for a click.
        for (const QPointF& point : points)
            state.drag(points.front(), point);
        state.endDrag();
    }
    // Compares each coordinate to within 1e-5, which leaves room for rounding in the stored
    // points.
    static bool near(const Point& a, const Point& b) {
        return std::abs(a.x - b.x) < 1e-5 && std::abs(a.y - b.y) < 1e-5;
    }

    // Members are destroyed after the destructor's body has run, so the service is still there for
    // a computation that ends during that last wait.
    ScriptedMasks masks;
    // Raised by every change notice from a state; a test can compare it before and after to see
    // that nothing was reported.
    int changes = 0;
};

// Each case runs on a fresh state, so the numbers of operations, revisions and undo steps all
// start from nothing.
TEST_F(SubjectSelectionStateTest, StrokesBecomeOperationsByTool) {
    struct Case {
        const char* name;
        Tool tool;
        bool removing;
        std::vector<QPointF> points;
        // None: nothing is committed.
        std::optional<Operation> expected;
    };
    // Brush radii on a 400 × 200 frame: 0.035 × 200 ÷ 400 across, 0.035 across the height.
    const double rx = 0.035 * 200 / 400;
    // The two radii differ because coordinates are fractions of each side: 0.035 of the shorter
    // side is 7 pixels, which is 0.0175 of the width and 0.035 of the height.
    const double ry = 0.035;
    // A brush keeps or removes by tool, and the eraser does so with the switch off; a lasso goes
    // by the switch. An open lasso, or one of three points, becomes the rectangle around its
    // points with 0.000001 added at the far sides, so 0.6 becomes 0.600001, though never beyond 1.
    // With five points ending at (0.31, 0.32), close to the start at (0.3, 0.3), the drawn shape
    // is kept. A height of 0.203 − 0.2 = 0.003 is under the 0.005 limit.
    const std::vector<Case> cases = {
        {"a click with the adding brush is a dot",
         Tool::keep,
         false,
         {{0.5, 0.5}},
         Operation{VideoObjectSelection::Kind::brush, {{0.5, 0.5}}, rx, ry, true}},
        {"a click with the removing brush",
         Tool::erase,
         false,
         {{0.25, 0.75}},
         Operation{VideoObjectSelection::Kind::brush, {{0.25, 0.75}}, rx, ry, false}},
        {"a click with the lasso adds nothing", Tool::object, false, {{0.5, 0.5}}, std::nullopt},
        {"a straight lasso keeps the rectangle it spans",
         Tool::object,
         false,
         {{0.2, 0.2}, {0.4, 0.35}, {0.6, 0.5}},
         Operation{VideoObjectSelection::Kind::object,
                   {{0.2, 0.2}, {0.600001, 0.2}, {0.600001, 0.500001}, {0.2, 0.500001}},
                   0,
                   0,
                   true}},
        {"with the switch on the rectangle removes",
         Tool::object,
         true,
         {{0.2, 0.2}, {0.6, 0.5}},
         Operation{VideoObjectSelection::Kind::object,
                   {{0.2, 0.2}, {0.600001, 0.2}, {0.600001, 0.500001}, {0.2, 0.500001}},
                   0,
                   0,
                   false}},
        {"a closed lasso keeps its drawn shape",
         Tool::object,
         false,
         {{0.3, 0.3}, {0.5, 0.3}, {0.5, 0.5}, {0.3, 0.5}, {0.31, 0.32}},
         Operation{VideoObjectSelection::Kind::object,
                   {{0.3, 0.3}, {0.5, 0.3}, {0.5, 0.5}, {0.3, 0.5}, {0.31, 0.32}},
                   0,
                   0,
                   true}},
        {"three points closing on their start still make a rectangle",
         Tool::object,
         false,
         {{0.3, 0.3}, {0.5, 0.4}, {0.31, 0.31}},
         Operation{VideoObjectSelection::Kind::object,
                   {{0.3, 0.3}, {0.500001, 0.3}, {0.500001, 0.400001}, {0.3, 0.400001}},
                   0,
                   0,
                   true}},
        {"a rectangle thinner than 0.005 is dropped",
         Tool::object,
         false,
         {{0.2, 0.2}, {0.6, 0.203}},
         std::nullopt},
        {"points outside the frame are pressed onto its edges",
         Tool::object,
         false,
         {{-0.5, 0.1}, {1.4, 1.2}},
         Operation{
             VideoObjectSelection::Kind::object, {{0, 0.1}, {1, 0.1}, {1, 1}, {0, 1}}, 0, 0, true}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto state = make();
        state->setTool(test.tool);
        state->setRemoving(test.removing);
        // Read after the tool and the switch are set, so that the difference below comes from the
        // stroke alone.
        const int revision = state->revision();
        stroke(*state, test.points);
        // Ending a drag empties the points being drawn whether or not the stroke is committed.
        EXPECT_TRUE(state->points().empty());
        // A dropped stroke leaves no trace: no operation and no new revision.
        if (!test.expected) {
            EXPECT_TRUE(state->selection().operations.empty());
            EXPECT_EQ(state->revision(), revision);
            continue;
        }
        // Stops here if nothing was committed, because the first operation is read next.
        ASSERT_EQ(state->selection().operations.size(), 1u);
        const Operation& made = state->selection().operations[0];
        EXPECT_EQ(made.kind, test.expected->kind);
        EXPECT_EQ(made.keep, test.expected->keep);
        EXPECT_DOUBLE_EQ(made.radiusX, test.expected->radiusX);
        EXPECT_DOUBLE_EQ(made.radiusY, test.expected->radiusY);
        ASSERT_EQ(made.points.size(), test.expected->points.size());
        for (std::size_t index = 0; index < made.points.size(); ++index)
            EXPECT_TRUE(near(made.points[index], test.expected->points[index]))
                << index << ": " << made.points[index].x << ", " << made.points[index].y;
        // A whole drag is one revision and one undo step, however many points it had.
        EXPECT_EQ(state->revision(), revision + 1);
        EXPECT_EQ(state->undoCount(), 1u);
    }
}

// Distance is measured from the last point kept, not from the last one offered: 0.5011 is only
// 0.0006 from the dropped 0.5005 but 0.0011 from 0.5.
TEST_F(SubjectSelectionStateTest, DragPointsAreThinnedAndCapped) {
    auto state = make();
    state->setTool(Tool::keep);
    state->drag({0.5, 0.5}, {0.5, 0.5});
    state->drag({0.5, 0.5}, {0.5005, 0.5});
    state->drag({0.5, 0.5}, {0.5011, 0.5});
    EXPECT_EQ(state->points().size(), 2u) << "0.0005 away is dropped, 0.0011 away is kept";
    // Neighbouring points are 0.002 apart, and at index 400 x jumps back to 0.1 on a new row, so
    // thinning removes none of them. With the two already there 602 are offered, and the cap alone
    // holds the stroke at 512.
    for (int index = 0; index < 600; ++index)
        state->drag({0.5, 0.5}, {0.002 * (index % 400) + 0.1, 0.1 + 0.001 * (index / 400)});
    EXPECT_EQ(state->points().size(), SubjectSelectionState::strokeLimit);
    state->endDrag();
    ASSERT_EQ(state->selection().operations.size(), 1u);
    EXPECT_EQ(state->selection().operations[0].points.size(), 512u);
    // A stroke that reached the cap still has to be a valid selection.
    EXPECT_TRUE(state->selection().isValid());
}

TEST_F(SubjectSelectionStateTest, UndoKeepsFortyStepsAndANewEditEmptiesRedo) {
    auto state = make();
    state->setTool(Tool::keep);
    // Each click is an edit of its own. The last is at 0.01 + 0.02 · 40 = 0.81, inside the frame,
    // so no two dots fall on the same place.
    for (int index = 0; index < 41; ++index)
        stroke(*state, {{0.01 + 0.02 * index, 0.5}});
    EXPECT_EQ(state->selection().operations.size(), 41u);
    // The history is one step shorter than the number of edits: the state before the first click
    // has been pushed out.
    EXPECT_EQ(state->undoCount(), 40u);
    for (int index = 0; index < 40; ++index)
        state->undo();
    EXPECT_FALSE(state->canUndo());
    EXPECT_EQ(state->selection().operations.size(), 1u) << "the oldest step is forgotten";
    EXPECT_EQ(state->redoCount(), 40u);
    // With no step left, undoing changes nothing and adds no revision, as the sum at the end
    // confirms.
    state->undo();
    EXPECT_EQ(state->selection().operations.size(), 1u);

    // From one operation, two steps forward give three and leave 40 − 2 = 38 to redo.
    state->redo();
    state->redo();
    EXPECT_EQ(state->selection().operations.size(), 3u);
    EXPECT_EQ(state->redoCount(), 38u);
    // A new edit in the middle of the history makes the undone steps unreachable, so they are
    // thrown away.
    stroke(*state, {{0.9, 0.9}});
    EXPECT_FALSE(state->canRedo());
    EXPECT_EQ(state->selection().operations.size(), 4u);
    // Undo and redo raise the revision just like edits: 41 clicks, 40 undos that had an effect,
    // two redos and the last click. The number never goes back, so it can mark an earlier result
    // as out of date.
    EXPECT_EQ(state->revision(), 41 + 40 + 2 + 1);
}

// The last click is at 0.01 + 0.015 · 64 = 0.97, still inside the frame, so it is the limit of 64
// operations that refuses it and not its position.
TEST_F(SubjectSelectionStateTest, ASixtyFifthOperationIsNotCommitted) {
    auto state = make();
    state->setTool(Tool::keep);
    for (int index = 0; index < 65; ++index)
        stroke(*state, {{0.01 + 0.015 * index, 0.5}});
    EXPECT_EQ(state->selection().operations.size(), 64u);
}

// Settings of the tool are not edits: they add neither a revision nor an undo step. A brush size
// out of range is moved to the nearest limit instead of being refused.
TEST_F(SubjectSelectionStateTest, ToolBrushAndSwitchChangesDoNotTouchTheSelection) {
    auto state = make(VideoObjectSelection::rectangle());
    const int revision = state->revision();
    state->setTool(Tool::erase);
    state->setRemoving(true);
    state->setBrushSize(0.5);
    EXPECT_DOUBLE_EQ(state->brushSize(), SubjectSelectionState::maximumBrushSize);
    state->setBrushSize(0.001);
    EXPECT_DOUBLE_EQ(state->brushSize(), SubjectSelectionState::minimumBrushSize);
    EXPECT_EQ(state->revision(), revision);
    EXPECT_EQ(state->undoCount(), 0u);
}

TEST_F(SubjectSelectionStateTest, ClearingAsksForAnObjectAndDisablesApplying) {
    auto state = make(VideoObjectSelection::rectangle());
    state->recognize();
    // Recognition runs in the background, so its result can be read only once the analysis has
    // ended.
    ASSERT_TRUE(test::waitUntil([&] { return !state->analyzing(); }));
    EXPECT_TRUE(state->recognized());
    EXPECT_TRUE(state->canApply(true));
    EXPECT_TRUE(state->canClear());

    state->clear();
    EXPECT_FALSE(state->canClear());
    EXPECT_TRUE(state->selection().operations.empty());
    // Clearing starts another round, which ends without a mask. The checks below hold only after
    // that round is over.
    ASSERT_TRUE(test::waitUntil([&] { return !state->analyzing(); }));
    EXPECT_FALSE(state->recognized());
    // The mask of the former selection has to go as well, or it would stay on show with nothing
    // selected.
    EXPECT_FALSE(state->mask());
    EXPECT_FALSE(state->canApply(true));
    EXPECT_FALSE(state->application());
    EXPECT_EQ(masks.calls, 1) << "an empty selection is not sent to the mask analysis";

    // A second clear finds nothing to remove; a new revision here would leave an undo step without
    // any effect.
    const int revision = state->revision();
    state->clear();
    EXPECT_EQ(state->revision(), revision) << "clearing an empty selection commits nothing";
}

TEST_F(SubjectSelectionStateTest, ApplyingHandsBackTheBoundsWithTheSelectionInside) {
    auto state = make();
    // A kept polygon over (0.3, 0.2)–(0.5, 0.5) and a brush dot whose radius reaches y 0.6.
    VideoObjectSelection selection;
    selection.operations.push_back(
        {VideoObjectSelection::Kind::object, {{0.3, 0.2}, {0.5, 0.2}, {0.5, 0.5}, {0.3, 0.5}}});
    selection.operations.push_back(
        {VideoObjectSelection::Kind::brush, {{0.4, 0.55}}, 0.025, 0.05, true});
    // A removing stroke far away does not widen the bounds.
    selection.operations.push_back(
        {VideoObjectSelection::Kind::brush, {{0.9, 0.9}}, 0.025, 0.05, false});
    auto applied = make(selection);
    // The bounds depend on the selection alone, so no recognition has to run first; whether
    // applying is allowed is a separate question for `canApply`.
    const auto result = applied->application();
    ASSERT_TRUE(result);
    // The polygon gives x 0.3…0.5 and the top at 0.2. The dot reaches 0.55 + 0.05 = 0.6 at the
    // bottom, hence a height of 0.4, and its sides at 0.375 and 0.425 lie within the polygon.
    EXPECT_NEAR(result->first.x, 0.3, 1e-9);
    EXPECT_NEAR(result->first.y, 0.2, 1e-9);
    EXPECT_NEAR(result->first.width, 0.2, 1e-9);
    EXPECT_NEAR(result->first.height, 0.4, 1e-9);
    const VideoObjectSelection& inside = result->second;
    // The removing stroke doesn't count for the bounds but is still carried over with the other
    // operations.
    ASSERT_EQ(inside.operations.size(), 3u);
    // Points are rewritten as fractions of the bounds. The polygon's lower edge is (0.5 − 0.2) /
    // 0.4 = 0.75, and the dot is at ((0.4 − 0.3) / 0.2, (0.55 − 0.2) / 0.4) = (0.5, 0.875).
    EXPECT_TRUE(near(inside.operations[0].points[0], {0, 0}));
    EXPECT_TRUE(near(inside.operations[0].points[2], {1, 0.75}));
    EXPECT_TRUE(near(inside.operations[1].points[0], {0.5, 0.875}));
    // Radii are divided by the size of the bounds on their own axis: 0.025 / 0.2 and 0.05 / 0.4
    // both give 0.125.
    EXPECT_NEAR(inside.operations[1].radiusX, 0.125, 1e-9);
    EXPECT_NEAR(inside.operations[1].radiusY, 0.125, 1e-9);
    EXPECT_EQ(inside, selection.mapped({0, 0, 1, 1}, result->first));
    EXPECT_TRUE(inside.isValid());

    EXPECT_FALSE(state->application()) << "an empty selection has no bounds";
}

TEST_F(SubjectSelectionStateTest, WithoutRecognitionNoMaskIsComputedAndApplyingStaysOff) {
    auto state = make(VideoObjectSelection::rectangle(), false);
    state->recognize();
    // Nothing signals that a call was not made, so the test waits long enough for one to have
    // started.
    test::runEventsFor(300);
    EXPECT_EQ(masks.calls, 0);
    // The request stays pending while recognition is off, so the state goes on reporting that it
    // is analysing. Waiting for the end of the analysis here would run into the time limit.
    EXPECT_TRUE(state->analyzing());
    EXPECT_FALSE(state->mask());
    EXPECT_FALSE(state->canApply(true));

    // Switching recognition on starts the pending work by itself; there is no second call of
    // `recognize`.
    state->setRecognitionEnabled(true);
    ASSERT_TRUE(test::waitUntil([&] { return state->recognized(); }));
    EXPECT_TRUE(state->canApply(true));
    EXPECT_FALSE(state->canApply(false)) << "the caller's word counts";
    // Switching it off drops the finished mask too, and without a mask nothing can be applied.
    state->setRecognitionEnabled(false);
    EXPECT_FALSE(state->mask());
    EXPECT_FALSE(state->canApply(true));
}

// Each edit restarts the wait before a mask is computed, so strokes about 30 ms apart should lead
// to one call for the final selection.
TEST_F(SubjectSelectionStateTest, QuickEditsComputeOneMaskAfterTheLast) {
    auto state = make(VideoObjectSelection::rectangle());
    state->setTool(Tool::keep);
    state->recognize();
    QElapsedTimer clock;
    clock.start();
    qint64 longestGap = 0;
    for (int index = 0; index < 5; ++index) {
        // Restarting returns the milliseconds since the previous stroke. The longest of these gaps
        // tells whether the machine kept up, and so which of the two limits below applies.
        longestGap = std::max(longestGap, clock.restart());
        stroke(*state, {{0.1 + 0.1 * index, 0.5}});
        test::runEventsFor(30);
    }
    ASSERT_TRUE(test::waitUntil([&] { return !state->analyzing(); }));
    // A machine that stalls for longer than the wait between two edits lets one more start.
    if (longestGap < SubjectSelectionState::recognitionDelay.count())
        EXPECT_EQ(masks.calls, 1);
    else
        EXPECT_LE(masks.calls, 5);
    ASSERT_FALSE(masks.asked.empty());
    // However many calls there were, the last one must have been given the selection as it stands
    // now.
    EXPECT_EQ(masks.asked.back(), state->selection());
    EXPECT_TRUE(state->recognized());
    ASSERT_TRUE(state->mask());
    // The preview: the stated green at half alpha where the mask is white, clear where black.
    const QColor white = state->mask()->pixelColor(2, 2);
    // The small tolerances allow for colours stored in eight bits, where half alpha is not exact.
    EXPECT_NEAR(white.alphaF(), 0.5, 0.01);
    EXPECT_NEAR(white.redF(), 0.2, 0.02);
    EXPECT_NEAR(white.greenF(), 1.0, 0.02);
    EXPECT_NEAR(white.blueF(), 0.7, 0.02);
    // Column 12 lies in the black half, columns 8…15 of the 16. That it is clear also shows that
    // the preview keeps the mask's own size and isn't stretched to the 400 pixels of the frame.
    EXPECT_EQ(state->mask()->pixelColor(12, 2).alpha(), 0);
}

TEST_F(SubjectSelectionStateTest, ASlowResultForAnOlderSelectionIsNotStored) {
    auto state = make(VideoObjectSelection::rectangle());
    masks.delayMilliseconds = 400;
    state->recognize();
    // Waits for the call to have started, not for its end: by then it has read its 400 ms delay,
    // and the changes below affect only the next call.
    ASSERT_TRUE(test::waitUntil([&] { return masks.calls == 1; }));
    // The first computation is running: an edit now makes its result stale.
    masks.delayMilliseconds = 0;
    // The two calls must give different answers, or the test couldn't tell whose result was
    // stored: the old one returns a mask and the new one nothing.
    masks.findsNothing = true;
    state->setTool(Tool::keep);
    stroke(*state, {{0.5, 0.5}});
    ASSERT_TRUE(test::waitUntil([&] { return masks.calls == 2 && !state->analyzing(); }));
    // Longer than the first call's 400 ms, so its late mask arrives while the events still run and
    // has its chance to overwrite the newer answer.
    test::runEventsFor(600);
    EXPECT_FALSE(state->recognized()) << "the newer answer (nothing found) stands";
    EXPECT_FALSE(state->mask());
    // Finding nothing is a normal answer and is not reported as an error.
    EXPECT_FALSE(state->analysisError());
}

TEST_F(SubjectSelectionStateTest, AFailureIsReportedAndACancelledOneIsNot) {
    auto state = make(VideoObjectSelection::rectangle());
    masks.fails = true;
    state->recognize();
    ASSERT_TRUE(test::waitUntil([&] { return !state->analyzing(); }));
    // The text is read through the optional below, so a missing one has to stop the test.
    ASSERT_TRUE(state->analysisError());
    EXPECT_EQ(*state->analysisError(),
              MorvaneError(MorvaneError::Case::frameUnavailable).errorDescription());
    EXPECT_FALSE(state->recognized());

    // A failing computation that an edit overtakes reports nothing; the edit clears the message.
    masks.delayMilliseconds = 300;
    state->setTool(Tool::keep);
    stroke(*state, {{0.5, 0.5}});
    // The old message disappears with the edit itself, before the new computation has given an
    // answer.
    EXPECT_FALSE(state->analysisError());
    // The second call has now fixed its outcome: it will fail after 300 ms. Only then are the
    // switches reset, so that the third call succeeds at once.
    ASSERT_TRUE(test::waitUntil([&] { return masks.calls == 2; }));
    masks.fails = false;
    masks.delayMilliseconds = 0;
    stroke(*state, {{0.6, 0.5}});
    ASSERT_TRUE(test::waitUntil([&] { return state->recognized(); }));
    // Gives the overtaken call time to fail after the newer one has succeeded; its error must
    // neither show nor undo the recognised state.
    test::runEventsFor(500);
    EXPECT_FALSE(state->analysisError());
    EXPECT_TRUE(state->recognized());
}

TEST_F(SubjectSelectionStateTest, DestroyingTheStateWhileAMaskIsComputedIsQuiet) {
    masks.delayMilliseconds = 200;
    {
        // The inner block destroys the state while its call is still sleeping. The call uses only
        // the fixture's service, which lives on.
        auto state = make(VideoObjectSelection::rectangle());
        state->recognize();
        ASSERT_TRUE(test::waitUntil([&] { return masks.calls == 1; }));
    }
    // Taken after the state is gone, so notices from its lifetime don't count. The wait that
    // follows is twice the length of the call and would show a notice sent by its late result.
    const int seen = changes;
    test::runEventsFor(400);
    EXPECT_EQ(changes, seen);
}

TEST_F(SubjectSelectionStateTest, TheStartingSelectionComesFromTheCallerTheMaskOrTheBox) {
    const SubjectBox box{0.25, 0.1, 0.5, 0.8};
    VideoObjectSelection own;
    own.operations.push_back(
        {VideoObjectSelection::Kind::object, {{0, 0}, {1, 0}, {0.5, 1}}, 0, 0, true});
    // Differs from the caller's polygon in kind and shape, so the result shows which of the two
    // was used.
    VideoObjectSelection stored;
    stored.operations.push_back({VideoObjectSelection::Kind::brush, {{0.5, 0.5}}, 0.1, 0.1, true});
    VideoTextOverlay text;
    VideoBlurRegion region;
    region.objectSelection = stored;
    text.foreground = VideoForegroundMask{region};
    // Leaving out the text gives a setup without a stored mask; the box and the frame are the same
    // in all cases.
    const auto setupFor = [&](std::optional<VideoTextOverlay> withText) {
        return VideoForegroundSetup(VideoForegroundTarget::text(text.id), frame(), {}, {}, {},
                                    std::nullopt, std::move(withText), std::nullopt, 0, 5, box);
    };
    struct Case {
        const char* name;
        std::optional<VideoTextOverlay> text;
        std::optional<VideoObjectSelection> initial;
        VideoObjectSelection expected;
    };
    // The order of preference is tested by taking one source away at a time: the first case has
    // both selections, the second only the stored one, the third neither. The mapping goes from
    // inside the box to the whole frame, the opposite of what `application` does. The stored dot's
    // radii of 0.1 become 0.1 · 0.5 = 0.05 across and 0.1 · 0.8 = 0.08 down.
    const std::vector<Case> cases = {
        {"the caller's selection first", text, own, own.mapped(box, {0, 0, 1, 1})},
        {"else the text's mask", text, std::nullopt, stored.mapped(box, {0, 0, 1, 1})},
        {"else the box as a rectangle", std::nullopt, std::nullopt,
         VideoObjectSelection::rectangle().mapped(box, {0, 0, 1, 1})},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(SubjectSelectionState::startingSelection(setupFor(test.text), test.initial),
                  test.expected);
    }
    // Checks the mapping against plain numbers as well, since the expected values above come from
    // the same function. The unit rectangle's far corner goes to (0.25 + 0.5, 0.1 + 0.8) = (0.75,
    // 0.9).
    const VideoObjectSelection rectangle = cases[2].expected;
    EXPECT_TRUE(near(rectangle.operations[0].points[0], {0.25, 0.1}));
    EXPECT_TRUE(near(rectangle.operations[0].points[2], {0.75, 0.9}));
}

} // namespace
} // namespace morvane
