#include "foreground/VideoForegroundBaseLayout.h"

#include "media/VideoMediaOverlay.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

#include <gtest/gtest.h>

#include <functional>

namespace morvane {
namespace {

TEST(VideoForegroundBaseLayout, GoldenDocuments) {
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
        VideoForegroundBaseLayout layout{1, 2, {0, 0, 0.5, 1}, std::nullopt};
        c.change(layout);
        EXPECT_EQ(layout.isValid(), c.valid) << c.name;
    }
}

VideoMediaOverlay overlay(VideoMediaMode mode, double start, double end,
                          std::optional<SubjectBox> viewport) {
    VideoMediaOverlay media;
    media.mode = mode;
    media.start = start;
    media.end = end;
    media.viewport = viewport;
    return media;
}

TEST(VideoForegroundBaseLayout, LayoutsFromMedia) {
    const SubjectBox left{0, 0, 0.5, 1};
    const SubjectBox right{0.5, 0, 0.5, 1};
    EXPECT_FALSE(VideoForegroundBaseLayout::layouts(
        std::vector{overlay(VideoMediaMode::pip, 0, 5, left),
                    overlay(VideoMediaMode::fullFrame, 0, 5, left)},
        0, 5));

    auto disabled = overlay(VideoMediaMode::block, 0, 5, left);
    disabled.enabled = false;
    auto framed = overlay(VideoMediaMode::block, 4, 9, right);
    framed.canvasViewport = SubjectBox{0, 0.25, 1, 0.5};
    const std::vector media{overlay(VideoMediaMode::block, 0, 2, std::nullopt), disabled,
                            overlay(VideoMediaMode::block, 1, 3, left),         framed,
                            overlay(VideoMediaMode::block, 3, 3.5, left), // touches the range only
                            overlay(VideoMediaMode::block, 7, 8, left)};
    const auto layouts = VideoForegroundBaseLayout::layouts(media, 3.5, 6);
    ASSERT_TRUE(layouts);
    EXPECT_EQ(*layouts,
              (std::vector<VideoForegroundBaseLayout>{{4, 9, right, SubjectBox{0, 0.25, 1, 0.5}}}));

    const auto wide = VideoForegroundBaseLayout::layouts(media, 0, 10);
    ASSERT_TRUE(wide);
    EXPECT_EQ(*wide,
              (std::vector<VideoForegroundBaseLayout>{{1, 3, left, std::nullopt},
                                                      {4, 9, right, SubjectBox{0, 0.25, 1, 0.5}},
                                                      {3, 3.5, left, std::nullopt},
                                                      {7, 8, left, std::nullopt}}));
}

TEST(VideoForegroundBaseLayout, OverlayReproducesTheLayout) {
    const VideoForegroundBaseLayout layout{1.5, 4, {0.5, 0, 0.5, 1}, SubjectBox{0, 0.25, 1, 0.5}};
    const VideoMediaOverlay media = layout.overlay();
    EXPECT_EQ(media.name, QString());
    EXPECT_EQ(media.sourcePath, QStringLiteral("layout"));
    EXPECT_EQ(media.kind, VideoMediaKind::image);
    EXPECT_EQ(media.sourceDuration, 0);
    EXPECT_EQ(media.sourceWidth, 1);
    EXPECT_EQ(media.sourceHeight, 1);
    EXPECT_EQ(media.start, 1.5);
    EXPECT_EQ(media.end, 4);
    EXPECT_EQ(media.mode, VideoMediaMode::block);
    EXPECT_EQ(media.viewport, layout.viewport);
    EXPECT_EQ(media.canvasViewport, layout.canvasViewport);
    EXPECT_NE(media.id, layout.overlay().id);
    // Every other field is the media overlay's default.
    VideoMediaOverlay expected;
    expected.id = media.id;
    expected.name = media.name;
    expected.sourcePath = media.sourcePath;
    expected.sourceWidth = 1;
    expected.sourceHeight = 1;
    expected.start = 1.5;
    expected.end = 4;
    expected.mode = VideoMediaMode::block;
    expected.viewport = layout.viewport;
    expected.canvasViewport = layout.canvasViewport;
    EXPECT_EQ(media, expected);
}

} // namespace
} // namespace morvane
