/*
 * Gives the dynamic view tests a real editor opened on a generated clip, with helpers that write
 * overlay lists into the model and read them back. SetUp loads the clip and waits for the editor
 * to be idle before it registers a job that reports the fixture's own flag. A test then passes a
 * list to store, which syncs the segment and settles, and looks results up by id with stored.
 */
#pragma once

#include "document/FeatureTable.h"
#include "dynamic/editing/VideoDynamicEditing.h"
#include "editor/EditorActivity.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <vector>

namespace morvane::test {

// 10 s of testsrc2 at 1280 × 720, 30 frames a second (a frame is 1/30 s).
inline QString dynamicViewsVideo() {
    return MediaFixtures::make(QStringLiteral("dynamic-views-1280x720-10s.mp4"),
                               {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("testsrc2=size=1280x720:rate=30:duration=10"),
                                QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                                QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
}

// An overlay whose id text is "00000000-0000-0000-0000-00000000000n", so that ids sort by n.
inline VideoDynamicOverlay numberedOverlay(int n, double start, double end,
                                           VideoDynamicKind kind = VideoDynamicKind::stopwatch) {
    VideoDynamicOverlay overlay;
    // Pads n with zeros to twelve decimal digits, so 7 ends in 000000000007 and 10 in
    // 000000000010. A negative n or one longer than twelve digits would not give a valid id.
    overlay.id = QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QChar('0')));
    overlay.start = start;
    overlay.end = end;
    overlay.kind = kind;
    return overlay;
}

// A real editor with the 1280 × 720 fixture open; a test job makes it busy on demand.
class DynamicViewsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(openAndLoad(model, dynamicViewsVideo()));
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
        model.activity().add(EditorActivity::Kind::job, QStringLiteral("testJob"),
                             [this] { return busy; });
    }

    VideoDynamicEditing& dynamics() { return model.componentRegistry().get<VideoDynamicEditing>(); }
    void store(std::vector<VideoDynamicOverlay> list) {
        model.storeSelectionValue(FeatureTable::entry<VideoDynamicOverlay>(),
                                  CowVector<VideoDynamicOverlay>(std::move(list)));
        model.syncSelectedSegment();
        settle();
    }
    // Lets the views read the model.
    void settle() {
        // Once a test has turned its own job on, the editor stays busy until the flag is cleared,
        // so the wait ends at once instead of running out.
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy() || busy; }));
        runEventsFor(20);
    }
    VideoDynamicOverlay stored(const QUuid& id) {
        for (const VideoDynamicOverlay& overlay : dynamics().selectionVideoDynamics())
            if (overlay.id == id)
                return overlay;
        // Marks the test as failed but lets it go on with a default overlay, because a fatal
        // assertion cannot be used in a function that returns a value.
        ADD_FAILURE() << "no overlay";
        return {};
    }

    EditorViewModel model{editorOptions()};
    bool busy = false;
};

} // namespace morvane::test
