/*
 * Tests background removal for inserted pictures and videos from opening the sheet to the stored,
 * undoable result. A test stores overlays in the editor model, opens the sheet, starts an analysis
 * with a box and reads back the overlay, the notice and the map of source identities that decides
 * whether a removal is still usable. A shared script replaces the two analyses, so tests can hold,
 * fail or flag them; a derived fixture runs the real ones. Since the work is asynchronous and
 * storing media can start sound preparation, tests wait for the editor to be idle before the next
 * request.
 */
#include "foreground/editing/BackgroundRemovalEditing.h"

#include "document/ClipSegment.h"
#include "document/FeatureTable.h"
#include "editor/EditorActivity.h"
#include "editor/EditorTestOptions.h"
#include "editor/EditorViewModel.h"
#include "export/editing/ExportEditing.h"
#include "support/EventLoop.h"
#include "support/MediaFixtures.h"
#include "timeline/ClockIdentity.h"
#include "tools/SourceIdentity.h"
#include "tracking/TrackingProjection.h"
#include "webcam/WebcamTrack.h"

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace morvane {
namespace {

using test::waitUntil;
using Editing = BackgroundRemovalEditing;

// The buffer writes straight into bytes, so the encoded PNG is complete as soon as save returns.
QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A mask of value 255 throughout, so it keeps its whole box.
QByteArray maskPng() {
    QImage image(8, 8, QImage::Format_Grayscale8);
    image.fill(255);
    return pngOf(image);
}

// What the scripted analyses saw and how they answer.
struct Script {
    // While true, the scripted video analysis keeps polling and doesn't answer.
    bool held = false;
    // Flags the first mask sample of the video answer for review.
    bool review = false;
    // False makes the picture analysis answer with no mask.
    bool objectFound = true;
    int calls = 0;
    // The arguments of the last video analysis; askedBox below belongs to the picture analysis.
    // They stay empty until the matching analysis has run.
    std::optional<VideoForegroundMask> asked;
    std::optional<double> askedFrom;
    std::optional<QRectF> askedBox;
    // The editor's own progress callback, kept so that a test can call it after the job was
    // cancelled.
    std::function<void(double)> progress;
};

// A subject mask over source times [start, end] measured on `canvas`.
VideoForegroundMask maskOn(const TrackingCanvasState& canvas, double start, double end,
                           bool review = false) {
    VideoBlurRegion region;
    region.start = start;
    region.end = end;
    region.mode = VideoBlurMode::object;
    // Tests that reopen a sheet over a stored removal expect these numbers back as the proposed
    // box.
    region.box = {0.2, 0.2, 0.5, 0.6};
    region.maskBox = region.box;
    // Encoded once and used for both samples of every mask built here.
    static const QByteArray image = maskPng();
    // One sample at each end of the span. The review flag goes on the first sample alone.
    region.maskSamples =
        CowVector<VideoBlurMaskSample>{{start, image, review}, {end, image, false}};
    // Anchor and target are the same canvas, so the region stays where it was measured.
    region.trackingProjection = TrackingProjection::make(canvas, canvas);
    return VideoForegroundMask{region};
}

// An editor with a 10 s main video open, an inserted picture (a dark disc on green, 120 × 90)
// and an inserted 20 s video of a disc moving over green (160 × 120), and scripted analyses.
class BackgroundRemovalTest : public ::testing::Test {
protected:
    // Generates the media, opens the main video, waits until the editor is idle and then, unless a
    // derived fixture declines, swaps in the scripted analyses.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        const QString main = test::MediaFixtures::make(
            QStringLiteral("foreground-controls-640x360-10s.mp4"),
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("testsrc2=size=640x360:rate=10:duration=10"), QStringLiteral("-c:v"),
             QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
             QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
        source = folder.filePath(QStringLiteral("главное.mp4"));
        ASSERT_TRUE(QFile::copy(main, source));
        // The filter darkens the luma within 25 px of the point (30 + 5T, 60) and keeps the green
        // chroma. The centre runs from x = 30 at the start to x = 130 at 20 s, so the disc spans 5
        // to 55 at first and 105 to 155 at the end and never leaves the 160 px frame.
        const QString disc = test::MediaFixtures::make(
            QStringLiteral("background-removal-disc-160x120-20s.mp4"),
            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("color=c=0x20B040:size=160x120:rate=10:duration=20"),
             QStringLiteral("-vf"),
             QStringLiteral("geq=lum='if(lt(hypot(X-(30+T*5)\\,Y-60)\\,25)\\,30\\,lum(X\\,Y))':"
                            "cb='cb(X\\,Y)':cr='cr(X\\,Y)'"),
             QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
             QStringLiteral("ultrafast"), QStringLiteral("-g"), QStringLiteral("10"),
             QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
        videoPath = folder.filePath(QStringLiteral("диск.mp4"));
        // Tests change this copy's time stamp or delete it, which must not touch the generated
        // file.
        ASSERT_TRUE(QFile::copy(disc, videoPath));
        picturePath = folder.filePath(QStringLiteral("диск.png"));
        QImage picture(120, 90, QImage::Format_RGB32);
        picture.fill(QColor(32, 176, 64));
        {
            // The inner block ends the painter before the picture is saved.
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setBrush(QColor(20, 20, 20));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QPointF(60, 45), 30, 30);
        }
        ASSERT_TRUE(picture.save(picturePath));
        ASSERT_TRUE(test::openAndLoad(model, source));
        // The editor asks this function whether the job runs, so setting otherJob makes it busy
        // and clearing it makes it idle again.
        model.activity().add(EditorActivity::Kind::job, QStringLiteral("otherJob"),
                             [this] { return otherJob; });
        // The jobs of opening the video (thumbnails, keyframes) keep the editor busy a while.
        ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
        if (!scripted())
            return;

        // The lambda holds its own reference to the script, so a coroutine that ends late still
        // has it.
        br().analyzeVideo =
            [script = script](QString, VideoForegroundMask mask, double from,
                              TrackingCanvasState canvas, std::function<void(double)> onProgress,
                              CancellationTokenPtr token) -> QCoro::Task<VideoForegroundMask> {
            ++script->calls;
            script->asked = mask;
            script->askedFrom = from;
            script->progress = onProgress;
            // Reported before the hold loop, so a progress of 0.25 tells a test that the analysis
            // has begun.
            onProgress(0.25);
            // Sleeping hands control back to the event loop between polls, and checking the token
            // on each round lets a cancel take effect while held is still true.
            while (script->held) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
                token->checkCancellation();
            }
            // The answer spans exactly the times asked for, on the canvas passed in, so it covers
            // the overlay it is stored on. Its box is the fixed one of maskOn, not the one asked
            // for.
            co_return maskOn(canvas, mask.region.start, mask.region.end, script->review);
        };
        br().pictureMask = [script =
                                script](const QImage&, const QRectF& box,
                                        const std::optional<VideoObjectSelection>&,
                                        const CancellationTokenPtr&) -> std::optional<QByteArray> {
            // Recorded before the failure branch, so the box is known for a missing object too.
            script->askedBox = box;
            if (!script->objectFound)
                return std::nullopt;
            return maskPng();
        };
    }
    void TearDown() override {
        // Releasing the hold comes first so that a waiting analysis can leave its loop. The events
        // run afterwards give it time to finish while the model and the folder still exist.
        script->held = false;
        br().cancelBackgroundRemoval();
        test::runEventsFor(30);
    }

    // The analyses answer from the script; false keeps the real ones.
    virtual bool scripted() const { return true; }
    // The instance the model itself uses, so replacing its analyses or cancelling here acts on the
    // editor under test.
    Editing& br() { return model.componentRegistry().get<Editing>(); }
    ExportEditing& exporting() { return model.componentRegistry().get<ExportEditing>(); }

    // The size matches the generated file. Start and end are timeline times; in source time a
    // picture spans 0 to 1 whatever they are.
    VideoMediaOverlay picture(double start, double end) {
        VideoMediaOverlay overlay;
        overlay.name = QStringLiteral("Картинка");
        overlay.sourcePath = picturePath;
        overlay.kind = VideoMediaKind::image;
        overlay.sourceWidth = 120;
        overlay.sourceHeight = 90;
        overlay.start = start;
        overlay.end = end;
        return overlay;
    }
    // The offset is the source time shown at the overlay's start: video(2, 8, 3) shows source 3 to
    // 9.
    VideoMediaOverlay video(double start, double end, double offset = 0) {
        VideoMediaOverlay overlay;
        overlay.name = QStringLiteral("Диск");
        overlay.sourcePath = videoPath;
        overlay.kind = VideoMediaKind::video;
        overlay.sourceDuration = 20;
        overlay.sourceWidth = 160;
        overlay.sourceHeight = 120;
        overlay.sourceOffset = offset;
        overlay.start = start;
        overlay.end = end;
        return overlay;
    }
    // Reads the file's identity at the moment of the call. A removal built from it therefore stops
    // matching once the file is touched and its identity read again. The clock of a picture uses a
    // duration of 1.
    TrackingCanvasState canvasOf(const VideoMediaOverlay& overlay) {
        TrackingCanvasState canvas;
        canvas.sourceIdentity = TrackingReprojection::sourceIdentity(overlay.sourcePath);
        canvas.clockIdentity = TrackingReprojection::clockIdentity(
            std::nullopt, overlay.kind == VideoMediaKind::image ? 1 : overlay.sourceDuration);
        canvas.sourceWidth = overlay.sourceWidth;
        canvas.sourceHeight = overlay.sourceHeight;
        return canvas;
    }
    // A removal covering the overlay's whole source span.
    VideoMediaBackgroundRemoval removalFor(const VideoMediaOverlay& overlay) {
        // A picture's whole source span is 0 to 1, with the reference time at 0.
        if (overlay.kind == VideoMediaKind::image)
            return {maskOn(canvasOf(overlay), 0, 1), 0.0};
        // For video(5, 8, 4) the mask covers source 4 to 7 and the reference time is 4.
        const double start = overlay.sourceOffset;
        return {maskOn(canvasOf(overlay), start, start + overlay.duration()), start};
    }
    // Replaces the whole live list. The identity map follows without an explicit refresh, which
    // several tests rely on.
    void storeMedia(std::vector<VideoMediaOverlay> list) {
        model.storeSelectionValue(FeatureTable::entry<VideoMediaOverlay>(),
                                  CowVector<VideoMediaOverlay>(std::move(list)));
    }
    const CowVector<VideoMediaOverlay>& live() {
        return model.selectionValue(FeatureTable::entry<VideoMediaOverlay>());
    }
    // The reference points into the live list, so fetch it again after anything that may store a
    // new list. An unknown id throws and so ends the test.
    const VideoMediaOverlay& liveOverlay(const QUuid& id) {
        for (const VideoMediaOverlay& overlay : live())
            if (overlay.id == id)
                return overlay;
        throw std::runtime_error("no overlay");
    }
    void touch(const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Moves the modification time 60 s on from its present value and leaves the contents
        // alone, which is enough to change the file's identity.
        ASSERT_TRUE(file.setFileTime(QFileInfo(path).lastModified().addSecs(60),
                                     QFileDevice::FileModificationTime));
    }
    // Opens the sheet for the overlay and answers its set-up.
    VideoMediaBackgroundRemovalSetup openSheet(const QUuid& id) {
        // A list stored just before may have started sound preparation, so the request waits until
        // that is over.
        EXPECT_TRUE(waitUntil([&] { return !model.isBusy(); }));
        br().prepareBackgroundRemoval(id);
        EXPECT_TRUE(waitUntil([&] { return !br().isPreparingBackgroundRemoval.get(); }));
        // Throwing with the notice's text tells why no sheet opened, and keeps the empty optional
        // from being read below.
        if (!br().backgroundRemovalSetup->has_value())
            throw std::runtime_error(
                "no sheet: " + br().backgroundRemovalNotice->value_or(QString()).toStdString());
        // Returned as a copy, so it stays usable after the sheet closes or an analysis consumes
        // it.
        return *br().backgroundRemovalSetup.get();
    }
    // Waits for the end of the analysis job alone. The sound preparation that a commit starts may
    // still keep the model busy afterwards.
    void waitForAnalysis() {
        ASSERT_TRUE(waitUntil([&] { return !br().isAnalyzingBackgroundRemoval.get(); }));
        test::runEventsFor(20);
    }

    // Declared before the model and so destroyed after it: the files outlast the editor that has
    // them open.
    QTemporaryDir folder;
    QString source;
    QString videoPath;
    QString picturePath;
    EditorViewModel model{test::editorOptions()};
    // Shared between the fixture and the lambdas installed in SetUp.
    std::shared_ptr<Script> script = std::make_shared<Script>();
    bool otherJob = false;
};

