#pragma once

#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "editor/FragmentEditorTest.h"
#include "editor/SelectionRoundTrip.h"
#include "media/VideoMediaOverlay.h"
#include "media/editing/VideoMediaEditing.h"
#include "support/MediaFixtures.h"

#include <vector>

namespace morvane::test {

// The minute editor (160 × 90, 60 s, kept as one fragment) with the media component and
// overlays made of small lavfi files.
class MediaEditingFixture : public FragmentEditorTest {
protected:
    using Overlays = std::vector<VideoMediaOverlay>;

    VideoMediaEditing& media() { return model.componentRegistry().get<VideoMediaEditing>(); }
    Overlays overlays() const {
        return model.selectionValue(FeatureTable::entry<VideoMediaOverlay>()).vector();
    }
    Overlays fragmentOverlays() const { return model.segments.get()[0].videoMedia.vector(); }

    // Puts overlays into the selection and its fragment as the state a test starts from.
    void arrange(Overlays list) {
        model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                  CowVector<VideoMediaOverlay>(std::move(list)));
        model.syncSelectedSegment();
        settle();
        syncs = 0;
    }

    const SelectionRoundTrip<VideoMediaOverlay> check{model, syncs, [this] { return overlays(); },
                                                      [this] { return fragmentOverlays(); },
                                                      [this] { settle(); }};

public:
    // 10 s of 160 × 120 testsrc2 with a 440 Hz tone, over [start, end) from `offset` on.
    static VideoMediaOverlay video(double start, double end, double offset = 0) {
        VideoMediaOverlay overlay;
        overlay.name = QStringLiteral("Вставка");
        overlay.sourcePath = MediaFixtures::make(
            QStringLiteral("media-editing-160x120-10s.mp4"),
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc2=size=160x120:rate=30:duration=10"), QStringLiteral("-f"),
             QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("sine=frequency=440:sample_rate=48000:duration=10"),
             QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
             QStringLiteral("yuv420p"), QStringLiteral("-g"), QStringLiteral("30"),
             QStringLiteral("-c:a"), QStringLiteral("aac")});
        overlay.kind = VideoMediaKind::video;
        overlay.sourceDuration = 10;
        overlay.sourceWidth = 160;
        overlay.sourceHeight = 120;
        overlay.sourceOffset = offset;
        overlay.start = start;
        overlay.end = end;
        return overlay;
    }

    // The standard 320 × 240 still picture over [start, end).
    static VideoMediaOverlay picture(double start, double end) {
        VideoMediaOverlay overlay;
        overlay.name = QStringLiteral("Картинка");
        overlay.sourcePath = MediaFixtures::stillPicture();
        overlay.kind = VideoMediaKind::image;
        overlay.sourceWidth = 320;
        overlay.sourceHeight = 240;
        overlay.start = start;
        overlay.end = end;
        return overlay;
    }

    // A piece of a webcam recording (the overlay video as the camera file).
    static VideoMediaOverlay webcamPiece(const QUuid& group, double start, double end) {
        VideoMediaOverlay piece = video(start, end, start);
        piece.webcamGroupID = group;
        return piece;
    }
};

} // namespace morvane::test
