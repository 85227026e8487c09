#include "platform/av/IndexedMedia.h"
#include "support/AwaitTask.h"
#include "support/EventLoop.h"
#include "support/FfmpegReference.h"
#include "support/OddMedia.h"

#include "platform/av/CompositorImages.h"
#include "platform/av/ImageGenerator.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/MediaError.h"
#include "platform/av/MediaTime.h"
#include "platform/av/NullAudioOutput.h"
#include "platform/av/Player.h"
#include "platform/av/ThumbnailGenerator.h"
#include "platform/av/VideoMediaSourceFrame.h"
#include "platform/av/VideoPreviewColor.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"

#include <gtest/gtest.h>

namespace morvane::av {
namespace {

namespace IndexedMedia = test::IndexedMedia;
using IndexedMedia::numberIn;

MediaError::Case errorOf(QCoro::Task<ImageGenerator::Image> task) {
    try {
        test::waitForTask(std::move(task));
    } catch (const MediaError& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "no error";
    return MediaError::Case::cannotOpen;
}

TEST(VideoMediaSourceFrame, GivesTheFrameShownAtTheTimeBeforeTheBound) {
    const QString file = IndexedMedia::indexed();
    const struct {
        double time;
        double before;
        int number;
    } cases[] = {{0, 4.0, 0},        // the whole file: the first frame
                 {3.9, 4.0009, 117}, // a bound just past the end is clipped to it
                 {1.01, 1.02, 30},   // a narrow window inside one frame
                 {0.5, 0.5 + 1e-6, 15}};
    for (const auto& c : cases) {
        const auto frame = test::waitForTask(VideoMediaSourceFrame::frame(file, c.time, c.before));
        EXPECT_EQ(numberIn(frame.image), c.number) << c.time;
        EXPECT_NEAR(frame.actualTime, c.number / 30.0, 1e-9);
        EXPECT_EQ(frame.image.colorSpace(), VideoPreviewColor::colorSpace());
    }
    const QImage upright =
        test::waitForTask(VideoMediaSourceFrame::image(test::MediaFixtures::rotated90(), 1, 2));
    EXPECT_EQ(upright.size(), QSize(240, 320));
}

TEST(VideoMediaSourceFrame, RefusesRangesOutsideTheVideo) {
    const QString file = IndexedMedia::indexed();
    const struct {
        QString path;
        double time;
        double before;
    } cases[] = {
        {file, 4.0, 4.0005},     // time at the end, though the bound is acceptable
        {file, 5.0, 6.0},        // past the end
        {file, 3.0, 4.002},      // a bound more than 1 ms past the end
        {file, -0.1, 1.0},       // before the start
        {file, 1.0, 1.0},        // an empty range
        {file, 2.0, 1.0},        // a reversed range
        {file, std::nan(""), 1}, // not a time
        // Refused before the file is touched.
        {QStringLiteral("/nonexistent.mp4"), 1.0, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf(VideoMediaSourceFrame::frame(c.path, c.time, c.before)),
                  MediaError::Case::invalidRange)
            << c.time << " " << c.before;
    EXPECT_EQ(errorOf(VideoMediaSourceFrame::frame(QStringLiteral("/nonexistent.mp4"), 0, 1)),
              MediaError::Case::cannotOpen);

    const auto token = CancellationToken::create();
    token->cancel();
    EXPECT_THROW(test::waitForTask(VideoMediaSourceFrame::frame(file, 1, 2, token)),
                 CancelledError);
}

TEST(ImageGenerator, ToleranceTakesTheNearestKeyFrameAndHonoursTheBound) {
    ImageGenerator generator(IndexedMedia::indexed());
    generator.setTolerance(1, 1);
    // Key frames every 12 frames: 0, 0.4, 0.8 … s.
    EXPECT_EQ(numberIn(generator.image(0.45).image), 12);
    EXPECT_EQ(numberIn(generator.image(0.62).image), 24);
    EXPECT_NEAR(generator.image(1.3).actualTime, 1.2, 1e-9);
    // The nearest key frame (0.4 s) is not before the bound 0.38 s.
    try {
        generator.image(0.35, 0.38);
        ADD_FAILURE() << "a frame at or after the bound";
    } catch (const MediaError& error) {
        EXPECT_EQ(error.errorCase(), MediaError::Case::frameUnavailable);
    }

    ImageGenerator exact(IndexedMedia::indexed());
    exact.setMaximumSize(QSize(160, 160));
    const auto still = exact.image(0.45);
    EXPECT_EQ(still.image.size(), QSize(160, 120));
    EXPECT_NEAR(still.actualTime, 13 / 30.0, 1e-9);

    // cancelAll stops what is running, not what comes after.
    exact.cancelAll();
    EXPECT_NEAR(exact.image(1).actualTime, 1, 1e-9);
}

TEST(ImageGenerator, CancelAllStopsARequestInFlight) {
    ImageGenerator generator(IndexedMedia::indexed());
    const auto token = CancellationToken::create();
    // The caller's token, cancelled while the request waits for the decoder.
    token->cancel();
    EXPECT_THROW(generator.image(1, std::nullopt, token), CancelledError);
    auto task = generator.imageAsync(3.9);
    generator.cancelAll();
    try {
        // Either it had finished, or it ends cancelled: never a wrong frame.
        EXPECT_EQ(numberIn(test::waitForTask(std::move(task)).image), 117);
    } catch (const CancelledError&) {
    }
}

TEST(ThumbnailGenerator, ExactAndTolerantThumbnails) {
    ThumbnailGenerator exact(IndexedMedia::indexed(), 0);
    const auto thumbnail = test::waitForTask(exact.frame(MediaTime::ticks(1.01)));
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->image.size(), QSize(187, 140));
    EXPECT_NEAR(thumbnail->sourceTime, 1.0, 1e-9);

    ThumbnailGenerator tolerant(IndexedMedia::indexed(), 1);
    const auto near = test::waitForTask(tolerant.frame(MediaTime::ticks(0.45)));
    ASSERT_TRUE(near);
    EXPECT_NEAR(near->sourceTime, 0.4, 1e-9);

    ThumbnailGenerator unreadable(QStringLiteral("/nonexistent.mp4"), 0);
    EXPECT_FALSE(test::waitForTask(unreadable.frame(0)));
    const auto token = CancellationToken::create();
    token->cancel();
    EXPECT_FALSE(test::waitForTask(exact.frame(MediaTime::ticks(2), token)));
    EXPECT_FALSE(test::waitForTask(exact.frame(MediaTime::ticks(9))));
}

TEST(ImageGenerator, StillsBeforeALateFirstFrameShowTheFirstFrame) {
    for (const QString& file :
         {test::OddMedia::webmWithOpus(), test::OddMedia::matroskaOffsetBy1000000(),
          test::OddMedia::mp4StartingLate()}) {
        SCOPED_TRACE(file.toStdString());
        const auto reference = test::FfmpegReference::decodedFrames(file, {320, 240});
        ASSERT_FALSE(reference.images.empty());
        const QImage& first = reference.images.front();
        // The WebM and MP4 pictures start after their sound; the Matroska video starts the media.
        ASSERT_GE(reference.times.front(), 0);

        ImageGenerator exact(file);
        const auto still = exact.image(0);
        EXPECT_NEAR(still.actualTime, reference.times.front(), 1e-5);
        EXPECT_GE(test::lumaPsnr(still.image, first), 40);

        const auto thumbnail = test::waitForTask(ThumbnailGenerator(file, 0).frame(0));
        ASSERT_TRUE(thumbnail);
        EXPECT_NEAR(thumbnail->sourceTime, reference.times.front(), 1e-5);

        // The frame the editors pick a subject on, at 0.
        const double end = MediaAsset::open(file).duration();
        const auto picked = test::waitForTask(VideoMediaSourceFrame::frame(file, 0, end));
        EXPECT_GE(test::lumaPsnr(picked.image, first), 40);

        // The paused preview of the opened file, at 0.
        Player player(std::make_unique<NullAudioOutput>());
        const auto item = PlayerItem::forFile(file);
        player.replaceCurrentItem(item);
        ASSERT_TRUE(test::waitUntil([&] {
            return item->status() != PlayerItem::Status::unknown && !player.isSeeking() &&
                   !player.currentImage().isNull();
        }));
        EXPECT_EQ(player.currentTime(), 0);
        EXPECT_GE(test::lumaPsnr(player.currentImage(), first), 40);
    }
}

TEST(VideoPreviewColor, PreviewFramesAreWrittenInSrgb) {
    EXPECT_EQ(VideoPreviewColor::colorSpace(), QColorSpace(QColorSpace::SRgb));
    VideoComposition composition;
    // A compositor that paints a new picture without a colour space of its own.
    composition.compositor = [](const CompositorRequest& request) {
        QImage image(request.renderSize, QImage::Format_RGBA8888);
        image.fill(Qt::red);
        return image;
    };
    CompositorRequest request;
    request.renderSize = QSize(8, 8);
    EXPECT_FALSE(CompositorImages::render(composition, request).colorSpace().isValid());
    VideoPreviewColor::configure(composition);
    EXPECT_EQ(CompositorImages::render(composition, request).colorSpace(),
              QColorSpace(QColorSpace::SRgb));
}

} // namespace
} // namespace morvane::av
