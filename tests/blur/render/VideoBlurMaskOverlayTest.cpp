/*
 * Runs maskOverlay against a temporary folder and checks what it leaves there: an ffconcat list
 * that plays a region's mask as timed still pictures, and the PNG files it names. The fixture
 * supplies folder and token. Tests call write() when they expect a list, which listText() and
 * pictures() read back, or failure() when they expect a message. The cases cover merging of equal
 * frames, the limits on length and frame count, exact source times, refused input and
 * cancellation.
 */
#include "blur/render/MaskOverlayError.h"
#include "blur/render/VideoBlurRenderer.h"

#include "BlurRenderSupport.h"
#include "platform/CancelledError.h"
#include "platform/Uuid.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

class VideoBlurMaskOverlay : public ::testing::Test {
protected:
    // Fills in the fixture's folder and token, so a test that cancels the token first affects this
    // call. Errors pass through to the caller.
    QString write(const VideoBlurRegion& region, double start, double end, int width = 16,
                  int height = 16,
                  const std::optional<std::vector<TrackingFrameStamp>>& frames = std::nullopt) {
        return VideoBlurRenderer::maskOverlay(region, start, end, width, height, folder.path(),
                                              frames, *token);
    }

    // The message maskOverlay fails with, or "" when it succeeds.
    QString failure(const VideoBlurRegion& region, double start, double end, int width = 16,
                    int height = 16,
                    const std::optional<std::vector<TrackingFrameStamp>>& frames = std::nullopt) {
        // Only MaskOverlayError becomes text here. An exception of an unrelated type passes
        // through and fails the test instead of looking like a message.
        try {
            write(region, start, end, width, height, frames);
        } catch (const MaskOverlayError& error) {
            return error.errorDescription();
        }
        return {};
    }

