#include "platform/av/Player.h"
#include "platform/av/CapturingAudioOutput.h"
#include "platform/av/MediaTime.h"
#include "platform/av/NullAudioOutput.h"
#include "platform/av/VideoFrameReader.h"
#include "platform/av/VideoSurface.h"
#include "support/EventLoop.h"
#include "support/ImageComparison.h"
#include "support/MediaFixtures.h"
#include "support/ToneAnalysis.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <tuple>
#include <vector>

namespace morvane::av {
namespace {

using MediaTime::ticks;

using test::waitUntil;

void runFor(int milliseconds) {
    test::runEventsFor(milliseconds);
}

// Runs `seen` at each paint of a widget, before the widget paints.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget& widget, std::function<void()> seen) : seen(std::move(seen)) {
        widget.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            seen();
        return false;
    }

private:
    std::function<void()> seen;
};

std::shared_ptr<PlayerItem> readyItem(Player& player, const QString& path) {
    auto item = PlayerItem::forFile(path);
    player.replaceCurrentItem(item);
    EXPECT_TRUE(waitUntil([&] {
        return item->status() != PlayerItem::Status::unknown && !player.isSeeking() &&
               !player.currentImage().isNull();
    }));
    EXPECT_EQ(item->status(), PlayerItem::Status::readyToPlay) << item->errorText().toStdString();
    return item;
}

double meanDifference(const QImage& a, const QImage& b) {
    const QImage first = a.convertToFormat(QImage::Format_RGBA8888);
    const QImage second = b.convertToFormat(QImage::Format_RGBA8888);
    if (first.size() != second.size())
        return 255;
    double sum = 0;
    for (int y = 0; y < first.height(); ++y) {
        const uchar* p = first.constScanLine(y);
        const uchar* q = second.constScanLine(y);
        for (int x = 0; x < first.width() * 4; ++x)
            sum += std::abs(int(p[x]) - int(q[x]));
    }
    return sum / (first.width() * first.height() * 4.0);
}

// A 20 s picture with a 1 kHz tone as exact PCM samples, for the clock and sync checks.
QString longTone() {
    return test::MediaFixtures::make(
        "player-long-tone.mkv",
        {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=20", "-f", "lavfi", "-i",
         "sine=frequency=1000:sample_rate=48000:duration=20", "-c:v", "libx264", "-preset",
         "ultrafast", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-shortest"});
}

// The warnings logged while it lives.
class WarningLog {
public:
    WarningLog() {
        current = this;
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext&, const QString& message) {
                if (type == QtWarningMsg) {
                    std::lock_guard lock(current->mutex);
                    current->messages.push_back(message);
                }
            });
    }
    ~WarningLog() {
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    std::vector<QString> warnings() {
        std::lock_guard lock(mutex);
        return messages;
    }

private:
    static inline WarningLog* current = nullptr;
    QtMessageHandler previous = nullptr;
    std::mutex mutex;
    std::vector<QString> messages;
};

TEST(Player, SeekLandsOnTheExactFrameAndReportsFinished) {
    Player player(std::make_unique<NullAudioOutput>());
    const QString path = test::MediaFixtures::standard();
    auto item = readyItem(player, path);
    EXPECT_NEAR(item->duration(), 3.0, 0.05);
    EXPECT_EQ(item->presentationSize(), QSize(320, 240));

    VideoFrameReader reader(path);
    for (const double time : {1.234, 0.0, 2.5, 0.41}) {
        std::optional<bool> finished;
        player.seek(time, [&](bool done) { finished = done; });
        EXPECT_TRUE(player.isSeeking());
        ASSERT_TRUE(waitUntil([&] { return finished.has_value(); }));
        EXPECT_TRUE(*finished);
        EXPECT_FALSE(player.isSeeking());
        EXPECT_DOUBLE_EQ(player.currentTime(), MediaTime::seconds(ticks(time)));
        EXPECT_LT(meanDifference(player.currentImage(), reader.frameAt(time).image), 1.0) << time;
    }
}

TEST(Player, OvertakenSeekReportsNotFinishedAndOnlyTheNewestPictureShows) {
    Player player(std::make_unique<NullAudioOutput>());
    const QString path = test::MediaFixtures::standard();
    readyItem(player, path);
    std::vector<bool> results;
    player.seek(2.9, [&](bool done) { results.push_back(done); });
    player.seek(0.1, [&](bool done) { results.push_back(done); });
    player.seek(1.5, [&](bool done) { results.push_back(done); });
    ASSERT_TRUE(waitUntil([&] { return results.size() == 3; }));
    EXPECT_EQ(results, (std::vector<bool>{false, false, true}));
    VideoFrameReader reader(path);
    EXPECT_LT(meanDifference(player.currentImage(), reader.frameAt(1.5).image), 1.0);

    // Replacing the item overtakes a seek too.
    std::optional<bool> last;
    player.seek(2.0, [&](bool done) { last = done; });
    player.replaceCurrentItem(nullptr);
    ASSERT_TRUE(last.has_value());
    EXPECT_FALSE(*last);
    EXPECT_TRUE(player.currentImage().isNull());
}

TEST(Player, PlaysToTheEndOnceAndPausesThere) {
    Player player(std::make_unique<NullAudioOutput>());
    readyItem(player, test::MediaFixtures::standard());
    int ends = 0;
    QObject::connect(&player, &Player::didPlayToEnd, [&] { ++ends; });
    std::vector<double> rates;
    QObject::connect(&player, &Player::rateChanged, [&](double rate) { rates.push_back(rate); });
    player.seek(2.0);
    player.setRate(4);
    ASSERT_TRUE(waitUntil([&] { return ends > 0; }));
    runFor(300);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(player.rate(), 0);
    EXPECT_EQ(rates, (std::vector<double>{4, 0}));
    EXPECT_NEAR(player.currentTime(), 3.0, 0.05);
}

TEST(Player, BoundaryObserversFireOnceWhenPlayingGoesThroughTheirTime) {
    Player player(std::make_unique<NullAudioOutput>());
    readyItem(player, test::MediaFixtures::standard());
    std::vector<std::pair<int, double>> fired;
    const auto observe = [&](int name, double time) {
        return player.addBoundaryObserver(time, [&, name] {
            fired.emplace_back(name, player.currentTime());
            if (name == 1) {
                // As a range preview does: stop there and rest exactly on the boundary.
                player.pause();
                player.seek(1.0);
            }
        });
    };
    observe(1, 1.0);
    const Player::BoundaryObserver removed = observe(2, 0.6);
    player.removeBoundaryObserver(removed);
    // Seeking over a boundary does not fire it.
    bool seeked = false;
    player.seek(1.5, [&](bool) { seeked = true; });
    ASSERT_TRUE(waitUntil([&] { return seeked; }));
    observe(3, 1.2);
    seeked = false;
    player.seek(0.2, [&](bool) { seeked = true; });
    ASSERT_TRUE(waitUntil([&] { return seeked; }));
    player.play();
    ASSERT_TRUE(
        waitUntil([&] { return !fired.empty() && player.rate() == 0 && !player.isSeeking(); }));
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].first, 1);
    EXPECT_GE(fired[0].second, 1.0);
    EXPECT_DOUBLE_EQ(player.currentTime(), 1.0);

    // Playing on from the boundary: the observer at 1.2 (added while the playhead stood past
    // it) fires on the way, and one at the very end when the item ends.
    observe(4, 3.0);
    int ends = 0;
    QObject::connect(&player, &Player::didPlayToEnd, [&] { ++ends; });
    player.setRate(2);
    ASSERT_TRUE(waitUntil([&] { return ends > 0; }));
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[1].first, 3);
    EXPECT_EQ(fired[2].first, 4);
    EXPECT_DOUBLE_EQ(fired[2].second, 3.0);
}

