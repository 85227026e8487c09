#include "platform/av/IndexedMedia.h"

#include "platform/av/MediaAsset.h"
#include "platform/av/PacketIndex.h"
#include "platform/av/ShownPictures.h"

#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace morvane::av {
namespace {

namespace IndexedMedia = test::IndexedMedia;
using Index = std::shared_ptr<const PacketIndex>;

Index indexOf(const QString& path) {
    const MediaAsset asset = MediaAsset::open(path);
    return asset.packetIndex(asset.firstVideoTrack()->id);
}

// A picture as a decoder gives one: YUV 4:2:0 in buffers of its own.
FramePtr picture(int width, int height) {
    FramePtr made(av_frame_alloc());
    made->format = AV_PIX_FMT_YUV420P;
    made->width = width;
    made->height = height;
    EXPECT_EQ(av_frame_get_buffer(made.get(), 0), 0);
    return made;
}

// The four files' indices, the kept pictures let go before and after each test.
class ShownPicturesTest : public ::testing::Test {
protected:
    void SetUp() override { ShownPictures::clear(); }
    void TearDown() override { ShownPictures::clear(); }

    bool kept(const Index& index, std::size_t frame) {
        return ShownPictures::find(index, frame) != nullptr;
    }

    const Index a = indexOf(IndexedMedia::indexed());
    const Index b = indexOf(IndexedMedia::indexedFrom128());
    const Index c = indexOf(IndexedMedia::startingAt10());
    const Index d = indexOf(IndexedMedia::variableFrameRate());
};

TEST_F(ShownPicturesTest, AFoundPictureIsTheKeptOneAndOnlyForItsFileAndFrame) {
    const FramePtr shown = picture(64, 36);
    ShownPictures::keep(a, 5, *shown);
    const FramePtr found = ShownPictures::find(a, 5);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->data[0], shown->data[0]) << "a reference to the same buffer, not a copy";
    EXPECT_FALSE(kept(a, 6));
    EXPECT_FALSE(kept(b, 5));
    EXPECT_FALSE(ShownPictures::find(nullptr, 5));
}

TEST_F(ShownPicturesTest, KeepsTheNewestPicturesOfAFile) {
    const FramePtr shown = picture(64, 36);
    for (std::size_t frame = 0; frame < 8; ++frame)
        ShownPictures::keep(a, frame, *shown);
    for (std::size_t frame = 0; frame < 8; ++frame)
        EXPECT_EQ(kept(a, frame), frame >= 8 - ShownPictures::picturesPerFile) << frame;

    // Kept again, a frame is the newest: the older ones go before it.
    for (const std::size_t frame : {3, 8, 9})
        ShownPictures::keep(a, frame, *shown);
    for (const std::size_t frame : {2, 4})
        EXPECT_FALSE(kept(a, frame)) << frame;
    for (const std::size_t frame : {3, 5, 6, 7, 8, 9})
        EXPECT_TRUE(kept(a, frame)) << frame;
}

TEST_F(ShownPicturesTest, AnotherFileLetsTheFileKeptLongestAgoGo) {
    const FramePtr shown = picture(64, 36);
    ShownPictures::keep(a, 0, *shown);
    ShownPictures::keep(b, 0, *shown);
    ShownPictures::keep(c, 0, *shown);
    ShownPictures::keep(a, 1, *shown);
    ShownPictures::keep(b, 1, *shown);
    // `c` was kept longest ago: it goes whole, though its picture is newer than a's first.
    ShownPictures::keep(d, 0, *shown);
    EXPECT_FALSE(kept(c, 0));
    for (const auto& [index, frame] :
         std::vector<std::pair<Index, std::size_t>>{{a, 0}, {a, 1}, {b, 0}, {b, 1}, {d, 0}})
        EXPECT_TRUE(kept(index, frame));
}

TEST_F(ShownPicturesTest, TheOldestPicturesGoBeyondTheMemoryBudget) {
    // 4K pictures, taken turn by turn from three files up to the pictures a file may keep:
    // the newest ones that fit the budget stay.
    const FramePtr shown = picture(3840, 2160);
    std::size_t bytes = 0;
    for (const AVBufferRef* buffer : shown->buf)
        bytes += buffer ? buffer->size : 0;
    const std::size_t fitting = ShownPictures::budgetBytes / bytes;
    ASSERT_LT(fitting, ShownPictures::files * ShownPictures::picturesPerFile);
    std::vector<std::pair<Index, std::size_t>> order;
    for (std::size_t frame = 0; frame < ShownPictures::picturesPerFile; ++frame)
        for (const Index& index : {a, b, c}) {
            ShownPictures::keep(index, frame, *shown);
            order.emplace_back(index, frame);
        }
    for (std::size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(kept(order[i].first, order[i].second), i >= order.size() - fitting) << i;
}

// A stopped player lets go what its thread kept after the frames it showed: a frame it kept again
// counts from its first keeping, and what another thread kept stays.
TEST_F(ShownPicturesTest, LettingGoAfterAMarkTakesOnlyThisThreadsLaterPictures) {
    const FramePtr shown = picture(64, 36);
    ShownPictures::keep(a, 0, *shown);
    ShownPictures::keep(b, 0, *shown);
    const std::uint64_t mark = ShownPictures::mark();
    ShownPictures::keep(a, 1, *shown);
    ShownPictures::keep(b, 0, *shown);
    std::thread([&] { ShownPictures::keep(a, 2, *shown); }).join();
    ShownPictures::keep(a, 3, *shown);
    ShownPictures::letGoKeptAfter(mark);
    for (const auto& [index, frame, stays] : std::vector<std::tuple<Index, std::size_t, bool>>{
             {a, 0, true}, {b, 0, true}, {a, 1, false}, {a, 2, true}, {a, 3, false}})
        EXPECT_EQ(kept(index, frame), stays) << frame;
}

} // namespace
} // namespace morvane::av
