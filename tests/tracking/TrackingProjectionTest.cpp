/*
 * Checks the projection that ties an anchor canvas to a target canvas: its JSON, its validity, and
 * how a display time becomes an anchor time. make works out geometryIdentity from its arguments,
 * while a value built with braces keeps the flag it was given, so isValid has to catch flags that
 * contradict the clocks or the time maps. Without maps, time passes through unchanged.
 */
#include "tracking/TrackingProjection.h"

#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

// Another letter gives a canvas that differs in its clock alone.
TrackingCanvasState canvas(QChar clock = u'b') {
    return TrackingCanvasState{QString(64, u'a'), QString(64, clock), 1920, 1080, std::nullopt, {},
                               std::nullopt};
}

CowVector<TrackingAnchorTimeMap> maps(std::vector<TrackingAnchorTimeMap> list) {
    return CowVector<TrackingAnchorTimeMap>(std::move(list));
}

TEST(TrackingProjection, GoldenJson) {
    const std::string canvasText = JsonWriter::write(Json(canvas()));
    const std::string minimal =
        R"({"anchor":)" + canvasText + R"(,"geometryIdentity":true,"target":)" + canvasText + "}";
    const TrackingProjection identity = TrackingProjection::make(canvas(), canvas());
    EXPECT_EQ(decode<TrackingProjection>(parseJson(minimal)), identity);
    EXPECT_EQ(JsonWriter::write(Json(identity)), minimal);

    // Panel IDs are written in capitals without braces, unlike QUuid's own default text, and the
    // optional keys appear only when set.
    const std::string full = R"({"anchor":)" + canvasText +
                             R"(,"anchorPanelID":"AAAAAAAA-0000-4000-8000-000000000001",)"
                             R"("anchorTimeMaps":[{"anchorStart":10,"end":5,"start":0}],)"
                             R"("geometryIdentity":false,"target":)" +
                             canvasText +
                             R"(,"targetPanelID":"BBBBBBBB-0000-4000-8000-000000000002"})";
    const TrackingProjection mapped{canvas(),
                                    canvas(),
                                    QUuid("{AAAAAAAA-0000-4000-8000-000000000001}"),
                                    QUuid("{BBBBBBBB-0000-4000-8000-000000000002}"),
                                    false,
                                    maps({{0, 5, 10}})};
    EXPECT_EQ(decode<TrackingProjection>(parseJson(full)), mapped);
    EXPECT_EQ(JsonWriter::write(Json(mapped)), full);

    Json missing = parseJson(minimal);
    // The flag is not worked out again from the two canvases when its key is missing.
    missing.erase("geometryIdentity");
    EXPECT_THROW(decode<TrackingProjection>(missing), JsonError);
}

TEST(TrackingProjection, IdentityAndValidity) {
    EXPECT_TRUE(TrackingProjection::make(canvas(), canvas()).geometryIdentity);
    // Even a map that sends 0–5 to itself rules out the identity.
    EXPECT_FALSE(TrackingProjection::make(canvas(), canvas(), {}, {}, {}, maps({{0, 5, 0}}))
                     .geometryIdentity);
    EXPECT_TRUE(TrackingProjection::make(canvas(), canvas()).isValid());

    // Here the flag claims an identity although there are maps; the next value claims one across
    // two different clocks.
    TrackingProjection stored{canvas(), canvas(), {}, {}, true, maps({{0, 5, 0}})};
    EXPECT_FALSE(stored.isValid());
    stored = TrackingProjection{canvas(), canvas(u'c'), {}, {}, true, std::nullopt};
    EXPECT_FALSE(stored.isValid());
    stored.geometryIdentity = false;
    EXPECT_FALSE(stored.isValid()); // other clock without maps
    // Different clocks need maps to connect them, and with one the same projection becomes valid.
    stored.anchorTimeMaps = maps({{0, 5, 0}});
    EXPECT_TRUE(stored.isValid());
    // The second map starts at 4.9, before the first ends at 5; maps may touch but not overlap.
    stored.anchorTimeMaps = maps({{0, 5, 0}, {4.9, 8, 0}});
    EXPECT_FALSE(stored.isValid());
    // A list that is present must have entries; having no maps is expressed by nullopt.
    stored.anchorTimeMaps = maps({});
    EXPECT_FALSE(stored.isValid());
    std::vector<TrackingAnchorTimeMap> many;
    // Half-second maps one second apart do not overlap, so only the count decides: 16385 are
    // refused and 16384 pass.
    for (int i = 0; i < 16385; ++i)
        many.push_back({double(i), i + 0.5, 0});
    stored.anchorTimeMaps = maps(many);
    EXPECT_FALSE(stored.isValid());
    many.pop_back();
    stored.anchorTimeMaps = maps(many);
    EXPECT_TRUE(stored.isValid());

    // What counts is where the anchor time ends: 31535999.5 + 1 goes past 31536000, while 31535999
    // + 1 just reaches it.
    EXPECT_FALSE((TrackingAnchorTimeMap{0, 1, 31535999.5}).isValid());
    EXPECT_TRUE((TrackingAnchorTimeMap{0, 1, 31535999}).isValid());
    EXPECT_FALSE((TrackingAnchorTimeMap{-1, 1, 0}).isValid());
}

TEST(TrackingProjection, AnchorTimeAndCoverage) {
    TrackingProjection projection{canvas(), canvas(u'c'), {},
                                  {},       false,        maps({{0, 5, 10}, {5, 8, 20}})};
    // 10 + (4 − 0) = 14. At the shared time 5 the later map answers, with 20, and the end of the
    // last map still counts: 20 + (8 − 5) = 23.
    EXPECT_EQ(projection.anchorTime(4), 14);
    EXPECT_EQ(projection.anchorTime(5), 20);
    EXPECT_EQ(projection.anchorTime(8), 23);
    EXPECT_EQ(projection.anchorTime(9), std::nullopt);
    EXPECT_EQ(TrackingProjection::make(canvas(), canvas()).anchorTime(9), 9);

    // A gap of 0.0000005 between maps is put down to rounding and tolerated; the gap of 0.1 below
    // is not.
    projection.anchorTimeMaps = maps({{0, 5, 0}, {5.0000005, 8, 0}});
    EXPECT_TRUE(projection.covers(0, 8));
    projection.anchorTimeMaps = maps({{0, 5, 0}, {5.1, 8, 0}});
    EXPECT_FALSE(projection.covers(0, 8));
    EXPECT_FALSE(projection.covers(9, 10));
    // No map reaches 9, but a range this short is within the same tolerance and counts as covered.
    EXPECT_TRUE(projection.covers(9, 9.0000005));
}

} // namespace