// At 16× a 720p decoder keeps little more than the key frames (2 s apart here); at the last group
// of pictures it reads on to the last frame and the item ends normally, without a stop.
TEST(Player, SixteenTimesPlaysOnThroughTheLastGroupOfPicturesToTheLastFrame) {
    const QString path = test::MediaFixtures::make(
        "player-gop60-720p.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=8", "-c:v", "libx264",
         "-preset", "veryfast", "-g", "60", "-keyint_min", "60", "-sc_threshold", "0", "-pix_fmt",
         "yuv420p"});
    WarningLog log;
    Player player(std::make_unique<NullAudioOutput>());
    auto item = readyItem(player, path);
    int ends = 0;
    QObject::connect(&player, &Player::didPlayToEnd, [&] { ++ends; });
    player.seek(item->duration() - 2);
    ASSERT_TRUE(waitUntil([&] { return !player.isSeeking(); }));
    player.setRate(16);
    ASSERT_TRUE(waitUntil([&] { return ends > 0; }));
    ASSERT_TRUE(waitUntil([&] { return !player.isSeeking(); }));
    runFor(300);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(item->status(), PlayerItem::Status::readyToPlay);
    VideoFrameReader reader(path);
    const VideoFrame last = reader.frame(reader.index().size() - 1);
    EXPECT_GT(test::psnr(player.currentImage(), last.image), 40);
    EXPECT_GE(player.currentImageTime(), last.time - 1e-6);
    for (const QString& warning : log.warnings())
        ADD_FAILURE() << warning.toStdString();
}

// Files the packet index and the decoder disagree on (a 30 fps picture written with a time base
// of 1/7 s, so that the decoder's reordered pictures carry other frames' times) and files at
// 1000 fps play to their end with the picture following the clock.
TEST(Player, OddTimeBasesAndThousandFramesASecondPlayToTheEnd) {
    const QString files[] = {
        test::MediaFixtures::make("player-time-base-7.mp4",
                                  {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=2",
                                   "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
                                   "-video_track_timescale", "7"}),
        test::MediaFixtures::make("player-1000fps.mp4",
                                  {"-f", "lavfi", "-i",
                                   "testsrc2=size=320x240:rate=1000:duration=2", "-c:v", "libx264",
                                   "-preset", "veryfast", "-pix_fmt", "yuv420p"})};
    for (const QString& file : files) {
        WarningLog log;
        Player player(std::make_unique<NullAudioOutput>());
        auto item = readyItem(player, file);
        int ends = 0;
        QObject::connect(&player, &Player::didPlayToEnd, [&] { ++ends; });
        // How far the picture lags the clock, seen by the observer in the second half.
        double worstLag = 0;
        QObject::connect(&player, &Player::periodicTime, [&](double time) {
            if (player.rate() != 0 && time > item->duration() / 2 && time < item->duration())
                worstLag = std::max(worstLag, time - player.currentImageTime());
        });
        player.play();
        ASSERT_TRUE(waitUntil([&] { return ends > 0; })) << file.toStdString();
        EXPECT_EQ(item->status(), PlayerItem::Status::readyToPlay) << file.toStdString();
        // A stop would leave the picture seconds behind; a loaded machine, a fraction of one.
        EXPECT_LT(worstLag, 1.5) << file.toStdString();
        EXPECT_GT(player.statistics().presentedFrames, 10) << file.toStdString();
        for (const QString& warning : log.warnings())
            ADD_FAILURE() << file.toStdString() << ": " << warning.toStdString();
    }
}