// ---------------------------------------------------------------------------------------------
// Readiness

TEST_F(BackgroundRemovalTest, TheMapHoldsOnePathPerFileInUseAndReadsKnownFilesOnlyWhenForced) {
    // The two overlays show different parts of one file, source 0 to 3 and 4 to 7, yet the map is
    // keyed by path and gets one entry.
    VideoMediaOverlay first = video(1, 4);
    first.backgroundRemoval = removalFor(first);
    VideoMediaOverlay second = video(5, 8, 4);
    second.backgroundRemoval = removalFor(second);
    second.backgroundRemoval.mutate().foreground.region.enabled = false;
    // Without a removal its path stays out of the map, although the overlay is stored with the
    // others.
    const VideoMediaOverlay bare = picture(2, 3);
    storeMedia({first, second, bare});
    const QString identity = TrackingReprojection::sourceIdentity(videoPath);
    EXPECT_EQ(br().backgroundRemovalSourceIdentities.get(),
              (std::map<QString, QString>{{videoPath, identity}}))
        << "one entry for both overlays of one file, a disabled removal included";
    EXPECT_FALSE(br().backgroundRemovalReadinessIssue(first));
    EXPECT_FALSE(br().backgroundRemovalReadinessIssue(second)) << "a disabled mask never blocks";

    // A stored fragment's overlays count too, a second path gets its own entry.
    model.addSegment();
    // addSegment has put the current overlays into a fragment. Replacing the live list by the
    // picture alone therefore leaves the video's path in use, which makes two entries.
    VideoMediaOverlay still = picture(6, 7);
    still.backgroundRemoval = removalFor(still);
    storeMedia({still});
    EXPECT_EQ(br().backgroundRemovalSourceIdentities->size(), 2u);

    touch(videoPath);
    br().refreshBackgroundRemovalReadiness();
    EXPECT_EQ(br().backgroundRemovalSourceIdentities->at(videoPath), identity)
        << "an unforced refresh trusts the known identity";
    EXPECT_FALSE(br().backgroundRemovalReadinessIssue(first));
    // The forced refresh reads the touched file again. The new identity differs from the one in
    // the mask's canvas, and that mismatch is what raises the issue.
    br().refreshBackgroundRemovalReadiness(true);
    EXPECT_NE(br().backgroundRemovalSourceIdentities->at(videoPath), identity);
    EXPECT_EQ(br().backgroundRemovalReadinessIssue(first),
              QStringLiteral("Исходный файл «Диск» изменился или недоступен. Повторите удаление "
                             "фона в разделе «Медиа»."));

    // A deleted file keeps its entry as long as an overlay uses the path, and the overlay stays
    // blocked.
    ASSERT_TRUE(QFile::remove(videoPath));
    br().refreshBackgroundRemovalReadiness(true);
    EXPECT_EQ(br().backgroundRemovalSourceIdentities->at(videoPath), QString());
    EXPECT_TRUE(br().backgroundRemovalReadinessIssue(first));

    // Paths no longer in use leave the map, and closing the video empties it.
    model.storeSegments({});
    // The path leaves the map once neither a fragment nor the live list uses it, so both are
    // emptied.
    storeMedia({});
    test::runEventsFor(10);
    EXPECT_TRUE(br().backgroundRemovalSourceIdentities->empty());
    // Fills the map again so that closing the video has something to clear.
    storeMedia({still});
    EXPECT_FALSE(br().backgroundRemovalSourceIdentities->empty());
    model.dialogs.askDiscardChanges = [] { return DiscardChangesAnswer::discard; };
    model.closeVideo();
    ASSERT_FALSE(model.sourceURL.get());
    // A refresh with no video open must not bring the entries back.
    br().refreshBackgroundRemovalReadiness();
    EXPECT_TRUE(br().backgroundRemovalSourceIdentities->empty());
}

