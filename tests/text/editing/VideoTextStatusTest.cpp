/*
 * Checks when a tracked text counts as belonging to the current canvas, and what follows from that
 * for preview, fragments, export and older projects. A track carries the signature of the canvas
 * it was measured on; the tests change zooms, plan, source file, main track or sample range and
 * then ask the editor for its verdict. Stale tracks are drawn still and block the export, while
 * plain texts remain valid. The last test saves tracks with an older kind of signature and reopens
 * them in a second editor, which upgrades those that match its canvas.
 */
#include "text/editing/VideoTextEditing.h"

#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorTrackingCanvas.h"
#include "editor/EditorViewModel.h"
#include "export/editing/ExportEditing.h"
#include "reframe/VerticalReframe.h"
#include "support/MediaFixtures.h"
#include "text/LegacyVideoTextContext.h"
#include "tracking/TrackingCanvasContext.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace morvane {
namespace {

using Texts = std::vector<VideoTextOverlay>;

// An editor with a private copy of the standard 3 s 320×240 source open, so that a test may
// touch it.
class VideoTextStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        source = folder.filePath(QStringLiteral("исходник.mp4"));
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), source));
        ASSERT_TRUE(test::openAndLoad(model, source));
        // The source identity must be in place before a test takes a signature, since the
        // signature changes with it.
        ASSERT_EQ(model.trackingSourceIdentity().size(), 64);
    }

    VideoTextEditing& texts() { return model.componentRegistry().get<VideoTextEditing>(); }
    void storeTexts(Texts list) {
        model.storeSelectionValue(FeatureTable::entry<VideoTextOverlay>(),
                                  CowVector<VideoTextOverlay>(std::move(list)));
    }
    void storeZooms(std::vector<VideoAutoZoom> zooms) {
        model.storeSelectionValue(FeatureTable::entry<VideoAutoZoom>(),
                                  CowVector<VideoAutoZoom>(std::move(zooms)));
    }
    void storePlan(std::optional<VerticalReframe> plan) {
        model.storeSelectionValue(FeatureTable::entry<VerticalReframe>(), std::move(plan));
    }
    // Looks up by id alone: the answer is about the stored text with that id, whatever the fields
    // of the copy passed in.
    bool isValid(const VideoTextOverlay& text) {
        return texts().videoTextValidContextIDs().contains(text.id);
    }

    // A text over [start, end] tracked on the selection's canvas as it is now, with samples
    // over [first, last].
    VideoTextOverlay trackedText(double start, double end, double first, double last) {
        // The signature is taken at the moment of the call, so zooms and plans that should belong
        // to the track must be stored first. The sample range is separate from the text's times,
        // which lets a test leave part of the text uncovered.
        VideoTextOverlay text;
        text.start = start;
        text.end = end;
        text.trackingBox = SubjectBox{0.4, 0.4, 0.2, 0.2};
        text.trackingSamples = CowVector<ReframeSample>{{first, 0.5, 0.5, true, std::nullopt},
                                                        {last, 0.6, 0.5, true, std::nullopt}};
        text.trackingContextSignature = texts().videoTextContextSignature();
        return text;
    }

    static VideoAutoZoom zoomOf(double start, double end, double scale) {
        VideoAutoZoom zoom;
        zoom.start = start;
        zoom.end = end;
        zoom.scale = scale;
        return zoom;
    }

    // Members are destroyed in reverse order, so the editor goes before the folder that holds its
    // open source. Keep `folder` declared ahead of `model`.
    QTemporaryDir folder;
    QString source;
    EditorViewModel model{test::editorOptions()};
};