// A file that goes away after it opened cannot be decoded for playing: the player pauses and the
// item fails with a Russian sentence, which the editor shows, instead of a frozen picture.
TEST(Player, AStreamThatFailsWhilePlayingFailsTheItem) {
    QTemporaryDir folder;
    const QString path = folder.filePath("видео.mp4");
    ASSERT_TRUE(QFile::copy(test::MediaFixtures::standard(), path));
    Player player(std::make_unique<NullAudioOutput>());
    auto item = readyItem(player, path);
    std::vector<PlayerItem::Status> statuses;
    QObject::connect(&player, &Player::currentItemStatusChanged,
                     [&](PlayerItem::Status status) { statuses.push_back(status); });
    ASSERT_TRUE(QFile::remove(path));
    player.play();
    ASSERT_TRUE(waitUntil([&] { return item->status() == PlayerItem::Status::failed; }));
    EXPECT_EQ(player.rate(), 0);
    EXPECT_EQ(statuses, std::vector{PlayerItem::Status::failed});
    EXPECT_TRUE(item->errorText().startsWith(QStringLiteral("Не удалось открыть медиафайл")))
        << item->errorText().toStdString();
    EXPECT_TRUE(item->errorText().contains(path)) << item->errorText().toStdString();
    bool completed = true;
    player.seek(1.0, [&](bool finished) { completed = finished; });
    EXPECT_FALSE(completed);
}

// Shown on a surface, the pictures are made at its size on the decoding thread, into buffers that
// come back once shown: after the first frames, playing allocates none.
TEST(Player, APictureIsOnScreenOnceAShownSurfacePaintsOne) {
    Player player(std::make_unique<NullAudioOutput>());
    // No surface shows the player: nothing to wait for.
    QFuture<void> unseen = player.pictureOnScreen();
    runFor(100);
    EXPECT_TRUE(unseen.isFinished());

    // A surface on a window never shown paints nothing either.
    VideoSurface hidden;
    hidden.setPlayer(&player);
    unseen = player.pictureOnScreen();
    runFor(100);
    EXPECT_TRUE(unseen.isFinished());

    VideoSurface surface;
    surface.setPlayer(&player);
    surface.resize(200, 150);
    surface.show();
    bool paintedAPicture = false;
    std::optional<bool> finishedAtPaint;
    const QFuture<void> shown = player.pictureOnScreen();
    // Paints without a picture do not count.
    runFor(300);
    EXPECT_FALSE(shown.isFinished());
    PaintWatch watch(surface, [&] {
        if (!player.currentImage().isNull() && !paintedAPicture) {
            paintedAPicture = true;
            QTimer::singleShot(0, [&] { finishedAtPaint = shown.isFinished(); });
        }
    });
    readyItem(player, test::MediaFixtures::standard());
    ASSERT_TRUE(waitUntil([&] { return finishedAtPaint.has_value(); }));
    EXPECT_TRUE(*finishedAtPaint);
}

