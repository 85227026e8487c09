/*
 * Builds on the vertical editing fixture by replacing the person tracker with a scripted one, and
 * adds waits for the tracking chooser and for running jobs.
 */
#pragma once

#include "ScriptedPersonTracking.h"
#include "VerticalEditingFixture.h"
#include "reframe/editing/SmartLayoutEditing.h"
#include "reframe/editing/VerticalTrackingEditing.h"

namespace morvane::test {

// The 1920 × 1080 editor whose person service is scripted.
class TrackingJobsTest : public VerticalEditingTest {
protected:
    // The base opens the source and settles first; the scripted service goes in after that, before
    // the test body can start a tracking request.
    void SetUp() override {
        VerticalEditingTest::SetUp();
        tracking().setPersonTracker(people.service);
    }

    VerticalTrackingEditing& tracking() {
        return model.componentRegistry().get<VerticalTrackingEditing>();
    }
    SmartLayoutEditing& smart() { return model.componentRegistry().get<SmartLayoutEditing>(); }

    // Waits for the chooser of the pending request.
    void expectChooser() {
        // The chooser state is read only once preparation has ended. A failed ASSERT leaves just
        // this helper, not the calling test.
        ASSERT_TRUE(waitUntil([&] { return !tracking().isPreparingTracking; }));
        ASSERT_TRUE(tracking().showsTrackingSetup);
        ASSERT_TRUE(tracking().trackingSetup->has_value());
    }

    void settleJobs() {
        // Waits for the jobs first, then for the editor to stop being busy.
        ASSERT_TRUE(waitUntil([&] { return !model.isWorking(); }));
        settle();
    }

    std::optional<QString> alertTitle() const {
        const std::optional<UserAlert>& alert = model.alert.get();
        return alert ? std::optional(alert->title) : std::nullopt;
    }

    ScriptedPersonTracking people;
};

} // namespace morvane::test