// Each refresh sees the fragment lists as stored now: a list stored anew is read again, one kept
// as it was gives the paths it gave before, and a list that moves to another place in the
// fragment list or leaves it is not mistaken for the one that stood there.
TEST_F(BackgroundRemovalTest, TheMapFollowsEveryFragmentListAsItIsReplaced) {
    // Each overlay has its own file, so the map's keys show which lists were read.
    VideoMediaOverlay disc = video(1, 4);
    disc.backgroundRemoval = removalFor(disc);
    VideoMediaOverlay still = picture(5, 6);
    still.backgroundRemoval = removalFor(still);
    // Builds a fragment around a new media list. withDisc and withStill are made once and stored
    // repeatedly, so their lists come back unchanged, while a direct call in a store brings a list
    // not seen before.
    const auto fragment = [](double start, double end, std::vector<VideoMediaOverlay> media) {
        ClipSegment segment;
        segment.start = start;
        segment.end = end;
        segment.videoMedia = std::move(media);
        return segment;
    };
    const ClipSegment withDisc = fragment(0, 4, {disc});
    const ClipSegment withStill = fragment(4, 8, {still});
    // Refreshes without force and returns the paths in the map's key order.
    const auto paths = [&] {
        br().refreshBackgroundRemovalReadiness();
        std::vector<std::string> keys;
        for (const auto& [path, identity] : br().backgroundRemovalSourceIdentities.get())
            keys.push_back(path.toStdString());
        return keys;
    };
    const std::string discPath = videoPath.toStdString();
    const std::string stillPath = picturePath.toStdString();
    // The map is sorted by path, so the expected pair is sorted too. Both files lie in one folder
    // and differ in the extension, which puts mp4 before png.
    const std::vector<std::string> both = std::min(discPath, stillPath) == discPath
                                              ? std::vector{discPath, stillPath}
                                              : std::vector{stillPath, discPath};

    model.storeSegments(std::vector{withDisc, withStill});
    EXPECT_EQ(paths(), both);
    // The same overlay without its removal. It replaces the disc's list at the first place, so a
    // path remembered for that place would show up as an extra key.
    VideoMediaOverlay bare = disc;
    bare.backgroundRemoval.reset();
    model.storeSegments(std::vector{fragment(0, 4, {bare}), withStill});
    EXPECT_EQ(paths(), std::vector{stillPath}) << "the first list stored anew";
    model.storeSegments(std::vector{withStill});
    EXPECT_EQ(paths(), std::vector{stillPath}) << "the second list moved to the first place";
    model.storeSegments(std::vector{withDisc});
    EXPECT_EQ(paths(), std::vector{discPath}) << "another list in the same place";
    // The third fragment has no media: it lengthens the list but adds no path.
    model.storeSegments(std::vector{withDisc, withStill, fragment(8, 9, {})});
    EXPECT_EQ(paths(), both);
    model.storeSegments({});
    EXPECT_TRUE(paths().empty());
}

