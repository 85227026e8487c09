/*
 * Checks how endFlowJob settles a finished job and how busyBesides decides whether anything other
 * than a named job occupies the editor. Both are driven directly, the first with a captured
 * exception, a token, a flag and two lambdas, the second with an EditorActivity that polls local
 * booleans, so no video is opened and no real job runs.
 */
#include "foreground/editing/FlowJob.h"

#include "editor/EditorActivity.h"
#include "platform/CancelledError.h"
#include "platform/ErrorDescription.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace morvane {
namespace {

// How a job ends for each throw, token and currency: the notice only for a real failure of the
// current, uncancelled job; the flag cleared whenever the job is still current and uncancelled.
TEST(FlowJob, AJobEndsQuietlyWhenCancelledOrReplacedAndTellsItsOwnFailure) {
    const std::runtime_error failure("the file is gone");
    struct Case {
        const char* name;
        std::exception_ptr thrown;
        bool cancelled;
        bool current;
        bool notified;
        bool finished;
    };
    // A thrown CancelledError and a cancelled token are different cases: the first ends without a
    // notice but still clears the flag, because the token is untouched, while the second leaves
    // the flag alone as well.
    const Case cases[] = {
        {"ran to its end", nullptr, false, true, false, true},
        {"failed", std::make_exception_ptr(failure), false, true, true, true},
        {"cancelled from inside", std::make_exception_ptr(CancelledError()), false, true, false,
         true},
        {"failed after its token was cancelled", std::make_exception_ptr(failure), true, true,
         false, false},
        {"failed after it was replaced", std::make_exception_ptr(failure), false, false, false,
         false},
        {"ended after it was replaced", nullptr, false, false, false, false},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const CancellationTokenPtr token = CancellationToken::create();
        if (each.cancelled)
            token->cancel();
        // Stays empty until the callback runs, so has_value() shows whether it was called,
        // whatever text it got.
        std::optional<QString> notice;
        bool finished = false;
        endFlowJob(
            each.thrown, *token, each.current, [&](const QString& text) { notice = text; },
            [&] { finished = true; });
        EXPECT_EQ(notice.has_value(), each.notified);
        if (notice) {
            EXPECT_EQ(*notice, describeError(failure));
        }
        EXPECT_EQ(finished, each.finished);
    }
}

TEST(FlowJob, AThrowThatIsNoStdExceptionGoesOnToTheCaller) {
    const CancellationTokenPtr token = CancellationToken::create();
    bool finished = false;
    // An int matches no std::exception handler, so endFlowJob has to let it out, and the finishing
    // callback must not have run by then.
    EXPECT_THROW(endFlowJob(
                     std::make_exception_ptr(7), *token, true, [](const QString&) {},
                     [&] { finished = true; }),
                 int);
    EXPECT_FALSE(finished);
}

// Only the job itself leaves the editor free: an open window, a gesture or any other job keeps it
// busy.
TEST(FlowJob, TheEditorIsBusyBesidesAJobWhileAnythingElseRuns) {
    EditorActivity activity;
    bool tracking = true, window = false, gesture = false, thumbnails = false;
    activity.add(EditorActivity::Kind::job, QStringLiteral("isTracking"), [&] { return tracking; });
    activity.add(EditorActivity::Kind::modal, QStringLiteral("isShowingWindow"),
                 [&] { return window; });
    activity.add(EditorActivity::Kind::gesture, QStringLiteral("isDragging"),
                 [&] { return gesture; });
    activity.add(EditorActivity::Kind::job, QStringLiteral("isMakingThumbnails"),
                 [&] { return thumbnails; });
    // The job is left out by its name, not by its kind: isMakingThumbnails is Kind::job too and
    // still counts.
    const QString job = QStringLiteral("isTracking");
    EXPECT_FALSE(busyBesides(activity, job));
    // One source at a time, reset after each pass, so each is shown to be enough by itself.
    for (bool* other : {&window, &gesture, &thumbnails}) {
        *other = true;
        EXPECT_TRUE(busyBesides(activity, job));
        *other = false;
    }
    tracking = false;
    EXPECT_FALSE(busyBesides(activity, job));
}

} // namespace
} // namespace morvane