TEST(Player, FramesComeAtTheShownSizeFromReusedBuffers) {
    // What the compositors below were asked for; they outlive the player.
    std::mutex mutex;
    QSize requested;
    Player player(std::make_unique<NullAudioOutput>());
    VideoSurface surface;
    surface.setPlayer(&player);
    surface.resize(200, 150);
    surface.show();
    auto item = readyItem(player, test::MediaFixtures::standard());
    const QSize shown(200, 150);
    ASSERT_TRUE(waitUntil([&] { return player.currentImage().size() == shown; }));
    EXPECT_EQ(item->presentationSize(), QSize(320, 240));
    EXPECT_EQ(surface.videoRect(), QRect(QPoint(0, 0), shown));

    std::vector<QSize> sizes;
    std::optional<std::int64_t> warm;
    QObject::connect(&player, &Player::frameChanged, [&] {
        if (player.rate() == 0)
            return;
        sizes.push_back(player.currentImage().size());
        if (sizes.size() == 15)
            warm = player.statistics().allocatedPictures;
    });
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.rate() == 0; }));
    ASSERT_GT(sizes.size(), 60u);
    ASSERT_TRUE(warm);
    EXPECT_TRUE(std::all_of(sizes.begin(), sizes.end(), [&](QSize size) { return size == shown; }));
    // A loaded machine may hold a picture or two more on its way now and then.
    const std::int64_t allocated = player.statistics().allocatedPictures;
    EXPECT_LE(allocated - *warm, 2) << sizes.size() << " frames";
    EXPECT_LE(allocated, 12);

    // A compositor works at the shown size, unless it draws on the render size's own pixels;
    // either way the picture comes at the shown size.
    for (const bool needsRenderSize : {false, true}) {
        {
            std::lock_guard lock(mutex);
            requested = QSize();
        }
        VideoComposition video;
        video.renderSize = QSize(320, 240);
        video.needsRenderSize = needsRenderSize;
        video.compositor = [&](const CompositorRequest& request) {
            std::lock_guard lock(mutex);
            requested = request.renderSize;
            return request.sourceFrames.begin()->second.value_or(QImage());
        };
        item->setVideoComposition(video);
        ASSERT_TRUE(waitUntil([&] {
            std::lock_guard lock(mutex);
            return requested.isValid() && !player.isSeeking();
        }));
        std::lock_guard lock(mutex);
        EXPECT_EQ(requested, needsRenderSize ? QSize(320, 240) : shown) << needsRenderSize;
        EXPECT_EQ(player.currentImage().size(), shown) << needsRenderSize;
    }

    // A new size is taken up once it settles.
    surface.resize(100, 100);
    ASSERT_TRUE(waitUntil([&] { return player.currentImage().size() == QSize(100, 75); }));
    EXPECT_EQ(surface.videoRect(), QRect(0, 12, 100, 75));
}

TEST(Player, FrameStepsMoveOneFrameEachWay) {
    Player player(std::make_unique<NullAudioOutput>());
    const QString path = test::MediaFixtures::standard();
    readyItem(player, path);
    VideoFrameReader reader(path);
    EXPECT_TRUE(player.canStepForward());
    EXPECT_FALSE(player.canStepBackward());

    player.step(1);
    player.step(1);
    player.step(1);
    ASSERT_TRUE(waitUntil([&] { return !player.isSeeking(); }));
    EXPECT_NEAR(player.currentTime(), 3 / 30.0, 1e-6);
    EXPECT_LT(meanDifference(player.currentImage(), reader.frame(3).image), 1.0);

    // Backward across a key frame (every 12 frames): 14 → 10.
    player.seek(14 / 30.0 + 0.001);
    ASSERT_TRUE(waitUntil([&] { return !player.isSeeking(); }));
    for (int step = 0; step < 4; ++step) {
        player.step(-1);
        ASSERT_TRUE(waitUntil([&] { return !player.isSeeking(); }));
    }
    EXPECT_NEAR(player.currentTime(), 10 / 30.0, 1e-6);
    EXPECT_LT(meanDifference(player.currentImage(), reader.frame(10).image), 1.0);
    EXPECT_TRUE(player.canStepBackward());

    // Several frames at once, and no further than the first frame.
    player.step(5);
    ASSERT_TRUE(waitUntil([&] { return !player.isSeeking(); }));
    EXPECT_NEAR(player.currentTime(), 15 / 30.0, 1e-6);
    player.step(-40);
    ASSERT_TRUE(waitUntil([&] { return !player.isSeeking(); }));
    EXPECT_EQ(player.currentTime(), 0.0);
    EXPECT_FALSE(player.canStepBackward());

    player.seek(3.0);
    ASSERT_TRUE(waitUntil([&] { return !player.isSeeking(); }));
    EXPECT_FALSE(player.canStepForward());
}

// Where the captured sound starts: the first loud frame after the output began playing.
std::int64_t soundStart(const std::vector<float>& captured) {
    const auto first = test::firstLoudFrame(captured, 0.05f);
    EXPECT_TRUE(first.has_value());
    return first.value_or(0);
}

TEST(Player, ToneKeepsItsPitchAtHalfAndDoubleRate) {
    const QString path = longTone();
    for (const double rate : {0.5, 2.0}) {
        auto output = std::make_unique<CapturingAudioOutput>();
        CapturingAudioOutput* capture = output.get();
        Player player(std::move(output));
        readyItem(player, path);
        player.seek(1.0);
        ASSERT_TRUE(waitUntil([&] { return !player.isSeeking(); }));
        capture->clear();
        player.setRate(rate);
        // Two seconds of the item's timeline.
        ASSERT_TRUE(waitUntil([&] { return player.currentTime() >= 3.0; }));
        player.pause();
        const std::vector<float> sound = capture->captured();
        const std::int64_t start = soundStart(sound);
        // The middle second of what was heard.
        const std::int64_t heard = std::int64_t(sound.size() / 2) - start;
        const double expectedFrames = 2.0 / rate * 48000;
        EXPECT_GT(double(heard), expectedFrames * 0.9) << rate;
        const double frequency =
            test::dominantFrequency(sound, 48000, start + 4800, std::int64_t(expectedFrames / 2));
        // Kept pitch: without it the tone would sound at 500 or 2000 Hz. The stretcher's phase
        // resets put the spectral peak of a steady tone up to about 1 % low when sped up.
        EXPECT_NEAR(frequency, 1000, 15) << rate;
    }
}