// The overlay runs from 2 to 6 on the timeline and shows source 1 to 5, which its mask covers
// exactly. The cases change copies that are never stored, so the map keeps the disc's entry alone
// throughout.
TEST_F(BackgroundRemovalTest, ReadinessIssuesFollowTheirOrder) {
    const QString coverage = QStringLiteral("Маска удаления фона «Диск» не покрывает новый "
                                            "диапазон. Пересчитайте её в разделе «Медиа».");
    const QString changed = QStringLiteral("Исходный файл «Диск» изменился или недоступен. "
                                           "Повторите удаление фона в разделе «Медиа».");
    VideoMediaOverlay ready = video(2, 6, 1);
    ready.backgroundRemoval = removalFor(ready);
    storeMedia({ready});
    // An empty start and end ask about the overlay's own range.
    struct Case {
        const char* what;
        std::function<void(VideoMediaOverlay&)> change;
        std::optional<double> start;
        std::optional<double> end;
        std::optional<QString> issue;
    };
    // The range 0 to 2 meets the overlay at one point and needs no mask. With the end moved to 9
    // the overlay shows source 1 to 8 while the mask ends at 5, hence the coverage message; asked
    // for 2 to 5 only, it needs source 1 to 4 and passes. A width of 320 no longer fits the canvas
    // of 160, and the picture's path has no entry because no stored overlay uses it.
    const std::vector<Case> cases{
        {"ready over its whole range", [](VideoMediaOverlay&) {}, {}, {}, std::nullopt},
        {"a range touching its start", [](VideoMediaOverlay&) {}, 0.0, 2.0, std::nullopt},
        {"a disabled overlay",
         [](VideoMediaOverlay& o) { o.enabled = false; },
         {},
         {},
         std::nullopt},
        {"a hidden webcam piece with a broken mask",
         [](VideoMediaOverlay& o) {
             o.webcamGroupID = QUuid::createUuid();
             o.webcamImageHidden = true;
             o.end = 9;
         },
         {},
         {},
         std::nullopt},
        {"a mask short of a longer range",
         [](VideoMediaOverlay& o) { o.end = 9; },
         {},
         {},
         coverage},
        {"a mask short of the asked range only", [](VideoMediaOverlay& o) { o.end = 9; }, 2.0, 5.0,
         std::nullopt},
        {"a file of other pixel dimensions",
         [](VideoMediaOverlay& o) { o.sourceWidth = 320; },
         {},
         {},
         changed},
        {"a path without an entry",
         [&](VideoMediaOverlay& o) { o.sourcePath = picturePath; },
         {},
         {},
         changed},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so changes don't add up.
        VideoMediaOverlay overlay = ready;
        c.change(overlay);
        EXPECT_EQ(br().backgroundRemovalReadinessIssue(overlay, c.start, c.end), c.issue) << c.what;
    }
}

// Nothing refreshes the map between touching the file and exporting, so the issue that appears
// shows that the export attempt read the file again. The selection and the fragment are both
// blocked because both use that path.
TEST_F(BackgroundRemovalTest, AnExportIsRefusedWhileAFileChangedAndTheFragmentTestSaysSo) {
    VideoMediaOverlay overlay = video(1, 4);
    overlay.backgroundRemoval = removalFor(overlay);
    storeMedia({overlay});
    EXPECT_FALSE(exporting().selectionReadinessIssue());
    model.addSegment();
    // A copy of the stored fragment, asked about before and after the file changes.
    const ClipSegment fragment = model.segments->front();
    EXPECT_TRUE(exporting().canExportSegment(fragment));
    touch(videoPath);
    // Starting an export reads the files again; a refused export leaves the message.
    exporting().exportSelection(folder.filePath(QStringLiteral("выход.mp4")));
    EXPECT_FALSE(exporting().exportTask());
    EXPECT_EQ(exporting().selectionReadinessIssue(),
              Editing::sourceMessage(QStringLiteral("Диск")));
    EXPECT_FALSE(exporting().canExportSegment(fragment));
    EXPECT_EQ(exporting().segmentExportIssue(fragment),
              Editing::sourceMessage(QStringLiteral("Диск")));
}

// ---------------------------------------------------------------------------------------------
// Set-up

TEST_F(BackgroundRemovalTest, TenMinutesOpenWhileLongerSpansAndTinyMediaGiveTheNotice) {
    // The longest span allowed is 600 s: exactly that passes the check and 600.001 does not. The
    // declared duration of 700 keeps the source length from being the reason.
    VideoMediaOverlay longest = video(0, 600);
    longest.sourceDuration = 700;
    VideoMediaOverlay longer = video(0, 600.001);
    longer.sourceDuration = 700;
    // 17 × 32 fails on the width alone and 18 × 31 on the height alone, while 18 × 32 is the
    // smallest size accepted.
    VideoMediaOverlay narrow = picture(1, 2);
    narrow.sourceWidth = 17;
    narrow.sourceHeight = 32;
    VideoMediaOverlay low = picture(1, 2);
    low.sourceWidth = 18;
    low.sourceHeight = 31;
    VideoMediaOverlay smallest = picture(1, 2);
    smallest.sourceWidth = 18;
    smallest.sourceHeight = 32;
    storeMedia({longest, longer, narrow, low, smallest});
    for (const VideoMediaOverlay& refused : {longer, narrow, low}) {
        // A refusal is decided within the call: the notice is there at once and no preparation
        // runs. Cancelling also clears the notice, so each round starts without one.
        br().prepareBackgroundRemoval(refused.id);
        EXPECT_FALSE(br().isPreparingBackgroundRemoval.get());
        EXPECT_EQ(br().backgroundRemovalNotice.get(), Editing::limitNotice);
        br().cancelBackgroundRemoval();
        EXPECT_FALSE(br().backgroundRemovalNotice.get());
    }
    // Both start the preparation; the 20 s file then has no frame for the ten-minute overlay,
    // which its own message says.
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    br().prepareBackgroundRemoval(smallest.id);
    // A small picture may be read before the preparation first waits: then the sheet is open.
    EXPECT_TRUE(br().isPreparingBackgroundRemoval.get() ||
                br().backgroundRemovalSetup->has_value());
    EXPECT_EQ(model.operationText.get(), Editing::openingOperation);
    EXPECT_TRUE(model.isBusy());
    // Cancelling gives up the busy state at once, whether the frame is still loading or the sheet
    // is already open.
    br().cancelBackgroundRemoval();
    EXPECT_FALSE(model.isBusy());
    br().prepareBackgroundRemoval(longest.id);
    EXPECT_EQ(model.operationText.get(), Editing::openingOperation);
    ASSERT_TRUE(waitUntil([&] { return !br().isPreparingBackgroundRemoval.get(); }));
    // Passing the limit check is not enough. The frame can't be read, and the notice must then
    // differ from the one about limits.
    EXPECT_TRUE(br().backgroundRemovalNotice.get());
    EXPECT_NE(br().backgroundRemovalNotice.get(), Editing::limitNotice);
    EXPECT_FALSE(br().backgroundRemovalSetup->has_value());
}

