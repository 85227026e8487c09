#include "core/WebcamReveal.h"

#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "platform/Uuid.h"

#include <gtest/gtest.h>

#include <limits>

namespace morvane {
namespace {

const QUuid revealID = *Uuid::parse("00000000-0000-0000-0000-0000000000B2");

WebcamReveal reveal() {
    return WebcamReveal{.id = revealID,
                        .start = 10,
                        .end = 14,
                        .presentation = WebcamPresentation::expanded,
                        .coverage = 0.8,
                        .rampIn = 0.45,
                        .rampOut = 0.45};
}

TEST(WebcamReveal, GoldenJson) {
    const std::string minimal = R"({"coverage":0.8,"end":14,)"
                                R"("id":"00000000-0000-0000-0000-0000000000B2",)"
                                R"("presentation":"expanded","rampIn":0.45,"rampOut":0.45,)"
                                R"("start":10})";
    EXPECT_EQ(JsonWriter::write(Json(reveal())), minimal);
    EXPECT_EQ(decode<WebcamReveal>(parseJson(minimal)), reveal());

    WebcamReveal cut = reveal();
    cut.presentation = WebcamPresentation::fullFrame;
    cut.envelopeStart = -5.0;
    cut.envelopeEnd = 20.0;
    const std::string full = R"({"coverage":0.8,"end":14,"envelopeEnd":20,"envelopeStart":-5,)"
                             R"("id":"00000000-0000-0000-0000-0000000000B2",)"
                             R"("presentation":"fullFrame","rampIn":0.45,"rampOut":0.45,)"
                             R"("start":10})";
    EXPECT_EQ(JsonWriter::write(Json(cut)), full);
    EXPECT_EQ(decode<WebcamReveal>(parseJson(full)), cut);

    Json noCoverage = parseJson(minimal);
    noCoverage.erase("coverage");
    EXPECT_THROW(decode<WebcamReveal>(noCoverage), JsonError);
    Json badID = parseJson(minimal);
    badID["id"] = "not-a-uuid";
    EXPECT_THROW(decode<WebcamReveal>(badID), JsonError);
}

TEST(WebcamReveal, Validity) {
    struct Case {
        const char* name;
        void (*change)(WebcamReveal&);
        bool valid;
    } cases[] = {
        {"as made", [](WebcamReveal&) {}, true},
        {"inset", [](WebcamReveal& r) { r.presentation = WebcamPresentation::inset; }, false},
        {"coverage 0.4", [](WebcamReveal& r) { r.coverage = 0.4; }, true},
        {"coverage 0.39", [](WebcamReveal& r) { r.coverage = 0.39; }, false},
        {"coverage 0.96", [](WebcamReveal& r) { r.coverage = 0.96; }, false},
        {"ramp 0.009", [](WebcamReveal& r) { r.rampIn = 0.009; }, false},
        {"ramp 10.01", [](WebcamReveal& r) { r.rampOut = 10.01; }, false},
        {"start below 0", [](WebcamReveal& r) { r.start = -0.1; }, false},
        {"end past a year", [](WebcamReveal& r) { r.end = 31536000.5; }, false},
        {"start equals end", [](WebcamReveal& r) { r.end = r.start; }, false},
        {"NaN coverage",
         [](WebcamReveal& r) { r.coverage = std::numeric_limits<double>::quiet_NaN(); }, false},
        {"envelope -5…12",
         [](WebcamReveal& r) {
             r.envelopeStart = -5.0;
             r.envelopeEnd = 12.0;
         },
         true},
        {"envelope reversed",
         [](WebcamReveal& r) {
             r.envelopeStart = 12.0;
             r.envelopeEnd = 12.0;
         },
         false},
    };
    for (const Case& c : cases) {
        WebcamReveal r = reveal();
        c.change(r);
        EXPECT_EQ(r.isValid(), c.valid) << c.name;
    }
}

} // namespace
} // namespace morvane
