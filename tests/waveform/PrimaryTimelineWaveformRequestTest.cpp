/*
 * Checks how a request reduces its raw inputs to what has to be read, and which input differences
 * still count afterwards. Each test starts from the sounding defaults in Inputs, changes a few
 * fields and calls make(), so a failure points at the changed field. The first test looks at the
 * derived stream, camera pieces, route and bases. The second separates equality of requests from
 * equality of their detail, and the third reads real files through physicalProof(). Copying an
 * Inputs matters wherever IDs must match, since the span and webcam helpers draw a new random ID
 * on each call.
 */
#include "waveform/PrimaryTimelineWaveformRequest.h"

#include "tools/SourceIdentityError.h"
#include "waveform/WaveformFixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace morvane;
using Request = PrimaryTimelineWaveformRequest;
using Track = VideoAudioWaveformService::Track;

namespace {

BaseTimelineSpan sourceSpan(double start, double end) {
    return {QUuid::createUuid(), start, end, false, std::nullopt, std::nullopt};
}

// An unset isImage differs from false and true: it leaves the insert unmarked, and the table below
// expects such an insert to sound.
BaseTimelineSpan insertedSpan(const QString& path, std::optional<bool> isImage) {
    return {QUuid::createUuid(), 0, 2, false, BaseTimelineSource{path, 2, isImage}, std::nullopt};
}

BaseTimelineSpan blackSpan() {
    return {QUuid::createUuid(), 0, 1, true, std::nullopt, {}};
}

BaseTimeline timelineOf(std::vector<BaseTimelineSpan> spans) {
    return {10, CowVector<BaseTimelineSpan>(std::move(spans))};
}

// With its defaults the piece counts as a sounding camera piece. Each argument spoils one
// condition alone (enabled, unmuted, video, grouped), so a test can show that each of them is
// needed.
VideoMediaOverlay webcamPiece(bool enabled = true, bool muted = false,
                              VideoMediaKind kind = VideoMediaKind::video, bool grouped = true) {
    VideoMediaOverlay piece;
    piece.sourcePath = QStringLiteral("/cam.mov");
    piece.kind = kind;
    piece.start = 1;
    piece.end = 3;
    piece.sourceDuration = 10;
    piece.enabled = enabled;
    piece.muted = muted;
    if (grouped)
        piece.webcamGroupID = QUuid::createUuid();
    return piece;
}

const Request::NativeBase base{QStringLiteral("/source.mp4"), 0};

// The defaults describe an ordinary recording: 10 s long, unmuted, with a stream and a native
// base. Tests that expect no sound must therefore take something away first.
struct Inputs {
    QString source = QStringLiteral("/source.mp4");
    BaseTimeline timeline = BaseTimeline::identity(10);
    std::optional<int> stream = 1;
    double duration = 10;
    std::vector<VideoMediaOverlay> media;
    bool muted = false;
    std::optional<Request::NativeBase> nativeBase = base;
    // Unset and empty are different inputs: with a webcam piece, an empty set is enough for
    // supportsDetail(), while an unset one is not.
    std::optional<std::set<QUuid>> cameraIDs;
    std::optional<QString> prepared;
    std::optional<Request::MixedBase> mixed;

    Request make() const {
        return Request(source, timeline, stream, duration, media, muted, nativeBase, cameraIDs,
                       prepared, mixed);
    }
};

} // namespace