// The overlay lies at 2 to 5 on the timeline, but the sheet works in source time, which for a
// picture is 0 to 1.
TEST_F(BackgroundRemovalTest, APictureOpensOverZeroToOneWithTheDefaultBox) {
    const VideoMediaOverlay overlay = picture(2, 5);
    storeMedia({overlay});
    const VideoMediaBackgroundRemovalSetup setup = openSheet(overlay.id);
    EXPECT_EQ(setup.start, 0);
    EXPECT_EQ(setup.end, 1);
    EXPECT_EQ(setup.seedTime, 0);
    EXPECT_EQ(setup.initialBox, (SubjectBox{0.1, 0.05, 0.8, 0.9}));
    EXPECT_EQ(setup.image.size(), QSize(120, 90));
    EXPECT_EQ(setup.canvas, canvasOf(overlay));
    EXPECT_EQ(setup.pieces, std::vector<VideoMediaOverlay>{overlay});
    EXPECT_EQ(setup.media, overlay);
    // The set-up remembers the main video here, whereas the foreground set-up made from it below
    // names the overlay's own file both as source and for tracking.
    EXPECT_EQ(setup.source, source);
    EXPECT_TRUE(model.isBusy()) << "the open sheet";
    const VideoForegroundSetup subject = setup.foregroundSetup();
    EXPECT_EQ(subject.target(), VideoForegroundTarget::media(overlay.id));
    EXPECT_EQ(subject.source(), picturePath);
    EXPECT_EQ(subject.trackingURL(), picturePath);
    EXPECT_EQ(subject.canvas(), setup.canvas);

    // A second request while the sheet is open does nothing.
    const QUuid shown = setup.id;
    // The unchanged id shows that the open sheet wasn't replaced by a new one.
    br().prepareBackgroundRemoval(overlay.id);
    EXPECT_EQ(br().backgroundRemovalSetup.get()->id, shown);
    EXPECT_FALSE(br().isPreparingBackgroundRemoval.get());
}

TEST_F(BackgroundRemovalTest, AVideoOpensTheShownFrameUnderThePlayheadAndItsStoredBox) {
    // The overlay shows source 3…9 over 2…8; the playhead at 7.9996 asks for 8.9996, kept 1 ms
    // before the end, and the frame shown then is the one of 8.9 (10 frames a second).
    VideoMediaOverlay overlay = video(2, 8, 3);
    storeMedia({overlay});
    // The playhead is placed before the sheet opens, because the frame is chosen from its position
    // at that time.
    model.transport().scrub(7.9996);
    VideoMediaBackgroundRemovalSetup setup = openSheet(overlay.id);
    EXPECT_NEAR(setup.seedTime, 8.9, 1e-6);
    EXPECT_EQ(setup.start, 3);
    EXPECT_EQ(setup.end, 9);
    EXPECT_EQ(setup.initialBox, Editing::defaultInitialBox);
    EXPECT_EQ(setup.image.size(), QSize(160, 120));

    // With a removal the proposed box is its box at the opened time.
    br().cancelBackgroundRemoval();
    // The sheet had to be cancelled first, since a request is ignored while one is open.
    overlay.backgroundRemoval = removalFor(overlay);
    storeMedia({overlay});
    // Timeline 4 is 2 s into the overlay, so the source time is 3 + 2 = 5.
    model.transport().scrub(4);
    setup = openSheet(overlay.id);
    EXPECT_NEAR(setup.seedTime, 5, 1e-6);
    EXPECT_NEAR(setup.initialBox.x, 0.2, 1e-9);
    EXPECT_NEAR(setup.initialBox.width, 0.5, 1e-9);
    EXPECT_NEAR(setup.initialBox.height, 0.6, 1e-9);
}

// The overlay shows source 10 to 12. A playhead at 3 gives 10 + 1 = 11; at 3.9999 it would give
// 11.9999 and is held 1 ms before the end, at 11.999. Positions after the overlay give that same
// last time, and positions before it give 10.
TEST_F(BackgroundRemovalTest, TheReferenceTimeFollowsThePlayheadTheStoredTimeOrTheNearestPiece) {
    VideoMediaOverlay overlay = video(2, 4, 10);
    const std::vector<VideoMediaOverlay> none;
    EXPECT_EQ(Editing::backgroundRemovalReferenceTime(overlay, none, 3), 11);
    EXPECT_NEAR(Editing::backgroundRemovalReferenceTime(overlay, none, 3.9999), 11.999, 1e-9);
    EXPECT_EQ(Editing::backgroundRemovalReferenceTime(overlay, none, 9), 11.999 + 0 * 1)
        << "after the overlay: its last frame";
    EXPECT_EQ(Editing::backgroundRemovalReferenceTime(overlay, none, 0), 10);
    overlay.backgroundRemoval = removalFor(overlay);
    // Inside the span 10 to 12, so it serves when the playhead is outside the overlay.
    overlay.backgroundRemoval.mutate().referenceTime = 11.5;
    EXPECT_EQ(Editing::backgroundRemovalReferenceTime(overlay, none, 9), 11.5)
        << "outside the overlay the stored time inside the span";
    EXPECT_EQ(Editing::backgroundRemovalReferenceTime(overlay, none, 3), 11)
        << "inside, the playhead wins";
    overlay.backgroundRemoval.mutate().referenceTime = 12;
    EXPECT_NEAR(Editing::backgroundRemovalReferenceTime(overlay, none, 9), 11.999, 1e-9)
        << "a stored time at the span's end is outside it";
    // A picture gives 0 even with the playhead in its middle.
    EXPECT_EQ(Editing::backgroundRemovalReferenceTime(picture(0, 1), none, 0.5), 0);

    // Webcam pieces: the piece under the time, else the nearest one (the earlier on a tie).
    const QUuid group = QUuid::createUuid();
    VideoMediaOverlay early = video(1, 2, 0);
    VideoMediaOverlay late = video(5, 6, 4);
    early.webcamGroupID = group;
    late.webcamGroupID = group;
    const std::vector<VideoMediaOverlay> pieces{early, late};
    // At 5.5 the later piece is under the time and gives 4 + 0.5 = 4.5, although the early one was
    // passed. At 3.5 both pieces are 1.5 s away, so the earlier wins with its last time, 1 -
    // 0.001. At 4.5 the later piece is nearer and gives its start, 4.
    EXPECT_EQ(Editing::backgroundRemovalReferenceTime(early, pieces, 5.5), 4.5);
    EXPECT_EQ(Editing::backgroundRemovalReferenceTime(early, pieces, 3.5), 0.999);
    EXPECT_EQ(Editing::backgroundRemovalReferenceTime(late, pieces, 4.5), 4);
}