TEST_F(VideoTextStatusTest, ZoomsPlansAndTheSourceFileMakeTracksStale) {
    const VideoAutoZoom zoom = zoomOf(0, 2, 2);
    storeZooms({zoom});
    const QString signature = texts().videoTextContextSignature();
    // Ties the editor's signature to the shared canvas digest: the same zoom, passed as a span of
    // one element, must give the same string.
    EXPECT_EQ(signature, trackingContext(*trackingCanvasState(model, std::nullopt, {&zoom, 1})));
    VideoTextOverlay plain;
    plain.end = 3;
    const VideoTextOverlay tracked = trackedText(0, 3, 0, 3);
    storeTexts({plain, tracked});
    EXPECT_TRUE(isValid(plain));
    EXPECT_TRUE(isValid(tracked));
    // While the track is valid the preview returns the stored texts as they are, tracking
    // included.
    EXPECT_EQ(texts().previewVideoTexts().vector(), (Texts{plain, tracked}));

    // The viewport is the one zoom field changed here, and it must not enter the signature;
    // otherwise reframing a zoom would discard good tracks.
    VideoAutoZoom framed = zoom;
    framed.viewport = SubjectBox{0.1, 0.1, 0.5, 0.5};
    storeZooms({framed});
    EXPECT_EQ(texts().videoTextContextSignature(), signature) << "a viewport alone";
    EXPECT_TRUE(isValid(tracked));

    // Each entry departs in one respect from the base canvas, which has a single zoom over 0 to 2
    // s at scale 2 and no plan. The plan case keeps that zoom, so a new signature there comes from
    // the plan alone.
    const struct {
        const char* what;
        std::vector<VideoAutoZoom> zooms;
        std::optional<VerticalReframe> plan;
    } changes[] = {
        {"a zoom's scale", {zoomOf(0, 2, 3)}, std::nullopt},
        {"a zoom's time", {zoomOf(0.5, 2, 2)}, std::nullopt},
        {"the 9:16 plan", {zoom}, VerticalReframe::stacked(0, 3, 320, 240, 720)},
    };
    // Each canvas comes in as a stored state does (undo, a project read), which carries no track
    // over: a user's change of the plan or the zooms would carry the text into it.
    const auto restoring = [&](const auto& change) {
        // The guard lasts until the lambda returns, so both stores inside `change` happen while
        // the editor is restoring.
        const EditorViewModel::RestoringGuard guard(model);
        change();
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        restoring([&] {
            storePlan(change.plan);
            storeZooms(change.zooms);
        });
        EXPECT_NE(texts().videoTextContextSignature(), signature);
        EXPECT_EQ(texts().videoTextContextSignature().size(), 64);
        EXPECT_TRUE(isValid(plain));
        EXPECT_FALSE(isValid(tracked));
        // Drawn as a static box at its base centre.
        const VideoTextOverlay shown = texts().previewVideoTexts()[1];
        EXPECT_FALSE(shown.trackingBox);
        EXPECT_EQ(shown.center(1), QPointF(0.5, 0.5));
        // The stored text was never touched, only its canvas. Putting the old plan and zooms back
        // must therefore give the old signature again and make the track valid.
        restoring([&] {
            storePlan(std::nullopt);
            storeZooms({zoom});
        });
        EXPECT_TRUE(isValid(tracked)) << "valid again on its own canvas";
    }

    // A touched source file is another file to a track.
    {
        // Moves the modification time an hour back and leaves the content alone. The block closes
        // the file before the identity is read again.
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                     QFileDevice::FileModificationTime));
    }
    model.refreshTrackingSourceIdentity();
    EXPECT_NE(texts().videoTextContextSignature(), signature);
    EXPECT_FALSE(isValid(tracked));
    EXPECT_TRUE(isValid(plain));
}