// Plays the item from `from` at `rate` until the clock passes `until`, and returns the sound
// captured meanwhile.
std::vector<float> playAndCapture(Player& player, CapturingAudioOutput& capture, double from,
                                  double until, double rate = 1) {
    player.seek(from);
    EXPECT_TRUE(waitUntil([&] { return !player.isSeeking(); }));
    capture.clear();
    player.setRate(rate);
    EXPECT_TRUE(waitUntil([&] { return player.currentTime() >= until; }));
    player.pause();
    return capture.captured();
}

TEST(Player, TimeScaledSegmentsKeepTheirPitch) {
    const QString path = longTone();
    // Four seconds of the file play in one: a 4× speed-up inside the composition.
    Composition composition;
    const int video = composition.addTrack(MediaType::video);
    const int audio = composition.addTrack(MediaType::audio);
    for (const int track : {video, audio})
        composition.insertTimeRange(track, path, track == video ? 1 : 2, {0, ticks(6)}, 0);
    composition.scaleTimeRange({ticks(1), ticks(4)}, ticks(1));
    auto output = std::make_unique<CapturingAudioOutput>();
    CapturingAudioOutput* capture = output.get();
    Player player(std::move(output));
    auto item = PlayerItem::forComposition(composition, {});
    player.replaceCurrentItem(item);
    ASSERT_TRUE(waitUntil([&] { return !player.currentImage().isNull() && !player.isSeeking(); }));
    EXPECT_NEAR(item->duration(), 3.0, 1e-6);
    const std::vector<float> sound = playAndCapture(player, *capture, 1.0, 2.0);
    const std::int64_t start = soundStart(sound);
    EXPECT_NEAR(test::dominantFrequency(sound, 48000, start + 4800, 24000), 1000, 30);
}

TEST(Player, ChosenAudioTrackVolumeMuteAndProcessorsShapeTheSound) {
    auto output = std::make_unique<CapturingAudioOutput>();
    CapturingAudioOutput* capture = output.get();
    Player player(std::move(output));
    auto item = readyItem(player, test::MediaFixtures::twoAudioStreams());

    // The first stream is the 1 kHz voice, the other 440 Hz music.
    std::vector<float> sound = playAndCapture(player, *capture, 0.5, 1.5);
    std::int64_t start = soundStart(sound);
    EXPECT_NEAR(test::dominantFrequency(sound, 48000, start + 4800, 24000), 1000, 5);
    item->selectAudioTrack(3);
    sound = playAndCapture(player, *capture, 0.5, 1.5);
    start = soundStart(sound);
    EXPECT_NEAR(test::dominantFrequency(sound, 48000, start + 4800, 24000), 440, 5);

    // A processor sees every block with its timeline time and rate; what it adds is heard.
    struct Recorder : AudioProcessor {
        std::mutex mutex;
        std::vector<std::tuple<double, std::int64_t, double>> blocks;
        void render(float* buffer, std::int64_t frames, double time, double rate) override {
            for (std::int64_t i = 0; i < frames * 2; ++i)
                buffer[i] += 0.25f;
            std::unique_lock lock(mutex, std::try_to_lock);
            if (lock)
                blocks.emplace_back(time, frames, rate);
        }
    };
    auto recorder = std::make_shared<Recorder>();
    player.addAudioProcessor(recorder);
    player.setVolume(0.5f);
    sound = playAndCapture(player, *capture, 1.0, 2.0, 2.0);
    player.removeAudioProcessor(recorder);
    {
        std::lock_guard lock(recorder->mutex);
        ASSERT_GT(recorder->blocks.size(), 5u);
        EXPECT_NEAR(std::get<0>(recorder->blocks.front()), 1.0, 1e-6);
        for (std::size_t i = 1; i < recorder->blocks.size(); ++i) {
            const auto& [time, frames, rate] = recorder->blocks[i - 1];
            EXPECT_EQ(rate, 2.0);
            EXPECT_NEAR(std::get<0>(recorder->blocks[i]), time + double(frames) * rate / 48000,
                        1e-6);
        }
    }
    // The processor's offset at half volume lifts the sound's mean.
    double sum = 0;
    start = soundStart(sound);
    for (std::size_t i = std::size_t(start) * 2; i < sound.size(); ++i)
        sum += sound[i];
    EXPECT_NEAR(sum / double(sound.size() - std::size_t(start) * 2), 0.125, 0.01);

    player.setMuted(true);
    sound = playAndCapture(player, *capture, 0.5, 1.0);
    EXPECT_TRUE(std::all_of(sound.begin(), sound.end(), [](float v) { return v == 0.0f; }));
    EXPECT_TRUE(player.isMuted());
}