// A video is used because its frame is still loading when the call returns, which leaves room for
// an edit in between.
TEST_F(BackgroundRemovalTest, AnEditWhileTheFrameLoadsDropsTheSetUpQuietly) {
    VideoMediaOverlay overlay = video(2, 8, 3);
    storeMedia({overlay});
    br().prepareBackgroundRemoval(overlay.id);
    ASSERT_TRUE(br().isPreparingBackgroundRemoval.get());
    // Moving the overlay changes nothing in the source frame, yet the set-up is dropped because
    // the stored overlay is no longer the one it was prepared for.
    overlay.centerX = 0.3;
    storeMedia({overlay});
    ASSERT_TRUE(waitUntil([&] { return !br().isPreparingBackgroundRemoval.get(); }));
    EXPECT_FALSE(br().backgroundRemovalSetup->has_value());
    EXPECT_FALSE(br().backgroundRemovalNotice.get());
    EXPECT_TRUE(waitUntil([&] { return !model.isBusy(); })) << "the edit's sound preparation ends";
}

TEST_F(BackgroundRemovalTest, AWebcamPieceSharesItsRemovalWithEveryPieceLiveAndStored) {
    // The pieces share a group and show source 0 to 2 and 4 to 6 of one file. The overlay named
    // other uses the same file without the group, so it shows that sharing goes by group and not
    // by path.
    const QUuid group = QUuid::createUuid();
    VideoMediaOverlay early = video(1, 3, 0);
    VideoMediaOverlay late = video(5, 7, 4);
    early.webcamGroupID = group;
    late.webcamGroupID = group;
    const VideoMediaOverlay other = video(3, 4, 2);
    const VideoMediaOverlay ordinary = picture(4, 5);
    WebcamTrack track;
    // The track carries the group's id, which links its own removal to that of the pieces.
    track.id = group;
    track.sourcePath = videoPath;
    model.storeWebcamTrack(track);
    // The fragment is made before the later piece exists, so it holds the early one alone. That is
    // why the piece list ends with early a second time.
    storeMedia({early, other, ordinary});
    model.addSegment();
    storeMedia({early, late, other, ordinary});
    const std::vector<VideoMediaOverlay> pieces = br().backgroundRemovalPieces(early);
    EXPECT_EQ(pieces, (std::vector<VideoMediaOverlay>{early, late, early}))
        << "live pieces first, then the fragment's, duplicates kept";
    EXPECT_EQ(br().backgroundRemovalPieces(ordinary), std::vector<VideoMediaOverlay>{ordinary});

    // The span runs over every piece: the sheet opens over 0…6.
    const VideoMediaBackgroundRemovalSetup setup = openSheet(late.id);
    // The span runs from the lowest source time, 0, to the highest, 4 + 2 = 6, and includes the
    // gap from 2 to 4 that no piece shows.
    EXPECT_EQ(setup.start, 0);
    EXPECT_EQ(setup.end, 6);
    br().cancelBackgroundRemoval();

    // Live pieces, the track and the stored fragment change together in a single undo step.
    const std::size_t steps = model.undoCount();
    const VideoMediaBackgroundRemoval removal{maskOn(canvasOf(early), 0, 6), 1.0};
    ASSERT_TRUE(br().setBackgroundRemoval(removal, late.id));
    EXPECT_EQ(model.undoCount(), steps + 1);
    for (const VideoMediaOverlay& overlay : live())
        EXPECT_EQ(overlay.backgroundRemoval.has_value(), overlay.webcamGroupID == group);
    EXPECT_EQ(model.webcamTrack.get()->backgroundRemoval, removal);
    for (const ClipSegment& fragment : model.segments.get())
        for (const VideoMediaOverlay& overlay : fragment.videoMedia)
            EXPECT_EQ(overlay.backgroundRemoval.has_value(), overlay.webcamGroupID == group)
                << fragment.name.toStdString();
    EXPECT_FALSE(br().setBackgroundRemoval(removal, early.id)) << "the same removal again";
    EXPECT_EQ(model.undoCount(), steps + 1);
}

// ---------------------------------------------------------------------------------------------
// Analysis and commit

TEST_F(BackgroundRemovalTest, TheSeedMustLieInsideTheSpanAndTheRegionStartsAtTheEarlierTime) {
    // The overlay shows source 3 to 9, the span the seeds below are measured against.
    const VideoMediaOverlay overlay = video(2, 8, 3);
    storeMedia({overlay});
    model.transport().scrub(5);
    const VideoMediaBackgroundRemovalSetup setup = openSheet(overlay.id);
    const SubjectBox box{0.1, 0.2, 0.3, 0.4};
    br().analyzeBackgroundRemoval(box, setup, setup.end, std::nullopt);
    EXPECT_TRUE(br().backgroundRemovalSetup->has_value()) << "a seed at the end is refused";
    // 0.9 + 0.5 runs past the frame's edge at 1. As with the seed at the end, a refusal leaves the
    // sheet open, so the same set-up serves for the next try.
    br().analyzeBackgroundRemoval(SubjectBox{0.9, 0.9, 0.5, 0.5}, setup, std::nullopt,
                                  std::nullopt);
    EXPECT_TRUE(br().backgroundRemovalSetup->has_value()) << "an invalid box is refused";
    // Held so that the running state can be observed; otherwise the scripted analysis would finish
    // within the call.
    script->held = true;
    // A seed a hair before the start is accepted. The region then begins at the seed itself and
    // not at the span's start, so the seed lies inside what is analysed.
    br().analyzeBackgroundRemoval(box, setup, setup.start - 1e-7, std::nullopt);
    EXPECT_FALSE(br().backgroundRemovalSetup->has_value());
    EXPECT_TRUE(br().isAnalyzingBackgroundRemoval.get());
    EXPECT_EQ(model.operationText.get(), Editing::analyzingOperation);
    script->held = false;
    waitForAnalysis();
    ASSERT_TRUE(script->asked);
    EXPECT_EQ(script->asked->region.start, setup.start - 1e-7);
    EXPECT_EQ(script->asked->region.end, setup.end);
    EXPECT_EQ(script->asked->region.box, box);
    EXPECT_EQ(script->askedFrom, setup.start - 1e-7);
    ASSERT_TRUE(script->asked->region.trackingProjection);
    // Both sides of the projection are the set-up's canvas: the mask is measured on the very media
    // it will be stored for.
    EXPECT_EQ(script->asked->region.trackingProjection->anchor, setup.canvas);
    EXPECT_EQ(script->asked->region.trackingProjection->target, setup.canvas);

    const VideoMediaOverlay& stored = liveOverlay(overlay.id);
    ASSERT_TRUE(stored.backgroundRemoval);
    EXPECT_EQ(stored.backgroundRemoval->referenceTime, setup.start - 1e-7);
    EXPECT_EQ(br().backgroundRemovalNotice.get(), Editing::readyNotice);
    EXPECT_FALSE(br().backgroundRemovalReadinessIssue(stored)) << "ready after the commit";
    // The commit may go on to prepare the changed sound; nothing stays busy.
    EXPECT_TRUE(waitUntil([&] { return !model.isBusy(); }));
}

