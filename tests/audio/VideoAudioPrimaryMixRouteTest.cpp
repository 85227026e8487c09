/*
 * Checks how a list of media overlays is reduced to a route of webcam pieces, and how the route
 * and the key that contains it are written to JSON and read back. piece() builds an input overlay
 * and routed() the piece expected from it, with matching argument order, so each table row reads
 * as input against result. The route comes first because the key nests it: the key's expected text
 * is built from the route's own JSON.
 */
#include "audio/VideoAudioPrimaryMixRoute.h"
#include "audio/VideoAudioPrimaryMixKey.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "platform/Uuid.h"

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::VideoAudioPrimaryMixService;

namespace {

const QUuid group = *Uuid::parse(QStringLiteral("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"));

// A webcam piece of /rec/camera.mov showing recording time `offset` at `start`.
VideoMediaOverlay piece(double start, double end, double offset) {
    VideoMediaOverlay overlay;
    overlay.kind = VideoMediaKind::video;
    overlay.sourcePath = QStringLiteral("/rec/camera.mov");
    overlay.sourceDuration = 100;
    overlay.sourceOffset = offset;
    overlay.start = start;
    overlay.end = end;
    overlay.webcamGroupID = group;
    return overlay;
}

// The default gain of 1 is what an overlay without an audio gain is expected to yield.
Route::Piece routed(double start, double end, double offset, double gain = 1) {
    return {QStringLiteral("/rec/camera.mov"), offset, start, end, gain};
}

TEST(VideoAudioPrimaryMixRoute, PiecesMergeOnlyWhereTimelineAndRecordingContinue) {
    const auto withGain = [](VideoMediaOverlay overlay, double gain) {
        overlay.audioGain = gain;
        return overlay;
    };
    const auto changed = [](VideoMediaOverlay overlay, auto change) {
        change(overlay);
        return overlay;
    };
    // Each of these two misses one condition: the picture has a webcam group but is no video, the
    // ordinary video has no group.
    VideoMediaOverlay picture = piece(0, 10, 0);
    picture.kind = VideoMediaKind::image;
    VideoMediaOverlay ordinary = piece(0, 10, 0);
    ordinary.webcamGroupID.reset();
    struct Case {
        const char* name;
        std::vector<VideoMediaOverlay> media;
        std::vector<Route::Piece> expected;
    };
    // Pieces join when both clocks continue and the gains agree. piece(1, 2, 5) ends at 2 s on the
    // timeline and at 5 + (2 - 1) = 6 s in the recording, so piece(2, 4, 6) extends it to 1 to 4 s
    // at offset 5, while an offset of 9 starts a new piece. The gap limit is exclusive: 1e-9 s
    // splits, 5e-10 s does not. A muted piece leaves a real 1 s hole, and a disabled one is
    // dropped without parting its neighbours.
    const std::vector<Case> cases{
        {"nothing", {}, {}},
        {"no heard webcam video", {picture, ordinary}, {}},
        {"a split piece merges back", {piece(1, 2, 5), piece(2, 4, 6)}, {routed(1, 4, 5)}},
        {"a chain of three", {piece(1, 2, 5), piece(2, 3, 6), piece(3, 4, 7)}, {routed(1, 4, 5)}},
        {"a jump in the recording",
         {piece(1, 2, 5), piece(2, 3, 9)},
         {routed(1, 2, 5), routed(2, 3, 9)}},
        {"different gains",
         {piece(1, 2, 5), withGain(piece(2, 3, 6), 0.5)},
         {routed(1, 2, 5), routed(2, 3, 6, 0.5)}},
        {"no gain merges with gain 1",
         {piece(1, 2, 5), withGain(piece(2, 3, 6), 1)},
         {routed(1, 3, 5)}},
        {"a gap of 1e-9 s",
         {piece(1, 2, 5), piece(2 + 1e-9, 3, 6 + 1e-9)},
         {routed(1, 2, 5), routed(2 + 1e-9, 3, 6 + 1e-9)}},
        {"a gap below 1e-9 s", {piece(1, 2, 5), piece(2 + 5e-10, 3, 6 + 5e-10)}, {routed(1, 3, 5)}},
        {"a muted piece between",
         {piece(1, 2, 5), changed(piece(2, 3, 6), [](auto& o) { o.muted = true; }), piece(3, 4, 7)},
         {routed(1, 2, 5), routed(3, 4, 7)}},
        {"a disabled piece between, the others touching",
         {piece(1, 2, 5), changed(piece(1.5, 1.8, 0), [](auto& o) { o.enabled = false; }),
          piece(2, 3, 6)},
         {routed(1, 3, 5)}},
        {"ordered by start, equal starts in list order",
         {piece(5, 6, 0), piece(1, 2, 30), piece(1, 3, 20)},
         {routed(1, 2, 30), routed(1, 3, 20), routed(5, 6, 0)}},
        {"an empty piece is carried over", {piece(4, 4, 1)}, {routed(4, 4, 1)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Route(c.media, false).pieces, c.expected) << c.name;

    // The muted flag takes part in equality even with no pieces, so two routes that differ only in
    // it are told apart.
    EXPECT_EQ(Route({}, true).originalMuted, true);
    EXPECT_NE(Route({}, true), Route({}, false));
    EXPECT_EQ(Route({piece(1, 2, 5)}, false), Route({piece(1, 2, 5)}, false));
}

TEST(VideoAudioPrimaryMixRoute, JsonFormsOfRouteAndKey) {
    const Route route({piece(1, 2.5, 5)}, true);
    const Json routeJson = Json(route);
    // The exact text is pinned: names in alphabetical order, slashes escaped, and whole numbers
    // without a fraction.
    EXPECT_EQ(JsonWriter::write(routeJson),
              R"({"originalMuted":true,"pieces":[{"end":2.5,"gain":1,"offset":5,)"
              R"("path":"\/rec\/camera.mov","start":1}]})");
    EXPECT_EQ(decode<Route>(routeJson), route);
    // A missing originalMuted is an error and is not read as false.
    EXPECT_THROW(decode<Route>(Json::parse(R"({"pieces":[]})")), JsonError);

    Key key;
    key.duration = 12.5;
    key.route = route;
    key.cameras = {QStringLiteral("/rec/camera.mov:10:1.0")};
    const std::string bare = JsonWriter::write(Json(key));
    // Unset optionals are left out entirely, not written as null, and decoding must turn their
    // absence back into unset values.
    EXPECT_EQ(bare.find("reference"), std::string::npos);
    EXPECT_EQ(bare.find("stream"), std::string::npos);
    EXPECT_EQ(bare.find("null"), std::string::npos);
    EXPECT_EQ(decode<Key>(Json::parse(bare)), key);
    key.reference = QStringLiteral("/rec/screen.mov:20:2.5");
    key.stream = 1;
    // The version is written although the test never sets it; it comes from the key's default.
    EXPECT_EQ(JsonWriter::write(Json(key)),
              R"({"cameras":["\/rec\/camera.mov:10:1.0"],"duration":12.5,)"
              R"("reference":"\/rec\/screen.mov:20:2.5","route":)" +
                  JsonWriter::write(routeJson) + R"(,"stream":1,"version":1})");
    EXPECT_EQ(decode<Key>(Json(key)), key);
}

} // namespace
