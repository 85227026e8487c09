#include "support/EventLoop.h"
#include "support/FfmpegReference.h"
#include "support/ImageComparison.h"
#include "support/TimeAxisFiles.h"

#include "platform/av/AudioReader.h"
#include "platform/av/MediaAsset.h"
#include "platform/av/NullAudioOutput.h"
#include "platform/av/Player.h"
#include "platform/av/PlayerItem.h"
#include "platform/av/VideoFrameReader.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace morvane::av {
namespace {

namespace Reference = test::FfmpegReference;

using Fixture = test::TimeAxisFile;

// The media's length as ffprobe's packets give it: from the container's start to the end of the
// stream that lasts longest (for a cut file, the one that breaks off first).
double probedLength(const QString& path, bool cut) {
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("format=start_time:packet=stream_index,pts_time,dts_time,"
                                "duration_time"),
                 QStringLiteral("-of"), QStringLiteral("csv"), path});
    probe.waitForFinished(120000);
    std::map<int, double> ends;
    double start = 0;
    for (const QString& line : QString::fromUtf8(probe.readAllStandardOutput()).split(u'\n')) {
        const QStringList fields = line.trimmed().split(u',');
        if (fields.size() == 2 && fields[0] == u"format") {
            start = fields[1].toDouble();
        } else if (fields.size() >= 5 && fields[0] == u"packet") {
            bool timed = false;
            double at = fields[2].toDouble(&timed);
            if (!timed)
                at = fields[3].toDouble(&timed);
            if (!timed)
                continue;
            double& end = ends[fields[1].toInt()];
            end = std::max(end, at + fields[4].toDouble());
        }
    }
    double end = cut ? INFINITY : 0;
    for (const auto& [stream, streamEnd] : ends)
        end = cut ? std::min(end, streamEnd) : std::max(end, streamEnd);
    return end - start;
}

class TimeAxis : public testing::TestWithParam<Fixture> {
protected:
    void SetUp() override {
        file = GetParam().path();
        if (!QFile::exists(file))
            GTEST_SKIP() << file.toStdString() << " is missing (the opencv-doc package)";
    }

    QString file;
};

TEST_P(TimeAxis, TheLengthIsTheMediasLengthFromItsStart) {
    const MediaAsset asset = MediaAsset::open(file);
    // What the editor takes for the length: the readable end on the engine's axis.
    // ffprobe lists the packet a cut file breaks off in, which cannot be decoded whole.
    EXPECT_NEAR(asset.readableEnd(), probedLength(file, GetParam().cut),
                GetParam().cut ? 0.025 : 0.002);
}