// The tone's sound level after a volume step: the mix applies on the exact sample.
TEST(Player, VolumeStepOfTheMixLandsOnItsSample) {
    const QString path = longTone();
    Composition composition;
    const int video = composition.addTrack(MediaType::video);
    const int audio = composition.addTrack(MediaType::audio);
    composition.insertTimeRange(video, path, 1, {0, ticks(3)}, 0);
    composition.insertTimeRange(audio, path, 2, {0, ticks(3)}, 0);
    AudioMix mix;
    // Silent from 1.5 s + 7 samples on.
    const std::int64_t stepSample = 72007;
    mix.setVolume(audio, 0.0f, MediaTime::unitsToTicks(stepSample, 48000));

    auto output = std::make_unique<CapturingAudioOutput>();
    CapturingAudioOutput* capture = output.get();
    Player player(std::move(output));
    auto item = PlayerItem::forComposition(composition, {}, mix);
    player.replaceCurrentItem(item);
    ASSERT_TRUE(waitUntil([&] { return !player.currentImage().isNull() && !player.isSeeking(); }));
    ASSERT_EQ(item->status(), PlayerItem::Status::readyToPlay);
    capture->clear();
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.currentTime() >= 2.0; }));
    player.pause();
    const std::vector<float> sound = capture->captured();
    // The tone (a sine from 0) starts on the first non-zero sample; the silence ends on the
    // step's sample.
    std::int64_t first = -1;
    for (std::size_t i = 0; i < sound.size(); i += 2)
        if (sound[i] != 0.0f) {
            first = std::int64_t(i / 2);
            break;
        }
    ASSERT_GE(first, 0);
    std::int64_t lastSounding = -1;
    for (std::size_t i = std::size_t(first) * 2; i < sound.size(); i += 2)
        if (sound[i] != 0.0f)
            lastSounding = std::int64_t(i / 2);
    // The sine's first sample is 0 itself, so the first non-zero one is sample 1.
    EXPECT_EQ(lastSounding - (first - 1), stepSample - 1);
}

TEST(Player, PicturesFollowTheSoundAndTheObserverFollowsTheRate) {
    const QString path = longTone();
    auto output = std::make_unique<CapturingAudioOutput>();
    CapturingAudioOutput* capture = output.get();
    Player player(std::move(output));
    readyItem(player, path);
    capture->clear();
    std::vector<double> offsets;
    QObject::connect(&player, &Player::frameChanged, [&] {
        if (player.rate() != 0)
            offsets.push_back(player.currentTime() - player.currentImageTime());
    });
    std::vector<std::pair<qint64, double>> observed;
    QElapsedTimer wall;
    wall.start();
    QObject::connect(&player, &Player::periodicTime,
                     [&](double time) { observed.emplace_back(wall.elapsed(), time); });
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.rate() == 0; }));
    EXPECT_NEAR(player.currentTime(), 20.0, 0.05);
    // The last frame is on screen at the end, even when a loaded machine dropped it on the way
    // (its picture may still be on the render thread when the end is reached). A played picture
    // carries its frame's start, a still made at the end the time it was made for: either lies
    // within the last frame.
    EXPECT_TRUE(waitUntil([&] {
        const double shown = player.currentImageTime();
        return !player.isSeeking() && shown > 20.0 - 1 / 30.0 - 1e-3 && shown <= 20.0;
    })) << player.currentImageTime();
    ASSERT_GT(offsets.size(), 300u);
    // The picture on screen is the one of the sound heard: its frame started at most one frame
    // before and never lies in the future.
    std::vector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    EXPECT_GE(median, -0.001);
    EXPECT_LT(median, 1 / 30.0);
    // And nearly every picture: a loaded machine may delay one now and then.
    const auto inSync = std::count_if(offsets.begin(), offsets.end(), [](double offset) {
        return offset > -0.001 && offset < 1 / 30.0;
    });
    EXPECT_GE(double(inSync) / double(offsets.size()), 0.99);
    // Every sample of the 20 s was heard once, give or take a frame: the sound between its
    // first and last loud sample, without the silent gaps of a late decoder (the tone itself is
    // never silent for 16 samples).
    const std::vector<float> sound = capture->captured();
    const std::int64_t first = soundStart(sound);
    std::int64_t last = first;
    for (std::size_t i = std::size_t(first) * 2; i < sound.size(); i += 2)
        if (std::abs(sound[i]) > 0.05f)
            last = std::int64_t(i / 2);
    std::int64_t heard = 0;
    std::int64_t zeros = 0;
    for (std::int64_t n = first; n <= last; ++n) {
        if (sound[std::size_t(n) * 2] == 0.0f) {
            ++zeros;
            continue;
        }
        heard += 1 + (zeros < 16 ? zeros : 0);
        zeros = 0;
    }
    EXPECT_NEAR(double(heard) / 48000.0, 20.0, 1 / 30.0);
    const auto stats = player.statistics();
    std::printf("presented %lld, dropped %lld, skipped %lld; %.1f%% of pictures within one "
                "frame of the sound\n",
                (long long)stats.presentedFrames, (long long)stats.droppedFrames,
                (long long)stats.skippedFrames, 100.0 * double(inSync) / double(offsets.size()));

    // At 2× the observer's time runs twice as fast as the wall clock.
    player.seek(2.0);
    ASSERT_TRUE(waitUntil([&] { return !player.isSeeking(); }));
    observed.clear();
    player.setRate(2);
    runFor(1500);
    player.pause();
    ASSERT_GT(observed.size(), 10u);
    const auto& [firstWall, firstTime] = observed[observed.size() / 4];
    const auto& [lastWall, lastTime] = observed[observed.size() - 2];
    EXPECT_NEAR((lastTime - firstTime) / (double(lastWall - firstWall) / 1000.0), 2.0, 0.3);
}

