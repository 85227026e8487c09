/*
 * Opens a generated clip in an editor model before each test and lets tests plant tracked records
 * in it and read them back. The plan and the lists go into the model's selection, and the canvas
 * helpers build a canvas from what is stored there when they are called. A test therefore stores
 * its plan and zooms first, takes the canvas next, and only then passes it to the static builders,
 * which stamp their records with it.
 */
#pragma once

#include "blur/editing/VideoBlurEditing.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorTrackingCanvas.h"
#include "editor/EditorViewModel.h"
#include "foreground/VideoForegroundTarget.h"
#include "foreground/editing/ForegroundEditing.h"
#include "reframe/VerticalReframe.h"
#include "support/MediaFixtures.h"
#include "text/editing/VideoTextEditing.h"
#include "tracking/TrackingCanvasContext.h"
#include "tracking/TrackingProjection.h"
#include "tracking/editing/TrackedGeometryEditing.h"

#include <gtest/gtest.h>

#include <vector>

namespace morvane::test {

// An editor with a 6 s 1920×1080 source open, and tracked records measured on its canvas.
class TrackedGeometryFixture : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, so tests can rely on a loaded source.
    // The width check also guards halves(), which has 1920×1080 written into it.
    void SetUp() override {
        ASSERT_TRUE(openAndLoad(model, source()));
        ASSERT_TRUE(model.mediaInfo->has_value());
        ASSERT_EQ(model.mediaInfo.get()->width, 1920);
        ASSERT_EQ(model.trackingSourceIdentity().size(), 64);
    }