TEST_F(BackgroundRemovalTest, APicturesMaskIsOnePngAtBothEndsAndAMissingObjectSaysSo) {
    const VideoMediaOverlay overlay = picture(2, 5);
    storeMedia({overlay});
    VideoMediaBackgroundRemovalSetup setup = openSheet(overlay.id);
    // On 120 × 90 pixels this box is x = 0.25 × 120 = 30, y = 0.1 × 90 = 9, width 60 and height
    // 72.
    const SubjectBox box{0.25, 0.1, 0.5, 0.8};
    br().analyzeBackgroundRemoval(box, setup, std::nullopt, std::nullopt);
    waitForAnalysis();
    EXPECT_EQ(script->askedBox, QRectF(30, 9, 60, 72)) << "the box in the picture's pixels";
    const VideoMediaOverlay& stored = liveOverlay(overlay.id);
    ASSERT_TRUE(stored.backgroundRemoval);
    const VideoBlurRegion& region = stored.backgroundRemoval->foreground.region;
    ASSERT_TRUE(region.maskSamples);
    const CowVector<VideoBlurMaskSample>& samples = *region.maskSamples;
    // One image at both ends holds the same mask over the whole span 0 to 1.
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].time, 0);
    EXPECT_EQ(samples[1].time, 1);
    EXPECT_TRUE(samples[0].png);
    EXPECT_EQ(samples[0].png, samples[1].png);
    EXPECT_EQ(region.maskBox, box);
    EXPECT_EQ(br().backgroundRemovalNotice.get(), Editing::readyNotice);

    // The second attempt starts from an overlay that already has a removal, so a failure that
    // cleared or overwrote it would show.
    script->objectFound = false;
    setup = openSheet(overlay.id);
    br().analyzeBackgroundRemoval(SubjectBox{0.1, 0.1, 0.2, 0.2}, setup, std::nullopt,
                                  std::nullopt);
    waitForAnalysis();
    EXPECT_EQ(br().backgroundRemovalNotice.get(),
              QStringLiteral("Не удалось уверенно выделить объект в выбранной области. Уточните "
                             "рамку или используйте обычное размытие области."));
    EXPECT_EQ(liveOverlay(overlay.id).backgroundRemoval->foreground.region.maskBox, box)
        << "the removal it had stays";
}

TEST_F(BackgroundRemovalTest, AMaskToReviewGivesTheReviewNotice) {
    const VideoMediaOverlay overlay = video(2, 8, 3);
    storeMedia({overlay});
    // The script flags the first of two samples, and one flagged sample is enough for the review
    // notice.
    script->review = true;
    const VideoMediaBackgroundRemovalSetup setup = openSheet(overlay.id);
    // The scripted analysis answers at once: the commit's texts show before the sound preview
    // it starts publishes its own.
    br().analyzeBackgroundRemoval(SubjectBox{0.1, 0.1, 0.5, 0.5}, setup, std::nullopt,
                                  std::nullopt);
    EXPECT_FALSE(br().isAnalyzingBackgroundRemoval.get());
    EXPECT_EQ(model.operationText.get(), Editing::readyOperation);
    EXPECT_EQ(model.progress.get(), 1);
    EXPECT_EQ(br().backgroundRemovalNotice.get(), Editing::reviewNotice);
}

// The first half tries commits that must be refused and checks that none of them adds an undo
// step; the second half removes, then undoes.
TEST_F(BackgroundRemovalTest, RemovingIsOneUndoStepAndACommitWhileBusyIsRefused) {
    VideoMediaOverlay overlay = video(2, 8, 3);
    overlay.backgroundRemoval = removalFor(overlay);
    storeMedia({overlay});
    const std::size_t steps = model.undoCount();
    // Makes the editor busy with a job other than background removal.
    otherJob = true;
    EXPECT_FALSE(br().setBackgroundRemoval(std::nullopt, overlay.id));
    otherJob = false;
    EXPECT_FALSE(br().setBackgroundRemoval(std::nullopt, QUuid::createUuid()));
    VideoMediaBackgroundRemoval outlined = removalFor(overlay);
    // The outline flag is the one difference from the valid removal stored above.
    outlined.foreground.outlineEnabled = true;
    EXPECT_FALSE(br().setBackgroundRemoval(outlined, overlay.id)) << "an invalid removal";
    EXPECT_EQ(model.undoCount(), steps);

    ASSERT_TRUE(br().setBackgroundRemoval(std::nullopt, overlay.id));
    EXPECT_EQ(model.undoCount(), steps + 1);
    EXPECT_FALSE(liveOverlay(overlay.id).backgroundRemoval);
    // The commit updates the map by itself, without a refresh call.
    EXPECT_TRUE(br().backgroundRemovalSourceIdentities->empty());
    // The commit prepares the sound preview again; undo waits for it like the user would.
    ASSERT_TRUE(waitUntil([&] { return !model.isBusy(); }));
    model.undo();
    // Lets the update that follows the restored list run before the map is read.
    test::runEventsFor(10);
    EXPECT_EQ(liveOverlay(overlay.id).backgroundRemoval, overlay.backgroundRemoval);
    EXPECT_EQ(br().backgroundRemovalSourceIdentities->size(), 1u)
        << "the map follows the restored list";
}