// A compositor that takes most of a frame to draw still has its pictures on screen when their
// time comes: they are made ahead while the frames before them show. After a pause, a new
// compositor draws the frame on screen again, not one made ahead.
TEST(Player, PicturesSlowToMakeAreMadeAheadAndShownOnTime) {
    Player player(std::make_unique<NullAudioOutput>());
    auto item = readyItem(player, longTone());
    constexpr int drawingMs = 20;
    const auto drawing = [](QColor colour) {
        return [colour](const CompositorRequest& request) {
            QThread::msleep(drawingMs);
            QImage image(request.renderSize, QImage::Format_RGBA8888);
            image.fill(colour);
            return image;
        };
    };
    VideoComposition video;
    video.renderSize = QSize(160, 120);
    video.compositor = drawing(Qt::red);
    item->setVideoComposition(video);
    ASSERT_TRUE(waitUntil([&] { return player.currentImage().size() == QSize(160, 120); }));
    std::vector<double> offsets;
    QObject::connect(&player, &Player::frameChanged, [&] {
        if (player.rate() != 0)
            offsets.push_back(player.currentTime() - player.currentImageTime());
    });
    player.play();
    runFor(2000);
    player.pause();
    ASSERT_GT(offsets.size(), 20u);
    std::sort(offsets.begin(), offsets.end());
    // Made when its time came, every picture would lie at least the drawing's time behind.
    EXPECT_LT(offsets[offsets.size() / 2], drawingMs / 2 / 1000.0);
    EXPECT_GE(offsets.front(), -0.001) << "never before its time";

    ASSERT_TRUE(waitUntil([&] { return !player.isSeeking(); }));
    runFor(200);
    const double paused = player.currentImageTime();
    video.compositor = drawing(Qt::green);
    item->setVideoComposition(video);
    ASSERT_TRUE(
        waitUntil([&] { return player.currentImage().pixelColor(5, 5) == QColor(Qt::green); }));
    EXPECT_EQ(player.currentImageTime(), paused);
}

// While pictures come, the periodic time runs with them, so that what shows the time draws in
// the pass of the picture instead of waking the GUI thread on a timer of its own; about once per
// picture of 30 fps material, and still 30 times a second.
TEST(Player, WhilePicturesComeThePeriodicTimeComesWithThem) {
    Player player(std::make_unique<NullAudioOutput>());
    readyItem(player, longTone());
    bool withPicture = false;
    QObject::connect(&player, &Player::frameChanged, [&] {
        withPicture = true;
        QMetaObject::invokeMethod(
            &player, [&] { withPicture = false; }, Qt::QueuedConnection);
    });
    int observed = 0;
    int observedWithPicture = 0;
    QObject::connect(&player, &Player::periodicTime, [&] {
        ++observed;
        observedWithPicture += withPicture ? 1 : 0;
    });
    player.play();
    runFor(300);
    const auto before = player.statistics().presentedFrames;
    observed = 0;
    observedWithPicture = 0;
    runFor(3000);
    player.pause();
    const auto pictures = player.statistics().presentedFrames - before;
    ASSERT_GT(pictures, 45);
    EXPECT_GE(observed, pictures * 8 / 10) << pictures;
    // Once per picture, or 30 times a second where a loaded machine drops pictures; never both.
    const int ticksOfThreeSeconds = 3 * 30;
    EXPECT_LE(observed, std::max(int(pictures), ticksOfThreeSeconds) + 2) << pictures;
    EXPECT_GE(observedWithPicture, observed * 8 / 10) << observed;
}

// Whoever installs a composition, a mix or a sound source may do so the moment an item is put in
// the player, while it still loads (the preview does when music swaps the item under a 9:16
// layout): the item keeps them without a change signal, and its first picture and plan are made
// with them once it is ready. An item that failed keeps quiet too.
TEST(Player, SettingsGivenWhileTheItemLoadsAreTheOnesItPlaysWith) {
    Player player(std::make_unique<NullAudioOutput>());
    auto item = PlayerItem::forFile(test::MediaFixtures::standard());
    player.replaceCurrentItem(item);
    player.seek(1.0);
    QSignalSpy videoChanges(item.get(), &PlayerItem::videoChanged);
    QSignalSpy audioChanges(item.get(), &PlayerItem::audioChanged);
    ASSERT_EQ(item->status(), PlayerItem::Status::unknown);

    VideoComposition video;
    video.renderSize = QSize(90, 160);
    video.compositor = [](const CompositorRequest& request) {
        QImage image(request.renderSize, QImage::Format_RGBA8888);
        image.fill(Qt::red);
        return image;
    };
    item->setVideoComposition(video);
    AudioMix mix;
    mix.setVolume(1, 0.5f, 0);
    item->setAudioMix(mix);
    item->selectAudioTrack(2);
    struct Silence : AudioSource {
        void render(float* stereo48k, std::int64_t frames, std::int64_t) override {
            std::fill(stereo48k, stereo48k + 2 * frames, 0.0f);
        }
    };
    item->setTimelineAudioSource(std::make_shared<Silence>());
    EXPECT_EQ(videoChanges.count(), 0);
    EXPECT_EQ(audioChanges.count(), 0);
    EXPECT_FALSE(item->plan());

    ASSERT_TRUE(waitUntil([&] {
        return item->status() != PlayerItem::Status::unknown && !player.isSeeking() &&
               !player.currentImage().isNull();
    }));
    ASSERT_EQ(item->status(), PlayerItem::Status::readyToPlay);
    const auto plan = item->plan();
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->video.renderSize, QSize(90, 160));
    EXPECT_EQ(plan->mix, mix);
    EXPECT_TRUE(plan->timelineAudio);
    EXPECT_EQ(player.currentImage().size(), QSize(90, 160));
    EXPECT_EQ(player.currentImage().pixelColor(5, 5), QColor(Qt::red));
    EXPECT_NEAR(player.currentTime(), 1.0, 1e-6);
    player.play();
    EXPECT_TRUE(waitUntil([&] { return player.currentTime() > 1.3; }));
    player.pause();

    auto missing = PlayerItem::forFile(QStringLiteral("/nonexistent/файл.mp4"));
    player.replaceCurrentItem(missing);
    // A seek asked for while it loads ends with it.
    bool seekFinished = true;
    player.seek(0.5, [&](bool finished) { seekFinished = finished; });
    ASSERT_TRUE(waitUntil([&] { return missing->status() != PlayerItem::Status::unknown; }));
    ASSERT_EQ(missing->status(), PlayerItem::Status::failed);
    QSignalSpy failedChanges(missing.get(), &PlayerItem::videoChanged);
    missing->setVideoComposition(video);
    EXPECT_EQ(failedChanges.count(), 0);
    EXPECT_FALSE(missing->plan());
    EXPECT_FALSE(seekFinished);
    EXPECT_FALSE(player.isSeeking());
}