    // A list that cannot be opened reads as an empty string, so a comparison with the expected
    // text fails in the ordinary way.
    static QString listText(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The PNG files of the region, the blank one included.
    QStringList pictures(const VideoBlurRegion& region) const {
        // The pattern matches by the region's id, which leaves out the .ffconcat list. entryList()
        // returns bare names without the folder, the same form the list itself uses.
        return QDir(folder.path())
            .entryList({QStringLiteral("mask-") + Uuid::text(region.id) + QStringLiteral("*.png")},
                       QDir::Files);
    }

    // GoogleTest builds a new fixture for each test and the folder is deleted with it, so the
    // picture counts never include another test's files.
    QTemporaryDir folder;
    CancellationTokenPtr token = CancellationToken::create();
};

// A still object region over [1, 5) of the middle of the frame, whose disc mask is sampled at
// 1, 2.5 and 4 s and closed at 5 s.
VideoBlurRegion stillObject() {
    VideoBlurRegion region = maskedRegion(discPng(), {0.25, 0.25, 0.5, 0.5});
    region.start = 1;
    region.end = 5;
    const QByteArray png = discPng();
    region.maskSamples = CowVector<VideoBlurMaskSample>(
        {{1, png, false}, {2.5, png, false}, {4, png, false}, {5, png, false}});
    return region;
}

TEST_F(VideoBlurMaskOverlay, ADisabledRegionPlaysTheBlankFrameForTheWholeRange) {
    VideoBlurRegion region = stillObject();
    region.enabled = false;
    const QString list = write(region, 0, 4);
    const QString blank =
        QStringLiteral("mask-") + Uuid::text(region.id) + QStringLiteral("-blank.png");
    EXPECT_EQ(list, folder.filePath(QStringLiteral("mask-") + Uuid::text(region.id) +
                                    QStringLiteral(".ffconcat")));
    // The text is compared as a whole, line breaks and six decimals included. The list closes by
    // naming the blank file again without a duration, yet that file exists once on disk.
    EXPECT_EQ(listText(list), QStringLiteral("ffconcat version 1.0\nfile '") + blank +
                                  QStringLiteral("'\noption framerate 1000\nduration 4.000000\n"
                                                 "file '") +
                                  blank + QStringLiteral("'\noption framerate 1000\n"));
    EXPECT_EQ(pictures(region), QStringList{blank});
    QImage picture(folder.filePath(blank));
    ASSERT_EQ(picture.size(), QSize(16, 16));
    EXPECT_TRUE(picture.isGrayscale());
    EXPECT_EQ(qGray(picture.pixel(8, 8)), 0);
}

TEST_F(VideoBlurMaskOverlay, AStillRegionStartsEntriesAtItsEndsAndAtEachMaskSample) {
    const VideoBlurRegion region = stillObject();
    const QString u = Uuid::text(region.id);
    const auto entry = [&](const QString& name, const char* duration) {
        return QStringLiteral("file 'mask-") + u + name +
               QStringLiteral("'\noption framerate 1000\nduration ") + QLatin1String(duration) +
               u'\n';
    };
    // The cuts fall at 0, 1, 2.5, 4, 5 and 6 s, which gives durations of 1, 1.5, 1.5, 1 and 1 s.
    // The three samples carry the same PNG and still get a file each, while the closing sample at
    // 5 s starts no entry because the region ends there.
    EXPECT_EQ(listText(write(region, 0, 6, 64, 48)),
              QStringLiteral("ffconcat version 1.0\n") + entry("-blank.png", "1.000000") +
                  entry("-0.png", "1.500000") + entry("-1.png", "1.500000") +
                  entry("-2.png", "1.000000") + entry("-blank.png", "1.000000") +
                  QStringLiteral("file 'mask-") + u +
                  QStringLiteral("-blank.png'\noption framerate 1000\n"));
    // The disc lies in the middle of the box (16…48 × 12…36 of the 64 × 48 frame).
    const QImage mask(folder.filePath(QStringLiteral("mask-") + u + QStringLiteral("-1.png")));
    ASSERT_EQ(mask.size(), QSize(64, 48));
    // The three points are the disc's centre, a corner of the box that the disc does not reach,
    // and a place outside the box.
    EXPECT_EQ(qGray(mask.pixel(32, 24)), 255);
    EXPECT_EQ(qGray(mask.pixel(17, 13)), 0);
    EXPECT_EQ(qGray(mask.pixel(2, 2)), 0);
}

TEST_F(VideoBlurMaskOverlay, ATrackedRegionFollowsTheGridAndMergesWhereItStops) {
    // The box crosses the 320-pixel frame in the first second and stays in the second.
    VideoBlurRegion region = maskedRegion(discPng(), {0.1, 0.25, 0.2, 0.5});
    region.end = 2;
    // The centre goes from 0.2 to 0.8 of 320 pixels, which is 192 pixels in 30 frames or 6.4 a
    // frame, so no two neighbouring frames of the first second can share a picture.
    region.samples = CowVector<ReframeSample>{{0, 0.2, 0.5, true, std::nullopt},
                                              {1, 0.8, 0.5, true, std::nullopt},
                                              {2, 0.8, 0.5, true, std::nullopt}};
    region.maskTrackingSamples = region.samples;
    region.maskSamples =
        CowVector<VideoBlurMaskSample>({{0, discPng(), false}, {2, discPng(), false}});
    const QString text = listText(write(region, 0, 2, 320, 16));
    // 30 frames that each move, then one that stays for a second; one file each.
    EXPECT_EQ(text.count(QStringLiteral("\nduration ")), 31);
    // Numbering starts at 0, so the 31st picture is -30. With the blank one that makes 32 files.
    EXPECT_TRUE(text.contains(QStringLiteral("-30.png'\noption framerate 1000\nduration "
                                             "1.000000\n")));
    EXPECT_EQ(pictures(region).size(), 32);
}

TEST_F(VideoBlurMaskOverlay, ASpanOfTenMinutesPassesAndALongerOneFails) {
    VideoBlurRegion region = maskedRegion(discPng());
    region.end = 600;
    // The last sample lies at 600.001 s so that the masks cover both spans. Otherwise the second
    // call could fail for missing coverage instead of for its length.
    region.maskSamples =
        CowVector<VideoBlurMaskSample>({{0, discPng(), false}, {600.001, discPng(), false}});
    EXPECT_EQ(failure(region, 0, 600), QString());
    region.end = 600.001;
    EXPECT_EQ(failure(region, 0, 700),
              QStringLiteral("Одна маска экспорта ограничена 10 минутами. Разделите длинный "
                             "эффект на несколько фрагментов."));
}

TEST_F(VideoBlurMaskOverlay, The18001stDistinctFrameFails) {
    // Ten minutes of a box that steps one pixel every frame across a 16-pixel frame, with mask
    // samples between the grid's frames: more than 18,000 distinct placed masks.
    VideoBlurRegion region = maskedRegion(discPng(), {0, 0, 1.0 / 16, 1.0 / 16});
    region.end = 600;
    std::vector<ReframeSample> path;
    for (int k = 0; k <= 18000; ++k)
        path.push_back({k / 30.0, (k % 14 + 1.0) / 16, 0.5, true, std::nullopt});
    region.samples = CowVector<ReframeSample>(path);
    region.maskTrackingSamples = region.samples;
    // The extra samples sit 1 ms after every tenth grid frame. The 18,000 grid frames before 600 s
    // and these 1799 cuts between them come to 19,799 possible entries.
    std::vector<VideoBlurMaskSample> masks{{0, discPng(), false}};
    for (int k = 1; k < 1800; ++k)
        masks.push_back({k / 3.0 + 0.001, discPng(), false});
    masks.push_back({600, discPng(), false});
    region.maskSamples = CowVector<VideoBlurMaskSample>(masks);
    // An invalid region would fail for another reason before the frame count matters.
    ASSERT_TRUE(region.isValid());
    EXPECT_EQ(failure(region, 0, 600),
              QStringLiteral("Экспорт маски ограничен 18 000 кадрами без прореживания. "
                             "Разделите эффект на несколько фрагментов."));
    // These are 18,000 numbered pictures and the blank one. The files written before the failure
    // stay in the folder.
    EXPECT_EQ(pictures(region).size(), 18001);
}

TEST_F(VideoBlurMaskOverlay, AProjectedRegionNeedsTheExactFramesAndKeepsTheirTimes) {
    TrackingCanvasState canvas;
    canvas.sourceIdentity = QString(64, u'a');
    canvas.clockIdentity = QString(64, u'b');
    canvas.sourceWidth = 64;
    canvas.sourceHeight = 48;
    VideoBlurRegion region = maskedRegion(discPng());
    region.end = 1;
    region.maskSamples =
        CowVector<VideoBlurMaskSample>({{0, discPng(), false}, {1, discPng(), false}});
    region.trackingProjection = TrackingProjection::make(canvas, canvas);
    ASSERT_TRUE(region.isValid());
    EXPECT_EQ(failure(region, 0, 0.1, 64, 48),
              QStringLiteral("Для переноса маски нужны точные времена исходных кадров."));

    // The last stamp is at 0.08 s while the range runs to 0.1 s, so the last frame has to hold
    // until the end of the range.
    const std::vector<TrackingFrameStamp> frames{{0, 0, 0}, {0.04, 0.04, 0.02}, {0.08, 0.08, 0.06}};
    const QString text = listText(write(region, 0, 0.1, 64, 48, frames));
    const QString u = Uuid::text(region.id);
    // One mask, placed alike at every frame: one file for the whole range.
    EXPECT_EQ(text, QStringLiteral("ffconcat version 1.0\nfile 'mask-") + u +
                        QStringLiteral("-0.png'\noption framerate 1000000\nduration "
                                       "0.10000000000000001\nfile 'mask-") +
                        u + QStringLiteral("-blank.png'\noption framerate 1000000\n"));
}

TEST_F(VideoBlurMaskOverlay, BadInputFailsWithTheFirstMessage) {
    const QString bad = QStringLiteral("Не удалось подготовить маску: проверьте диапазон и размер "
                                       "кадра (до 64 мегапикселей).");
    // In turn: a region without masks, a negative start, an empty range, a frame of 8193 × 8193 =
    // 67,125,249 pixels, which is just over 64 × 1024², and a frame without width.
    EXPECT_EQ(failure(blurRegion(), 0, 4), bad);
    EXPECT_EQ(failure(stillObject(), -1, 4), bad);
    EXPECT_EQ(failure(stillObject(), 4, 4), bad);
    EXPECT_EQ(failure(stillObject(), 0, 4, 8193, 8193), bad);
    EXPECT_EQ(failure(stillObject(), 0, 4, 0, 16), bad);

    // The samples still end at 5 s, so the sixth second has no mask. This input is well formed and
    // gets a message of its own.
    VideoBlurRegion uncovered = stillObject();
    uncovered.end = 6;
    EXPECT_EQ(failure(uncovered, 0, 6),
              QStringLiteral("Маска не покрывает выбранный диапазон. Повторите анализ объекта "
                             "или текста."));
}

TEST_F(VideoBlurMaskOverlay, ACancelledTokenStopsTheWork) {
    // Cancelling before the call makes the outcome independent of timing. The test uses write()
    // because failure() is meant for MaskOverlayError.
    token->cancel();
    EXPECT_THROW(write(stillObject(), 0, 6), CancelledError);
}

} // namespace
