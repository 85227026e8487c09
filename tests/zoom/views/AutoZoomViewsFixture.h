#pragma once

#include "document/FeatureTable.h"
#include "editor/EditorActivity.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "reframe/editing/VerticalReframeEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "tracking/TrackingProjection.h"
#include "zoom/editing/VideoAutoZoomEditing.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace morvane::test {

// An editor with the standard 3 s 320×240 30 fps source open, IN–OUT over all of it, and a test
// job that makes the editor busy on demand.
class AutoZoomViewsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(openAndLoad(model, MediaFixtures::standard()));
        ASSERT_TRUE(model.mediaInfo->has_value());
        model.activity().add(EditorActivity::Kind::job, QStringLiteral("testJob"),
                             [this] { return busy; });
    }

    VideoAutoZoomEditing& zooms() { return model.componentRegistry().get<VideoAutoZoomEditing>(); }
    VerticalReframeEditing& vertical() {
        return model.componentRegistry().get<VerticalReframeEditing>();
    }
    const std::vector<VideoAutoZoom>& list() { return zooms().selectionAutoZooms().vector(); }
    void store(std::vector<VideoAutoZoom> zoomList) {
        model.storeSelectionValue(FeatureTable::entry<VideoAutoZoom>(),
                                  CowVector<VideoAutoZoom>(std::move(zoomList)));
    }
    // The two halves of a stacked 9:16 layout: two panels a panel zoom can use.
    void storeTwoHalves();
    VideoAutoZoom stored(const QUuid& id) {
        for (const VideoAutoZoom& each : list())
            if (each.id == id)
                return each;
        ADD_FAILURE() << "no zoom";
        return {};
    }
    static VideoAutoZoom zoom(double start, double end) {
        VideoAutoZoom z;
        z.start = start;
        z.end = end;
        return z;
    }
    static VideoAutoZoom panelZoom(double start, double end, const QUuid& panel) {
        VideoAutoZoom z = zoom(start, end);
        z.scope = VideoAutoZoomScope::panel;
        z.panelID = panel;
        z.viewport = SubjectBox{0, 0, 1, 0.5};
        return z;
    }
    // A zoom over [start, end) whose path was tracked on the canvas of the source as it is now.
    VideoAutoZoom trackedZoom(double start, double end);
    static void settle() { runEventsFor(20); }

    EditorViewModel model{editorOptions()};
    bool busy = false;
};

} // namespace morvane::test