TEST(Player, CompositorIsCalledOncePerPresentedFrameAndCancelledPicturesNeverShow) {
    const QString path = test::MediaFixtures::standard();
    Player player(std::make_unique<NullAudioOutput>());
    auto item = readyItem(player, path);
    std::mutex mutex;
    std::vector<std::int64_t> times;
    VideoComposition video;
    video.renderSize = QSize(160, 120);
    video.compositor = [&](const CompositorRequest& request) {
        {
            std::lock_guard lock(mutex);
            times.push_back(request.time);
        }
        QImage image(request.renderSize, QImage::Format_RGBA8888);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.fillRect(10, 10, 50, 40, Qt::red);
        return image;
    };
    item->setVideoComposition(video);
    // The paused picture is made again with the new compositor.
    ASSERT_TRUE(waitUntil([&] { return player.currentImage().size() == QSize(160, 120); }));

    // The pictures shown while playing (a pause may add the exact still at the cursor).
    std::vector<double> shown;
    QObject::connect(&player, &Player::frameChanged, [&] {
        if (player.rate() != 0)
            shown.push_back(player.currentImageTime());
    });
    {
        std::lock_guard lock(mutex);
        times.clear();
    }
    const auto before = player.statistics();
    player.seek(1.0);
    ASSERT_TRUE(waitUntil([&] { return !player.isSeeking(); }));
    player.play();
    runFor(1000);
    player.pause();
    runFor(200);
    const auto after = player.statistics();
    std::lock_guard lock(mutex);
    // One compositor call per presented frame, with that frame's time, in order; a call whose
    // picture was cancelled after rendering (the pause's exact still replacing it) is not shown.
    EXPECT_GE(after.presentedFrames - before.presentedFrames, std::int64_t(shown.size()));
    ASSERT_GE(times.size(), shown.size());
    // A frame made and then late (a loaded machine) is dropped rather than shown. Beside those,
    // four calls show no playing picture: the seek's still, the pause's exact still and the two
    // pictures made ahead of the one on screen when the pause came.
    const auto dropped = std::size_t(after.droppedFrames - before.droppedFrames);
    EXPECT_LE(times.size(), shown.size() + dropped + 4);
    std::size_t call = 0;
    for (const double time : shown) {
        while (call < times.size() && MediaTime::seconds(times[call]) != time)
            ++call;
        ASSERT_LT(call, times.size()) << time;
        // A played frame's time is its frame start on the 30 fps grid.
        const double frames = time * 30;
        EXPECT_NEAR(frames, std::round(frames), 1e-3) << time;
        ++call;
    }

    // A seek overtaken while its picture is being made never shows that picture.
    std::atomic<bool> slow{false};
    video.compositor = [&](const CompositorRequest& request) {
        if (slow.exchange(false))
            QThread::msleep(300);
        QImage image(request.renderSize, QImage::Format_RGBA8888);
        image.fill(MediaTime::seconds(request.time) < 2 ? Qt::blue : Qt::green);
        return image;
    };
    item->setVideoComposition(video);
    runFor(500);
    std::vector<double> stills;
    QObject::connect(&player, &Player::frameChanged,
                     [&] { stills.push_back(player.currentImageTime()); });
    slow = true;
    player.seek(0.5);
    runFor(100);
    player.seek(2.5);
    ASSERT_TRUE(waitUntil([&] { return !player.isSeeking(); }));
    runFor(500);
    EXPECT_EQ(player.currentImage().pixelColor(5, 5), QColor(Qt::green));
    ASSERT_FALSE(stills.empty());
    for (const double time : stills)
        EXPECT_GE(time, 2.0);
}

} // namespace
} // namespace morvane::av