TEST(PrimaryTimelineWaveformRequest, DerivesSoundRouteAndBases) {
    const auto composition = std::make_shared<const av::Composition>();
    const Request::MixedBase mixed{composition, Track::ordinal(0)};
    // The expected values a request must derive from its inputs. The stream flag also gives the
    // route's originalMuted, as its opposite, and cameraCount serves both the camera list and the
    // route's pieces.
    struct Case {
        const char* name;
        Inputs in;
        bool stream;
        std::size_t cameraCount;
        bool nativeBase;
        bool detailBase;
        bool mixedBase;
        bool audioRoute;
        bool detail;
    };
    Inputs muted;
    muted.muted = true;
    muted.mixed = mixed;
    // The copy keeps the composition too, so the row shows that muting drops the mixed base even
    // when one is supplied. Prepared sound alone still allows detail, without an audio route.
    Inputs mutedPrepared = muted;
    mutedPrepared.prepared = QStringLiteral("/main.caf");
    // Neither span can sound, so the stream given by default must be dropped although nothing is
    // muted.
    Inputs picturesOnly;
    picturesOnly.timeline = timelineOf({blackSpan(), insertedSpan("/a.png", true)});
    Inputs unmarkedInsert;
    unmarkedInsert.timeline = timelineOf({insertedSpan("/b.mov", std::nullopt)});
    Inputs unmarkedInsertMixed = unmarkedInsert;
    // The insert alone has a detail base but no detail; adding the composition is what turns
    // supportsDetail() on.
    unmarkedInsertMixed.mixed = mixed;
    Inputs webcam;
    webcam.media = {webcamPiece()};
    Inputs webcamWithIDs = webcam;
    webcamWithIDs.cameraIDs = std::set<QUuid>{};
    // Each of the four pieces fails one condition: disabled, muted, an image, or without a group.
    // All must be left out, which also keeps the native base that a single sounding webcam piece
    // would remove.
    Inputs silentPieces;
    silentPieces.media = {webcamPiece(false), webcamPiece(true, true),
                          webcamPiece(true, false, VideoMediaKind::image),
                          webcamPiece(true, false, VideoMediaKind::video, false)};
    Inputs emptyTimeline;
    emptyTimeline.timeline = timelineOf({});
    const std::vector<Case> cases{
        {"muted, no webcam", muted, false, 0, false, false, false, false, false},
        {"muted with prepared sound", mutedPrepared, false, 0, false, false, false, false, true},
        {"black and pictures only", picturesOnly, false, 0, false, false, false, false, false},
        {"empty span list", emptyTimeline, false, 0, false, false, false, false, false},
        {"insert without isImage sounds", unmarkedInsert, true, 0, true, true, false, true, false},
        {"insert with a composition", unmarkedInsertMixed, true, 0, true, true, true, true, true},
        {"sounding webcam piece", webcam, true, 1, false, true, false, true, false},
        {"webcam piece with native ids", webcamWithIDs, true, 1, false, true, false, true, true},
        {"silent or ungrouped pieces", silentPieces, true, 0, true, true, false, true, true},
    };
    for (const Case& c : cases) {
        const Request r = c.in.make();
        EXPECT_EQ(r.streamIndex.has_value(), c.stream) << c.name;
        EXPECT_EQ(r.camera.size(), c.cameraCount) << c.name;
        EXPECT_EQ(r.route.pieces.size(), c.cameraCount) << c.name;
        EXPECT_EQ(r.route.originalMuted, !c.stream) << c.name;
        EXPECT_EQ(r.nativeBase.has_value(), c.nativeBase) << c.name;
        EXPECT_EQ(r.detailBase.has_value(), c.detailBase) << c.name;
        EXPECT_EQ(r.mixedBase.has_value(), c.mixedBase) << c.name;
        EXPECT_EQ(r.hasAudioRoute(), c.audioRoute) << c.name;
        EXPECT_EQ(r.supportsDetail(), c.detail) << c.name;
    }
}