// Builds four fragments from one source of truth: a good track, one whose samples stop early, one
// under another plan, and one that keeps only sound. The status map and the export checks are then
// compared, as they must agree on the stale ones.
TEST_F(VideoTextStatusTest, FragmentsAreJudgedOnTheirOwnCanvasAndSamples) {
    ClipSegment ready;
    ready.start = 0;
    ready.end = 3;
    ready.videoTexts = CowVector<VideoTextOverlay>{trackedText(0.5, 2.5, 0.5, 2.5)};
    ClipSegment shortSamples = ready;
    // A copied fragment keeps its id, and the status map is keyed by id. Without a new one the
    // entries would fall together and the count of 4 below would fail.
    shortSamples.id = QUuid::createUuid();
    // The text lasts until 2.5 s but its samples end at 2.4 s, so the last 0.1 s has no track
    // although the signature is right.
    shortSamples.videoTexts = CowVector<VideoTextOverlay>{trackedText(0.5, 2.5, 0.5, 2.4)};
    ClipSegment otherPlan = ready;
    otherPlan.id = QUuid::createUuid();
    otherPlan.verticalReframe = VerticalReframe::stacked(0, 3, 320, 240, 720);
    // Copied from the fragment with the short samples, so that being sound-only is what keeps the
    // tracking issue away.
    ClipSegment soundOnly = shortSamples;
    soundOnly.id = QUuid::createUuid();
    soundOnly.audioOnly = true;
    model.storeSegments(CowVector<ClipSegment>{ready, shortSamples, otherPlan, soundOnly});

    const std::map<QUuid, bool>& status = texts().videoTextSegmentStatus();
    EXPECT_EQ(status.size(), 4u);
    EXPECT_TRUE(status.at(ready.id));
    EXPECT_FALSE(status.at(shortSamples.id));
    EXPECT_FALSE(status.at(otherPlan.id));
    const ExportEditing& exporting = model.exporting();
    EXPECT_EQ(exporting.segmentExportIssue(shortSamples), VideoTextEditing::staleTrackingIssue);
    EXPECT_EQ(exporting.segmentExportIssue(otherPlan), VideoTextEditing::staleTrackingIssue);
    EXPECT_FALSE(exporting.canExportSegment(shortSamples));
    // Only the tracking issue is ruled out here; the fragment may still have some other reason not
    // to export.
    EXPECT_NE(exporting.segmentExportIssue(ready), VideoTextEditing::staleTrackingIssue);
    EXPECT_NE(exporting.segmentExportIssue(soundOnly), VideoTextEditing::staleTrackingIssue)
        << "a sound-only fragment draws no texts";
    // Stale fragments in the list are enough to hold back the batch, even next to a ready one.
    EXPECT_FALSE(exporting.canBatchExport());

    // A new main track is another clock: every fragment's track goes stale.
    model.storeBaseTimeline(BaseTimeline::identity(2.5));
    EXPECT_FALSE(texts().videoTextSegmentStatus().at(ready.id));
}

