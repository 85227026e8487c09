/*
 * Pins the JSON text and the validity limits of VideoForegroundBaseLayout. The first test runs the
 * same literal text through decode and JsonWriter, so a change in key names, key order or number
 * format fails it, then feeds in broken documents. The second applies one change to a valid layout
 * per case and compares isValid with the expected answer.
 */
#include "tracking/VideoForegroundBaseLayout.h"

#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

#include <gtest/gtest.h>

#include <functional>

namespace morvane {
namespace {

TEST(VideoForegroundBaseLayout, GoldenDocuments) {
    // The writer's output is compared as text, so keys stand in alphabetical order and 4 has no
    // fraction. An absent canvas viewport drops its key instead of writing null.
    const std::string minimal =
        R"({"end":4,"start":1.5,"viewport":{"height":1,"width":0.5,"x":0.5,"y":0}})";
    const VideoForegroundBaseLayout plain{1.5, 4, {0.5, 0, 0.5, 1}, std::nullopt};
    EXPECT_EQ(decode<VideoForegroundBaseLayout>(parseJson(minimal)), plain);
    EXPECT_EQ(JsonWriter::write(Json(plain)), minimal);

    const std::string full =
        R"({"canvasViewport":{"height":0.5,"width":1,"x":0,"y":0.25},)"
        R"("end":4,"start":1.5,"viewport":{"height":1,"width":0.5,"x":0.5,"y":0}})";
    const VideoForegroundBaseLayout framed{1.5, 4, {0.5, 0, 0.5, 1}, SubjectBox{0, 0.25, 1, 0.5}};
    EXPECT_EQ(decode<VideoForegroundBaseLayout>(parseJson(full)), framed);
    EXPECT_EQ(JsonWriter::write(Json(framed)), full);

    // The first three documents lack start, end and viewport in turn. The last shows that the
    // optional canvasViewport must still be an object when it is present.
    for (
        const char* broken :
        {R"({"end":4,"viewport":{"height":1,"width":0.5,"x":0.5,"y":0}})",
         R"({"start":1,"viewport":{"height":1,"width":0.5,"x":0.5,"y":0}})",
         R"({"start":1,"end":4})",
         R"({"start":1,"end":4,"viewport":{"height":1,"width":0.5,"x":0.5,"y":0},"canvasViewport":7})"})
        EXPECT_THROW(decode<VideoForegroundBaseLayout>(parseJson(broken)), JsonError) << broken;
}

TEST(VideoForegroundBaseLayout, Validity) {
    struct Case {
        const char* name;
        std::function<void(VideoForegroundBaseLayout&)> change;
        bool valid;
    };
    const Case cases[] = {
        {"plain", [](auto&) {}, true},
        {"whole year", [](auto& l) { l.start = 0, l.end = 31536000; }, true},
        {"past the year", [](auto& l) { l.end = 31536000.5; }, false},
        {"start = end", [](auto& l) { l.end = l.start; }, false},
        {"negative start", [](auto& l) { l.start = -1; }, false},
        {"NaN end", [](auto& l) { l.end = std::nan(""); }, false},
        {"viewport edge 1.001",
         [](auto& l) {
             // The right edge is x plus width, here 0.5 + 0.501 = 1.001, which still passes; the
             // next case, at 1.0011, does not.
             l.viewport = {0.5, 0, 0.501, 1};
         },
         true},
        {"viewport edge 1.0011",
         [](auto& l) {
             l.viewport = {0.5, 0, 0.5011, 1};
         },
         false},
        {"canvas viewport edge 1.0000005",
         [](auto& l) {
             // The canvas viewport gets far less slack than the viewport: an edge of 1.0000005
             // passes and 1.000002 fails.
             l.canvasViewport = SubjectBox{0.5, 0, 0.5000005, 1};
         },
         true},
        {"canvas viewport edge 1.000002",
         [](auto& l) {
             l.canvasViewport = SubjectBox{0.5, 0, 0.500002, 1};
         },
         false},
        {"empty canvas viewport",
         [](auto& l) {
             l.canvasViewport = SubjectBox{0, 0, 0, 1};
         },
         false},
    };
    for (const Case& c : cases) {
        // A fresh layout for each case keeps one change from leaking into the next.
        VideoForegroundBaseLayout layout{1, 2, {0, 0, 0.5, 1}, std::nullopt};
        c.change(layout);
        EXPECT_EQ(layout.isValid(), c.valid) << c.name;
    }
}

} // namespace
} // namespace morvane