TEST(PrimaryTimelineWaveformRequest, EqualityAndDetailIdentity) {
    const Inputs plain;
    Inputs otherDetail;
    otherDetail.media = {webcamPiece()};
    // Copying keeps the webcam piece with its random group ID, so the native base is the only
    // difference between the two requests.
    Inputs otherDetailBase = otherDetail;
    otherDetailBase.nativeBase = Request::NativeBase{QStringLiteral("/proxy.mp4"), 0};
    // With a webcam piece the native base only reaches the detail: requests stay equal.
    EXPECT_TRUE(otherDetail.make() == otherDetailBase.make());
    EXPECT_FALSE(otherDetail.make().hasSameDetail(otherDetailBase.make()));
    Inputs withIDs = plain;
    // No webcam piece is present, so the IDs cannot change the picture of the request itself, yet
    // they still count in the detail.
    withIDs.cameraIDs = std::set<QUuid>{QUuid::createUuid()};
    EXPECT_TRUE(plain.make() == withIDs.make());
    EXPECT_FALSE(plain.make().hasSameDetail(withIDs.make()));
    EXPECT_TRUE(plain.make().hasSameDetail(plain.make()));
    EXPECT_FALSE(plain.make().hasSameDetail(std::nullopt));

    // Two composition objects with the same content are different bases.
    Inputs first = plain;
    first.mixed = Request::MixedBase{std::make_shared<const av::Composition>(), Track::ordinal(0)};
    // The copy shares the composition pointer, which is why the two are equal until the asset is
    // replaced.
    Inputs second = first;
    EXPECT_TRUE(first.make() == second.make());
    second.mixed->asset = std::make_shared<const av::Composition>();
    EXPECT_FALSE(first.make() == second.make());

    // Without the source's sound the source and the timeline are not compared.
    Inputs silentA = plain;
    silentA.muted = true;
    Inputs silentB = silentA;
    silentB.source = QStringLiteral("/other.mp4");
    silentB.timeline = timelineOf({sourceSpan(0, 4), sourceSpan(6, 12)});
    EXPECT_TRUE(silentA.make() == silentB.make());
    Inputs soundB = plain;
    soundB.source = QStringLiteral("/other.mp4");
    EXPECT_FALSE(plain.make() == soundB.make());
    Inputs renamed = plain;
    // The copied span keeps its ID and range, so only the name differs, and a name does not make a
    // new request.
    BaseTimelineSpan named = plain.timeline.spans[0];
    named.name = QStringLiteral("Интро");
    renamed.timeline.spans = {named};
    EXPECT_TRUE(plain.make() == renamed.make());
    Inputs recut = plain;
    // This span gets a new ID, and the request is no longer equal even though it runs from 0 to 10
    // s.
    recut.timeline.spans = {sourceSpan(0, 10)};
    EXPECT_FALSE(plain.make() == recut.make());
    Inputs longer = plain;
    longer.duration = 10.5;
    EXPECT_FALSE(plain.make() == longer.make());
}

TEST(PrimaryTimelineWaveformRequest, PhysicalProofNamesEveryReadFileOnce) {
    QTemporaryDir folder;
    const auto silence = [](std::int64_t, int) { return 0.0f; };
    const QString video = test::pcmFile(folder.path(), "source.caf", 48000, 1, 10, silence);
    const QString picture = test::pcmFile(folder.path(), "picture.caf", 48000, 1, 10, silence);

    Inputs silent;
    // The file exists, but a muted request with nothing else to play reads no file, so its proof
    // is empty.
    silent.source = video;
    silent.muted = true;
    EXPECT_TRUE(silent.make().physicalProof().empty());

    Inputs reused;
    reused.source = video;
    // One path arrives three times: as the source, as the native base and as an insert. The proof
    // must hold it once, and must leave out the picture insert and the black span, which bring no
    // sound.
    reused.nativeBase = Request::NativeBase{video, 0};
    reused.timeline = timelineOf(
        {sourceSpan(0, 2), insertedSpan(video, false), insertedSpan(picture, true), blackSpan()});
    const auto proof = reused.make().physicalProof();
    ASSERT_EQ(proof.size(), 1u);
    EXPECT_EQ(proof.begin()->first, video);
    EXPECT_EQ(proof.begin()->second.size(), 64);

    Inputs missing = reused;
    // A file that cannot be read must raise an error; a proof that silently skipped it would look
    // complete.
    missing.prepared = folder.filePath("missing.caf");
    EXPECT_THROW(missing.make().physicalProof(), SourceIdentityError);
}