TEST_F(VideoTextStatusTest, AStaleTrackedTextInInOutStopsTheExport) {
    ExportEditing& exporting = model.exporting();
    VideoTextOverlay plain;
    plain.end = 3;
    storeTexts({plain});
    EXPECT_FALSE(exporting.isPlainStreamCopy()) << "a text re-encodes the picture";
    EXPECT_EQ(exporting.selectionReadinessIssue(), std::nullopt);

    VideoTextOverlay tracked = trackedText(0, 3, 0, 3);
    // A signature of the usual length that belongs to another canvas. The samples cover the whole
    // text, so the signature alone makes it stale.
    tracked.trackingContextSignature = QString(64, u'0');
    storeTexts({plain, tracked});
    EXPECT_FALSE(exporting.canExport());
    EXPECT_EQ(exporting.selectionReadinessIssue(), VideoTextEditing::staleTrackingIssue);

    // Samples that end before OUT do not cover the text either.
    storeTexts({plain, trackedText(0, 3, 0, 2)});
    // Here the signature is right, but the samples stop at 2 s while the text is drawn until 3 s.
    EXPECT_EQ(exporting.selectionReadinessIssue(), VideoTextEditing::staleTrackingIssue);
    // With OUT at 2 s only the text's first two seconds are exported, and samples over 0 to 2 s
    // cover them. The text itself is not edited.
    model.storeOutPoint(2);
    EXPECT_EQ(exporting.selectionReadinessIssue(), std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Older projects

TEST_F(VideoTextStatusTest, AnOlderProjectsTracksAreUpgradedWhereTheyStillFit) {
    const MediaInfo info = *model.mediaInfo.get();
    // The canvas of the open source without zooms: the upgraded tracks below must end up on it.
    const TrackingCanvasState canvas = *trackingCanvasState(model, std::nullopt, {});
    const QString legacy =
        LegacyVideoTextContext{info.width, info.height, info.duration, std::nullopt, {}}.digest();
    VideoTextOverlay old = trackedText(0, 3, 0, 3);
    old.trackingContextSignature = legacy;
    // Same samples as `old`, but the digest includes a stacked plan that the project does not
    // have. It must not be taken for a track of the current canvas.
    VideoTextOverlay replanned = old;
    replanned.id = QUuid::createUuid();
    replanned.trackingContextSignature = LegacyVideoTextContext{
        info.width,
        info.height,
        info.duration,
        VerticalReframe::stacked(0, 3, 320, 240, 720),
        {}}.digest();
    VideoTextOverlay plain;
    plain.end = 2;
    VideoBlurRegion region;
    region.end = 2;
    region.box = {0.4, 0.4, 0.2, 0.2};
    // The blur region is stored without a projection, so the one found after reopening must come
    // from the upgrade.
    region.samples = CowVector<ReframeSample>{{0, 0.5, 0.5, true, std::nullopt},
                                              {2, 0.55, 0.5, true, std::nullopt}};
    storeTexts({old, replanned, plain});
    model.storeSelectionValue(FeatureTable::entry<VideoBlurRegion>(),
                              CowVector<VideoBlurRegion>{region});
    // Copies the selection into a fragment, so that the project holds the same old tracks in two
    // places.
    model.addSegment();
    // The older digest is not accepted as a current signature; the track becomes valid through the
    // upgrade on opening.
    EXPECT_FALSE(isValid(old));

    const QString project = folder.filePath(QStringLiteral("старый.morvane"));
    model.dialogs.chooseSaveFile = [&](const QString&, const QString&) { return project; };
    model.saveProject(false);
    ASSERT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();

    EditorViewModel reopened{test::editorOptions()};
    ASSERT_TRUE(test::openAndLoad(reopened, project));
    ASSERT_FALSE(reopened.alert->has_value());
    VideoTextEditing& reopenedTexts = reopened.componentRegistry().get<VideoTextEditing>();
    const Texts loaded = reopenedTexts.selectionVideoTexts().vector();
    ASSERT_EQ(loaded.size(), 3u);
    // Source and target canvas are the same in the projection, so the upgrade has nothing to move
    // and the text keeps its positions, as the loop below checks.
    EXPECT_EQ(loaded[0].trackingProjection, TrackingProjection::make(canvas, canvas));
    EXPECT_EQ(loaded[0].trackingContextSignature, trackingContext(canvas));
    EXPECT_TRUE(reopenedTexts.videoTextValidContextIDs().contains(old.id));
    for (const double t : {0.0, 0.7, 1.5, 2.9})
        EXPECT_EQ(loaded[0].center(t), old.center(t)) << "drawn as before at " << t;
    // Compares the whole text: a track that does not fit is kept as saved, old signature included,
    // and is just not valid.
    EXPECT_EQ(loaded[1], replanned) << "measured under another plan";
    EXPECT_FALSE(reopenedTexts.videoTextValidContextIDs().contains(replanned.id));
    EXPECT_EQ(loaded[2], plain);
    const auto& regions = reopened.selectionValue(FeatureTable::entry<VideoBlurRegion>());
    EXPECT_EQ(regions[0].trackingProjection, TrackingProjection::make(canvas, canvas));
    // The fragment is upgraded the same way, and the upgrade is a change to save.
    ASSERT_EQ(reopened.segments->size(), 1u);
    EXPECT_EQ(reopened.segments.get()[0].videoTexts.vector(), loaded);
    // The upgraded project differs from its file and so is dirty, yet there is nothing for the
    // user to undo: the upgrade is no edit of theirs.
    EXPECT_TRUE(reopened.isProjectDirty);
    EXPECT_EQ(reopened.undoCount(), 0u);
    EXPECT_EQ(reopened.checkInvariants(), QStringList());
}

} // namespace
} // namespace morvane