TEST_F(BackgroundRemovalTest, ACancelIsQuietAndLateProgressPublishesNothing) {
    const VideoMediaOverlay overlay = video(2, 8, 3);
    storeMedia({overlay});
    const VideoMediaBackgroundRemovalSetup setup = openSheet(overlay.id);
    script->held = true;
    br().analyzeBackgroundRemoval(SubjectBox{0.1, 0.1, 0.5, 0.5}, setup, std::nullopt,
                                  std::nullopt);
    // The analysis has started once its first progress arrives, so the cancel hits a running job
    // and not one about to start.
    ASSERT_TRUE(waitUntil([&] { return model.progress.get() == 0.25; }));
    br().cancelBackgroundRemoval();
    // Calls the callback of the cancelled job, as an analysis would that hasn't yet noticed the
    // cancel. Progress must stay at 0.25.
    script->progress(0.75);
    // Long enough for several of the 5 ms polls, so the held coroutine meets its cancelled token.
    test::runEventsFor(50);
    EXPECT_EQ(model.progress.get(), 0.25);
    EXPECT_FALSE(br().isAnalyzingBackgroundRemoval.get());
    EXPECT_FALSE(br().backgroundRemovalNotice.get());
    EXPECT_FALSE(liveOverlay(overlay.id).backgroundRemoval);
}

TEST_F(BackgroundRemovalTest, AFinishedAnalysisWaitsForOtherWorkAndIsStoredOnceItEnds) {
    const VideoMediaOverlay overlay = video(2, 8, 3);
    storeMedia({overlay});
    const VideoMediaBackgroundRemovalSetup setup = openSheet(overlay.id);
    script->held = true;
    br().analyzeBackgroundRemoval(SubjectBox{0.1, 0.1, 0.5, 0.5}, setup, std::nullopt,
                                  std::nullopt);
    // The callback is recorded when the analysis begins, so from here on the job is known to be
    // running.
    ASSERT_TRUE(waitUntil([&] { return script->progress != nullptr; }));
    // The other job must start before the hold is released, so that the finished analysis finds
    // the editor busy.
    otherJob = true;
    script->held = false;
    // 200 ms spans many 5 ms polls. The analysis itself is over by then, and what still runs is
    // the wait for the other job.
    test::runEventsFor(200);
    EXPECT_TRUE(br().isAnalyzingBackgroundRemoval.get()) << "the result waits as this job";
    EXPECT_FALSE(liveOverlay(overlay.id).backgroundRemoval);
    EXPECT_FALSE(br().backgroundRemovalNotice.get());
    // Clearing the flag is all that happens here; the waiting job has to notice it and commit
    // without another request.
    otherJob = false;
    waitForAnalysis();
    EXPECT_TRUE(liveOverlay(overlay.id).backgroundRemoval);
    EXPECT_EQ(br().backgroundRemovalNotice.get(), Editing::readyNotice);
}

} // namespace
} // namespace morvane

namespace morvane {
namespace {

// The real tracker and masks on the media the fixture makes.
class BackgroundRemovalRealTest : public BackgroundRemovalTest {
protected:
    // SetUp returns before it replaces the analyses, while the media, the model and the helpers
    // stay the same.
    bool scripted() const override { return false; }
};

TEST_F(BackgroundRemovalRealTest, ThePicturesDiscAndTheVideosMovingDiscAreMaskedAndReady) {
    const VideoMediaOverlay still = picture(1, 3);
    const VideoMediaOverlay moving = video(4, 8, 2);
    storeMedia({still, moving});

    VideoMediaBackgroundRemovalSetup setup = openSheet(still.id);
    // On 120 × 90 pixels the box covers x 24 to 96 and y 9 to 81, which leaves 6 px around the
    // disc at 30 to 90 and 15 to 75.
    br().analyzeBackgroundRemoval(SubjectBox{0.2, 0.1, 0.6, 0.8}, setup, std::nullopt,
                                  std::nullopt);
    waitForAnalysis();
    ASSERT_EQ(br().backgroundRemovalNotice.get(), Editing::readyNotice);
    const VideoMediaOverlay& masked = liveOverlay(still.id);
    ASSERT_TRUE(masked.backgroundRemoval);
    EXPECT_TRUE(masked.backgroundRemoval->isValid());
    EXPECT_FALSE(br().backgroundRemovalReadinessIssue(masked));
    // The mask keeps the disc and drops the green around it.
    const QImage mask =
        QImage::fromData(*masked.backgroundRemoval->foreground.region.maskSamples->front().png)
            .convertToFormat(QImage::Format_Grayscale8);
    ASSERT_FALSE(mask.isNull());
    // The middle of the mask falls inside the disc, and the pixel near the corner falls on the
    // green.
    EXPECT_GT(qGray(mask.pixel(mask.width() / 2, mask.height() / 2)), 128);
    EXPECT_LT(qGray(mask.pixel(2, 2)), 128);

    // The video: the disc under the playhead at 5 s (source 3 s), tracked over source 2…6.
    model.transport().scrub(5);
    setup = openSheet(moving.id);
    EXPECT_NEAR(setup.seedTime, 3, 1e-6);
    // The disc's centre is at x = 30 + 5 t, y = 60 of 160 × 120, radius 25.
    const double x = 30 + 5 * setup.seedTime;
    // At a seed of 3 s the centre is at x = 45, so the box covers x 13 to 77 and y 26 to 94. That
    // leaves 7 px beside the disc and 9 px above and below it.
    const SubjectBox box{(x - 32) / 160, 26.0 / 120, 64.0 / 160, 68.0 / 120};
    br().analyzeBackgroundRemoval(box, setup, std::nullopt, std::nullopt);
    ASSERT_TRUE(br().isAnalyzingBackgroundRemoval.get());
    // Real tracking takes far longer than the script, so this wait has its own limit of 120 s and
    // doesn't go through waitForAnalysis.
    ASSERT_TRUE(waitUntil([&] { return !br().isAnalyzingBackgroundRemoval.get(); }, 120000));
    test::runEventsFor(20);
    const VideoMediaOverlay& tracked = liveOverlay(moving.id);
    ASSERT_TRUE(tracked.backgroundRemoval)
        << br().backgroundRemovalNotice->value_or(QString()).toStdString();
    // Two empty times ask for the overlay's whole range, here source 2 to 6.
    EXPECT_TRUE(tracked.backgroundRemoval->covers(tracked, std::nullopt, std::nullopt));
    EXPECT_FALSE(br().backgroundRemovalReadinessIssue(tracked));
    EXPECT_EQ(tracked.backgroundRemoval->referenceTime, setup.seedTime);

    // A changed file blocks the export until the removal is redone.
    touch(videoPath);
    // Forced, because a plain refresh would keep the identity already known for this path.
    br().refreshBackgroundRemovalReadiness(true);
    EXPECT_EQ(exporting().selectionReadinessIssue(),
              Editing::sourceMessage(QStringLiteral("Диск")));
}

} // namespace
} // namespace morvane
