/*
 * Checks a timed zoom: its easing curve, its weight over time, the resulting scale and offset, its
 * limits and its JSON form. Time goes through weight(), which applies the curve on the ramps, and
 * transform() shows the outcome as a scale with an offset that keeps the frame covered. The curve
 * also exists as expression text for FFmpeg, so one test evaluates that text with libavutil and
 * compares it with the C++ function. Both must change together.
 */
#include "core/VideoMediaZoom.h"

#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

#include <gtest/gtest.h>

#include <limits>

extern "C" {
#include <libavutil/eval.h>
}

namespace morvane {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(VideoMediaZoom, EaseExpressionIsTheCurveForFfmpegsEvaluator) {
    const QString text = VideoMediaZoom::easeExpression(QStringLiteral("x"));
    // The argument is wrapped in parentheses at every use; otherwise a sum such as x+1 would bind
    // wrongly to the factor 6.
    EXPECT_EQ(text, QStringLiteral("(x)*(x)*(x)*((x)*((x)*6-15)+10)"));
    const QByteArray expression = VideoMediaZoom::easeExpression(QStringLiteral("x*2")).toUtf8();
    // FFmpeg finds the end of the name list by its null entry and pairs names with values by
    // index.
    const char* names[] = {"x", nullptr};
    // The samples stop at 0.5 so that 2x stays within 0..1: the expression has no clamp of its
    // own, while ease() does.
    for (const double x : {0.0, 0.25, 0.5}) {
        const double values[] = {x};
        double result = -1;
        // The evaluator reports a parse error as a negative return value, so this is asserted
        // before the result is read.
        ASSERT_GE(av_expr_parse_and_eval(&result, expression.constData(), names, values, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, 0, nullptr),
                  0);
        EXPECT_DOUBLE_EQ(result, VideoMediaZoom::ease(2 * x)) << x;
    }
}

TEST(VideoMediaZoom, EaseIsClampedSmootherstep) {
    // For 0.25 the cube is 0.015625 and the bracket is 0.25 * (1.5 - 15) + 10 = 6.625, which
    // multiply to 0.103515625. NaN gives 0, so it does not spread into the weight.
    const std::pair<double, double> cases[] = {{0, 0},    {0.5, 0.5}, {1, 1},
                                               {-3, 0},   {7, 1},     {nan, 0},
                                               {-inf, 0}, {inf, 1},   {0.25, 0.103515625}};
    for (const auto& [x, y] : cases)
        EXPECT_DOUBLE_EQ(VideoMediaZoom::ease(x), y) << x;
}

TEST(VideoMediaZoom, WeightShrinksRampsToTheEnvelope) {
    // Two ramps of 1 second do not fit into 1 second, so both shrink to 0.5. At 0.25 the first
    // ramp is half done and the curve gives 0.5; at 0.5 the peak is still reached.
    VideoMediaZoom zoom{.start = 0, .end = 1, .rampIn = 1, .rampOut = 1};
    EXPECT_DOUBLE_EQ(zoom.weight(0.25), 0.5);
    EXPECT_DOUBLE_EQ(zoom.weight(0.5), 1);
    EXPECT_DOUBLE_EQ(zoom.weight(1), 0);
    EXPECT_DOUBLE_EQ(zoom.weight(-0.1), 0);
    EXPECT_DOUBLE_EQ(zoom.weight(nan), 0);
    zoom.enabled = false;
    EXPECT_DOUBLE_EQ(zoom.weight(0.5), 0);
}

TEST(VideoMediaZoom, EnvelopeKeepsRampsOfTheWholeZoom) {
    // A piece cut from [0, 10): no ramp at the cut at 5.
    const VideoMediaZoom zoom{.start = 5, .end = 10, .envelopeStart = 0.0, .envelopeEnd = 10.0};
    // 5 lies 5 seconds into the envelope, far past the 0.35 second ramp, so the weight is already
    // full.
    EXPECT_DOUBLE_EQ(zoom.weight(5), 1);
    // Half of the default 0.45 second ramp before the end is the middle of the curve, 0.5. The
    // subtraction is not exact in binary, hence the tolerance.
    EXPECT_NEAR(zoom.weight(10 - 0.45 / 2), 0.5, 1e-12);
    // An envelope of no length gives a NaN ramp quotient, which counts as no shrinking.
    const VideoMediaZoom flat{.start = 1, .end = 2, .envelopeStart = 3.0, .envelopeEnd = 3.0};
    EXPECT_DOUBLE_EQ(flat.weight(1.5), 0);
}

TEST(VideoMediaZoom, TransformKeepsContentCovering) {
    // At scale 2 half of the frame is visible, so the centre can't come nearer to an edge than
    // 0.25. The 0.1 moves there and the offset is 0.5 - 2 * 0.25 = 0; vertically it is 0.5 - 2 *
    // 0.5 = -0.5.
    const VideoMediaZoom zoom{.start = 0, .end = 10, .centerX = 0.1, .centerY = 0.5, .scale = 2};
    const auto full = zoom.transform(5);
    EXPECT_EQ(full, (VideoMediaZoom::Transform{2, 0, -0.5}));
    // Outside the zoom's time the result is exactly the identity.
    EXPECT_EQ(zoom.transform(20), (VideoMediaZoom::Transform{1, 0, 0}));
    // At scale 4 the limit is 1 - 1/8 = 0.875, which both 1 and 0.9 exceed.
    const VideoMediaZoom edge{.start = 0, .end = 10, .centerX = 1, .centerY = 0.9, .scale = 4};
    const auto t = edge.transform(5);
    EXPECT_DOUBLE_EQ(t.x, 0.5 - 4 * 0.875);
    EXPECT_DOUBLE_EQ(t.y, 0.5 - 4 * 0.875);
}

TEST(VideoMediaZoom, Validity) {
    const VideoMediaZoom base{.start = 1, .end = 2};
    ASSERT_TRUE(base.isValid());
    // Limits are inclusive, and rows sit on both sides of them. In the reversed row only
    // envelopeStart is set, to 3, which lies past the zoom's own end of 2.
    struct Case {
        const char* name;
        void (*change)(VideoMediaZoom&);
        bool valid;
    } cases[] = {
        {"start 0", [](VideoMediaZoom& z) { z.start = 0; }, true},
        {"start below 0", [](VideoMediaZoom& z) { z.start = -0.001; }, false},
        {"start equals end", [](VideoMediaZoom& z) { z.end = 1; }, false},
        {"end NaN", [](VideoMediaZoom& z) { z.end = nan; }, false},
        {"scale 1", [](VideoMediaZoom& z) { z.scale = 1; }, true},
        {"scale 4", [](VideoMediaZoom& z) { z.scale = 4; }, true},
        {"scale 4.01", [](VideoMediaZoom& z) { z.scale = 4.01; }, false},
        {"scale 0.99", [](VideoMediaZoom& z) { z.scale = 0.99; }, false},
        {"centre 0 and 1", [](VideoMediaZoom& z) { z.centerX = 0, z.centerY = 1; }, true},
        {"centre past 1", [](VideoMediaZoom& z) { z.centerY = 1.0001; }, false},
        {"ramp 0.001", [](VideoMediaZoom& z) { z.rampIn = 0.001; }, true},
        {"ramp 0.0009", [](VideoMediaZoom& z) { z.rampOut = 0.0009; }, false},
        {"ramp 10", [](VideoMediaZoom& z) { z.rampOut = 10; }, true},
        {"ramp 10.01", [](VideoMediaZoom& z) { z.rampIn = 10.01; }, false},
        {"negative envelope", [](VideoMediaZoom& z) { z.envelopeStart = -5.0; }, true},
        {"envelope past a year", [](VideoMediaZoom& z) { z.envelopeEnd = 31536000.5; }, false},
        {"envelope infinite", [](VideoMediaZoom& z) { z.envelopeStart = -inf; }, false},
        {"envelope reversed", [](VideoMediaZoom& z) { z.envelopeStart = 3.0; }, false},
    };
    for (const Case& c : cases) {
        // A fresh copy per row keeps one change from leaking into the next.
        VideoMediaZoom zoom = base;
        c.change(zoom);
        EXPECT_EQ(zoom.isValid(), c.valid) << c.name;
    }
}

TEST(VideoMediaZoom, GoldenJson) {
    // Keys are written in alphabetical order, and unset envelope bounds are left out instead of
    // being written as null.
    const std::string minimal = R"({"centerX":0.5,"centerY":0.5,"enabled":true,"end":2,)"
                                R"("rampIn":0.35,"rampOut":0.45,"scale":2,"start":1})";
    const VideoMediaZoom small{.start = 1, .end = 2};
    EXPECT_EQ(JsonWriter::write(Json(small)), minimal);
    EXPECT_EQ(decode<VideoMediaZoom>(parseJson(minimal)), small);

    const std::string full = R"({"centerX":0.25,"centerY":0.75,"enabled":false,"end":4.5,)"
                             R"("envelopeEnd":6,"envelopeStart":0.5,"rampIn":1,"rampOut":2,)"
                             R"("scale":3,"start":1.5})";
    const VideoMediaZoom value{.start = 1.5,
                               .end = 4.5,
                               .centerX = 0.25,
                               .centerY = 0.75,
                               .scale = 3,
                               .rampIn = 1,
                               .rampOut = 2,
                               .enabled = false,
                               .envelopeStart = 0.5,
                               .envelopeEnd = 6.0};
    EXPECT_EQ(JsonWriter::write(Json(value)), full);
    EXPECT_EQ(decode<VideoMediaZoom>(parseJson(full)), value);
}

TEST(VideoMediaZoom, HostileJson) {
    // The member has a default of true, yet a missing key is still an error: decoding does not
    // fill it in.
    const std::string noEnabled = R"({"centerX":0.5,"centerY":0.5,"end":2,)"
                                  R"("rampIn":0.35,"rampOut":0.45,"scale":2,"start":1})";
    EXPECT_THROW(decode<VideoMediaZoom>(parseJson(noEnabled)), JsonError);
    const std::string wrongType = R"({"centerX":0.5,"centerY":0.5,"enabled":1,"end":2,)"
                                  R"("rampIn":0.35,"rampOut":0.45,"scale":2,"start":1})";
    // The exception is caught by hand because its message is checked too: it has to name the
    // offending key.
    try {
        decode<VideoMediaZoom>(parseJson(wrongType));
        FAIL();
    } catch (const JsonError& e) {
        EXPECT_NE(std::string(e.what()).find("enabled"), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace morvane
