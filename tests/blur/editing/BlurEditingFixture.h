#pragma once

#include "blur/editing/VideoBlurEditing.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "media/VideoMediaOverlay.h"
#include "support/MediaFixtures.h"
#include "tracking/TrackingProjection.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace morvane::test {

// An editor with a private copy of the standard 3 s 320×240 source open (so that a test may
// touch or remove it), and a 10 s 160×120 lavfi video to insert over it.
class BlurEditingFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        source = folder.filePath(QStringLiteral("исходник.mp4"));
        ASSERT_TRUE(QFile::copy(MediaFixtures::standard(), source));
        ASSERT_TRUE(openAndLoad(model, source));
        ASSERT_TRUE(model.mediaInfo->has_value());
        ASSERT_EQ(model.trackingSourceIdentity().size(), 64);
    }

    VideoBlurEditing& blur() { return model.componentRegistry().get<VideoBlurEditing>(); }

    void storeRegions(std::vector<VideoBlurRegion> regions) {
        model.storeSelectionValue(FeatureTable::entry<VideoBlurRegion>(),
                                  CowVector<VideoBlurRegion>(std::move(regions)));
    }
    void storeMedia(std::vector<VideoMediaOverlay> media) {
        model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                  CowVector<VideoMediaOverlay>(std::move(media)));
    }

public:
    // The inserted video, on screen over [start, end) of the display axis.
    static VideoMediaOverlay insertedVideo(double start, double end) {
        VideoMediaOverlay video;
        video.name = QStringLiteral("Вставка");
        video.sourcePath = MediaFixtures::make(
            QStringLiteral("blur-inserted-160x120-10s.mp4"),
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc2=size=160x120:rate=30:duration=10"), QStringLiteral("-c:v"),
             QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
        video.kind = VideoMediaKind::video;
        video.sourceDuration = 10;
        video.sourceWidth = 160;
        video.sourceHeight = 120;
        video.start = start;
        video.end = end;
        return video;
    }

    // A region over [0, 2) with its box at the middle.
    static VideoBlurRegion region(VideoBlurMode mode = VideoBlurMode::rectangle) {
        VideoBlurRegion r;
        r.start = 0;
        r.end = 2;
        r.box = {0.4, 0.4, 0.2, 0.2};
        r.mode = mode;
        return r;
    }

protected:
    // A region tracked by hand in the blur canvas as it is now (the identity projection).
    VideoBlurRegion trackedRegion(VideoBlurMode mode = VideoBlurMode::rectangle) {
        VideoBlurRegion r = region(mode);
        r.samples = CowVector<ReframeSample>{{0, 0.5, 0.5, true, std::nullopt},
                                             {1, 0.6, 0.5, true, std::nullopt}};
        const std::optional<TrackingCanvasState> canvas = blur().blurCanvasState();
        EXPECT_TRUE(canvas);
        if (canvas)
            r.trackingProjection = TrackingProjection::make(*canvas, *canvas);
        return r;
    }

    // Masks over [from, to] of the region's geometry as it is.
    static void addMasks(VideoBlurRegion& r, double from, double to, bool review = false) {
        r.maskSamples = CowVector<VideoBlurMaskSample>{{from, QByteArray("mask"), review},
                                                       {to, QByteArray("mask"), false}};
        r.maskBox = r.box;
        r.maskTrackingSamples = r.samples;
        r.maskSourceFrameTimes = r.sourceFrameTimes;
        r.maskObjectSelection = r.objectSelection;
        r.maskManualKeys = r.manualKeys;
    }

    QTemporaryDir folder;
    QString source;
    EditorViewModel model{editorOptions()};
};

} // namespace morvane::test