TEST_P(TimeAxis, FramesAreTheOnesFfmpegShowsAtTheSameTimes) {
    const double length = MediaAsset::open(file).readableEnd();
    const std::vector<double> shown = Reference::shownTimes(file);
    ASSERT_FALSE(shown.empty());
    // The start, a time between two frames' starts in the middle, and near the last frame.
    const double last = std::min(shown.back() + 0.01, length - 0.001);
    const double times[] = {0, std::floor(length * 0.45) + 0.013, last};

    VideoFrameReader reader(file);
    Player player(std::make_unique<NullAudioOutput>());
    const auto item = PlayerItem::forFile(file);
    player.replaceCurrentItem(item);
    ASSERT_TRUE(test::waitUntil([&] { return item->status() != PlayerItem::Status::unknown; }));
    ASSERT_EQ(item->status(), PlayerItem::Status::readyToPlay);
    for (const double t : times) {
        SCOPED_TRACE(t);
        const Reference::ShownFrame expected = Reference::frameShownAt(file, t);
        ASSERT_FALSE(expected.image.isNull());
        VideoFrame frame;
        try {
            frame = reader.frameAt(t);
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        EXPECT_NEAR(frame.time, std::max(expected.time, 0.0), 0.0015);
        EXPECT_GE(test::lumaPsnr(frame.image, expected.image), 35);

        bool finished = false;
        player.seek(t, [&](bool done) { finished = done; });
        ASSERT_TRUE(test::waitUntil([&] { return finished && !player.isSeeking(); }, 20000));
        EXPECT_GE(test::lumaPsnr(player.currentImage(), expected.image), 35);
    }
}

TEST_P(TimeAxis, AnOpenedFileShowsItsFirstPictureWithoutASeek) {
    const Reference::ShownFrame first = Reference::frameShownAt(file, 0);
    ASSERT_FALSE(first.image.isNull());
    Player player(std::make_unique<NullAudioOutput>());
    const auto item = PlayerItem::forFile(file);
    player.replaceCurrentItem(item);
    ASSERT_TRUE(test::waitUntil([&] { return !player.currentImage().isNull(); }, 20000));
    EXPECT_GE(test::lumaPsnr(player.currentImage(), first.image), 35);
}

TEST_P(TimeAxis, TheLastPictureStaysUpToTheEnd) {
    // Sound that outlasts the picture (by milliseconds in most recordings) keeps the last
    // frame on screen, after a seek to the end and after playing to it.
    const std::vector<double> shown = Reference::shownTimes(file);
    ASSERT_FALSE(shown.empty());
    const Reference::ShownFrame last = Reference::frameShownAt(file, shown.back());
    Player player(std::make_unique<NullAudioOutput>());
    const auto item = PlayerItem::forFile(file);
    player.replaceCurrentItem(item);
    ASSERT_TRUE(test::waitUntil([&] { return item->status() != PlayerItem::Status::unknown; }));
    const double end = item->duration();
    if (GetParam().cut)
        GTEST_SKIP() << "the player plays a cut file's header length";

    bool finished = false;
    player.seek(end, [&](bool done) { finished = done; });
    ASSERT_TRUE(test::waitUntil([&] { return finished && !player.isSeeking(); }, 20000));
    EXPECT_GE(test::lumaPsnr(player.currentImage(), last.image), 35);

    for (const double rate : {1.0, 4.0}) {
        SCOPED_TRACE(rate);
        finished = false;
        player.seek(std::max(end - 0.3, 0.0), [&](bool done) { finished = done; });
        ASSERT_TRUE(test::waitUntil([&] { return finished && !player.isSeeking(); }, 20000));
        bool ended = false;
        const auto connection =
            QObject::connect(&player, &Player::didPlayToEnd, [&] { ended = true; });
        player.setRate(rate);
        player.play();
        ASSERT_TRUE(test::waitUntil([&] { return ended; }, 20000));
        QObject::disconnect(connection);
        test::waitUntil([] { return false; }, 200);
        EXPECT_GE(test::lumaPsnr(player.currentImage(), last.image), 35);
        player.pause();
    }
}

TEST_P(TimeAxis, SoundKeepsItsPlaceBesideThePicture) {
    const MediaAsset asset = MediaAsset::open(file);
    const MediaTrack* sound = asset.firstAudioTrack();
    if (!sound || GetParam().cut)
        GTEST_SKIP() << "no whole sound";
    // Every fixture made here plays a tone that starts with the picture's first frame; the
    // sound's encoder delay lies before it.
    if (file.startsWith(QStringLiteral("/usr/")))
        GTEST_SKIP() << "a recording's sound has no known start";
    const double pictureStart = Reference::shownTimes(file).front();
    AudioReader reader(file);
    const std::vector<float> samples = reader.read(0, AudioReader::sampleRate);
    const auto loud =
        std::find_if(samples.begin(), samples.end(), [](float x) { return std::abs(x) > 0.05f; });
    ASSERT_NE(loud, samples.end());
    const double onset =
        double((loud - samples.begin()) / AudioReader::channels) / AudioReader::sampleRate;
    // AAC's first frame fades the tone in over a few milliseconds; the axis of the picture is a
    // frame away.
    EXPECT_NEAR(onset, pictureStart, 0.015);
}

INSTANTIATE_TEST_SUITE_P(Files, TimeAxis, testing::ValuesIn(test::timeAxisFiles()),
                         [](const testing::TestParamInfo<Fixture>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace morvane::av