    // At 30 frames a second the clip has 180 frames, and `-g 30` puts keyframes at most one second
    // apart. The size and length are repeated in the file name and in halves(), so they have to
    // change together.
    static QString source() {
        return MediaFixtures::make(
            QStringLiteral("tracked-geometry-1920x1080-6s.mp4"),
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc2=size=1920x1080:rate=30:duration=6"), QStringLiteral("-c:v"),
             QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
             QStringLiteral("-g"), QStringLiteral("30"), QStringLiteral("-pix_fmt"),
             QStringLiteral("yuv420p")});
    }

    TrackedGeometryEditing& geometry() {
        return model.componentRegistry().get<TrackedGeometryEditing>();
    }
    VideoTextEditing& texts() { return model.componentRegistry().get<VideoTextEditing>(); }
    VideoBlurEditing& blur() { return model.componentRegistry().get<VideoBlurEditing>(); }
    ForegroundEditing& foreground() { return model.componentRegistry().get<ForegroundEditing>(); }

    // The list is handed over whole as one selection value, so a test that wants to add a record
    // has to pass the earlier ones too.
    template <class T> void store(std::vector<T> list) {
        model.storeSelectionValue(FeatureTable::entry<T>(), CowVector<T>(std::move(list)));
    }
    // This returns a reference, so copy the list first if a test compares it with its state after
    // an edit.
    template <class T> const CowVector<T>& stored() {
        return model.selectionValue(FeatureTable::entry<T>());
    }
    // Passing nullopt stores the absence of a plan, which plan() then hands to the canvas helpers.
    void storePlan(std::optional<VerticalReframe> plan) {
        model.storeSelectionValue(FeatureTable::entry<VerticalReframe>(), std::move(plan));
    }
    const std::optional<VerticalReframe>& plan() {
        return model.selectionValue(FeatureTable::entry<VerticalReframe>());
    }
    // The two halves over the whole source.
    VerticalReframe halves() { return VerticalReframe::stacked(0, 6, 1920, 1080, 1080); }

    // The selection's canvas: texts see the zooms, blur regions do not.
    TrackingCanvasState textCanvas() {
        // The plan and zooms are read at the moment of the call. A canvas taken earlier is a
        // separate value and does not follow a later store, which lets a test hold an old and a
        // new canvas side by side.
        const std::optional<TrackingCanvasState> canvas =
            trackingCanvasState(model, plan(), stored<VideoAutoZoom>().vector());
        // ASSERT cannot be used in a function that returns a value, so a missing canvas is
        // reported here and a default one is returned instead of dereferencing an empty optional.
        EXPECT_TRUE(canvas);
        return canvas.value_or(TrackingCanvasState{});
    }
    TrackingCanvasState blurCanvas() {
        // The empty list stands in for the zooms, so storing zooms leaves this canvas's inputs
        // unchanged.
        const std::optional<TrackingCanvasState> canvas = trackingCanvasState(model, plan(), {});
        EXPECT_TRUE(canvas);
        return canvas.value_or(TrackingCanvasState{});
    }

    // Samples every half second over [start, end], the centre moving from x0 to x1 at y 0.4.
    static CowVector<ReframeSample> path(double start, double end, double x0, double x1) {
        std::vector<ReframeSample> samples;
        // The small tolerance keeps the sample at `end` despite rounding. If the span is not a
        // multiple of 0.5 the last sample falls short: over [0, 1.2] it lies at 1.0 and the centre
        // does not reach x1.
        for (double t = start; t <= end + 1e-9; t += 0.5) {
            ReframeSample sample;
            sample.time = t;
            // `end` must lie after `start`, since their difference is the divisor. For path(0, 2,
            // 0.2, 0.3) the centres are 0.2, 0.225, 0.25, 0.275 and 0.3.
            sample.centerX = x0 + (x1 - x0) * (t - start) / (end - start);
            sample.centerY = 0.4;
            samples.push_back(sample);
        }
        return CowVector<ReframeSample>(std::move(samples));
    }

    // A text tracked and validated on `canvas` over [start, end).
    static VideoTextOverlay trackedText(const TrackingCanvasState& canvas, double start,
                                        double end) {
        VideoTextOverlay text;
        text.start = start;
        text.end = end;
        text.centerX = 0.25;
        text.centerY = 0.35;
        text.width = 0.3;
        // The box's centre is at x = 0.15 + 0.1 / 2 = 0.2, which is where the path below starts.
        text.trackingBox = SubjectBox{0.15, 0.3, 0.1, 0.1};
        text.trackingSamples = path(start, end, 0.2, 0.3);
        // The signature and the projection must come from the same canvas, or the record would
        // contradict itself. Passing a canvas other than the current one yields a record tracked
        // in another context.
        text.trackingContextSignature = trackingContext(canvas);
        text.trackingProjection = TrackingProjection::make(canvas, canvas);
        return text;
    }
    // A box tracked on `canvas` over [start, end).
    static VideoBlurRegion trackedRegion(const TrackingCanvasState& canvas, double start,
                                         double end) {
        VideoBlurRegion region;
        region.start = start;
        region.end = end;
        region.box = {0.15, 0.3, 0.1, 0.1};
        region.samples = path(start, end, 0.2, 0.3);
        region.trackingProjection = TrackingProjection::make(canvas, canvas);
        return region;
    }
    // This has the same box as trackedRegion but neither samples nor a projection, so it serves as
    // the untracked counterpart.
    static VideoBlurRegion box(double start, double end) {
        VideoBlurRegion region;
        region.start = start;
        region.end = end;
        region.box = {0.15, 0.3, 0.1, 0.1};
        return region;
    }
    // A subject mask tracked on `canvas` over [start, end).
    static VideoForegroundMask mask(const TrackingCanvasState& canvas, double start, double end) {
        VideoForegroundMask mask;
        mask.region = trackedRegion(canvas, start, end);
        // trackedRegion leaves the mode at its default, so it has to be set here for a subject.
        mask.region.mode = VideoBlurMode::object;
        return mask;
    }

    // gtest builds a new fixture object for each test, so what one test stores in the model is
    // gone in the next.
    EditorViewModel model{editorOptions()};
};

} // namespace morvane::test
