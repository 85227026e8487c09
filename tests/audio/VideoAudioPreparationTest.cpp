/*
 * Checks how added audio clips become prepared files in a cache: decoded or sliced "raw-" files,
 * ducked "duck-" files and measured "rms-" curves. The Preparation fixture gives a test a private
 * folder, cache, token and logged tools, so a test can tell from the log whether ffmpeg ran and
 * from the folder what was left behind. Source files are copied or generated first, prepare() is
 * run to its end, and then paths, keys, samples and progress are compared. Many comparisons are
 * exact, since a cached, linked or sliced file has to hold the same samples as a decoded one.
 */
#include "AudioEngineFixtures.h"
#include "AudioTestValues.h"
#include "audio/VideoAudioMixError.h"
#include "audio/VideoAudioMixService.h"
#include "platform/CancelledError.h"
#include "platform/PcmFile.h"
#include "support/AwaitTask.h"
#include "support/ProcessTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

using namespace morvane;
using namespace morvane::test;

namespace {

// Above the cache budget of 8 GiB by itself. The LL suffix makes the product 64-bit; in a 32-bit
// int it would overflow.
constexpr std::int64_t nineGiB = 9LL * 1024 * 1024 * 1024;

// Positions and counts are in frames, the result is interleaved samples: 48,000 stereo frames give
// 96,000 floats. A negative `count` reads from `from` to the end.
std::vector<float> readFrames(const QString& path, std::int64_t from = 0, std::int64_t count = -1) {
    PcmFile file = PcmFile::open(path);
    if (count < 0)
        count = file.frameCount() - from;
    file.seek(from);
    std::vector<float> samples(std::size_t(count * file.channels()));
    // read() may deliver fewer frames than asked for; cutting the vector to what arrived keeps
    // padding zeros out of the comparisons.
    samples.resize(std::size_t(file.read(samples.data(), count) * file.channels()));
    return samples;
}

// A clip playing the whole of a 1 s file from timeline time `start`.
VideoAudioClip wholeFileClip(const QUuid& id, const QString& path, double start = 0,
                             double sourceDuration = 1) {
    VideoAudioClip clip = makeClip(id, start, start + sourceDuration);
    clip.sourcePath = path;
    clip.sourceDuration = sourceDuration;
    return clip;
}

// Members are built in the order of declaration: `tools` and `cache` take their paths from
// `folder`, so it has to stay first. The token serves every prepare() made through this fixture,
// so after a cancellation a test must replace it.
struct Preparation {
    QTemporaryDir folder;
    LoggedTools tools{folder.path()};
    QString cache = folder.filePath(QStringLiteral("cache"));
    CancellationTokenPtr token = CancellationToken::create();
    std::vector<double> progress;

    VideoAudioPreparationRequest request(std::vector<VideoAudioClip> clips,
                                         double sourceDuration = 3) const {
        // video.wav is only named here, not created. A test that needs the video's own sound has
        // to put a file there and set originalAudioStreamIndex.
        return {.clips = std::move(clips),
                .originalPath = folder.filePath(QStringLiteral("video.wav")),
                .sourceDuration = sourceDuration,
                .ffmpeg = tools.ffmpeg,
                .ffprobe = tools.ffprobe,
                .cacheDirectory = cache};
    }
    std::vector<VideoAudioPreparedClip> prepare(VideoAudioPreparationRequest request) {
        // Progress holds the reports of the latest run only, while the log of the tools keeps
        // growing over all runs.
        progress.clear();
        return waitForTask(VideoAudioMixService::prepare(
            std::move(request), [this](double p) { progress.push_back(p); }, token));
    }
    std::vector<VideoAudioPreparedClip> prepare(std::vector<VideoAudioClip> clips,
                                                double sourceDuration = 3) {
        return prepare(request(std::move(clips), sourceDuration));
    }
    QString copy(const QString& source, const char* name) const {
        return privateCopy(source, folder.path(), QString::fromUtf8(name));
    }
    // The cache's files, hidden ones included, sorted.
    QStringList entries() const {
        return QDir(cache).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // The prefix is escaped, so a search for "." finds hidden work files and not every name.
    QStringList entriesStartingWith(const QString& prefix) const {
        return entries().filter(
            QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(prefix)));
    }
};

// Turns the outcome into one string, so that a table can list messages and "passes" side by side.
// An exception that is not a DescribedError goes on to the caller.
std::string failure(const std::function<void()>& action) {
    try {
        action();
        return "passes";
    } catch (const DescribedError& error) {
        return error.errorDescription().toStdString();
    }
}

TEST(VideoAudioPreparation, ProgressSharesAndASecondRunThatFindsEverything) {
    Preparation preparation;
    const QString first = preparation.copy(toneFile(2, 1), "first.wav");
    const QString second = preparation.copy(toneFile(2, 1), "second.wav");
    const std::vector<VideoAudioClip> clips{wholeFileClip(clipA, first),
                                            wholeFileClip(clipB, second, 1)};
    const auto prepared = preparation.prepare(clips);
    ASSERT_EQ(prepared.size(), 2u);
    // One probe and one decoding per file, and the second clip starts only after the first is
    // done.
    EXPECT_EQ(preparation.tools.runs(), QStringLiteral("ffprobe\nffmpeg\nffprobe\nffmpeg\n"));

    // While the first stream decodes at most 0.25 + 0.375 × 0.55; then 0.625, then 1.0 twice.
    const std::vector<double>& progress = preparation.progress;
    // Each of the two clips has a share of 0.75 / 2 = 0.375 after the opening 0.25. The sum 0.625
    // is exact in binary, so searching for it by equality works.
    const auto firstDone = std::find(progress.begin(), progress.end(), 0.625);
    ASSERT_NE(firstDone, progress.end());
    for (auto p = progress.begin(); p != firstDone; ++p)
        EXPECT_TRUE(*p >= 0.25 && *p <= 0.45625) << *p;
    for (auto p = firstDone + 1; p < progress.end() - 2; ++p)
        EXPECT_TRUE(*p >= 0.625 && *p <= 0.625 + 0.375 * 0.55) << *p;
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress[progress.size() - 2], 1.0);
    EXPECT_EQ(progress.back(), 1.0);

    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(prepared[i].clip, clips[i]);
        EXPECT_EQ(prepared[i].cacheKey, VideoAudioMixService::rawKey(clips[i]));
        EXPECT_EQ(QFileInfo(prepared[i].path).fileName(),
                  QStringLiteral("raw-") + prepared[i].cacheKey + QStringLiteral(".caf"));
    }
    // Hidden files are counted too, so this also shows that no work file was left over.
    EXPECT_EQ(preparation.entries().size(), 2);

    // Unchanged clips: nothing starts, nothing is written, each clip reports only b + s.
    const QDateTime written = QFileInfo(prepared[0].path).lastModified();
    EXPECT_EQ(preparation.prepare(clips), prepared);
    EXPECT_EQ(preparation.tools.runs(), QStringLiteral("ffprobe\nffmpeg\nffprobe\nffmpeg\n"));
    // Without decoding there are no reports in between: 0.25 + 0.375, then 0.625 + 0.375, then the
    // final 1.0.
    EXPECT_EQ(preparation.progress, (std::vector<double>{0.625, 1.0, 1.0}));
    EXPECT_EQ(QFileInfo(prepared[0].path).lastModified(), written);
    EXPECT_EQ(preparation.entries().size(), 2);
}

TEST(VideoAudioPreparation, RawFilesHoldTheWindowAtTheClipsFrameCount) {
    Preparation preparation;
    // 48 kHz source, offset 0.5 s, one second: the source's own samples from 0.5 s.
    const QString tone = preparation.copy(toneFile(2, 2), "tone.wav");
    // The clip says the file lasts 2 s but plays only 0.5 s to 1.5 s of it, so it cannot use the
    // whole stream as it is.
    VideoAudioClip window = wholeFileClip(clipA, tone, 0, 2);
    window.sourceOffset = 0.5;
    window.end = 1;
    const auto prepared = preparation.prepare({window});
    // At 48 kHz the offset of 0.5 s is frame 24,000, and one second is 48,000 frames.
    const std::vector<float> expected = readFrames(tone, 24'000, 48'000);
    const std::vector<float> actual = readFrames(prepared.at(0).path);
    ASSERT_EQ(actual.size(), expected.size());
    float largest = 0;
    for (std::size_t i = 0; i < actual.size(); ++i)
        largest = std::max(largest, std::fabs(actual[i] - expected[i]));
    EXPECT_LT(largest, 1e-6);
    // Cut from the whole stream, which was decoded first: two raw files, one ffmpeg run.
    EXPECT_EQ(preparation.entriesStartingWith(QStringLiteral("raw-")).size(), 2);
    EXPECT_EQ(preparation.tools.runs().count(QStringLiteral("ffmpeg")), 1);

    // The whole stream itself is decoded directly; the same clip 1 ms shorter is sliced from it
    // without another decoding.
    const QString mono = preparation.copy(
        MediaFixtures::make(QStringLiteral("tone-44100-mono.wav"),
                            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                             QStringLiteral("sine=frequency=500:sample_rate=44100:duration=1")}),
        "mono.wav");
    const VideoAudioClip whole = wholeFileClip(clipB, mono);
    const auto wholePrepared = preparation.prepare({whole});
    EXPECT_EQ(preparation.tools.runs().count(QStringLiteral("ffmpeg")), 2);
    // One millisecond is 48 frames at 48 kHz, enough to need a file of its own, but the samples
    // can come from the whole stream already in the cache.
    VideoAudioClip shorter = whole;
    shorter.end = 0.999;
    const auto shorterPrepared = preparation.prepare({shorter});
    EXPECT_EQ(preparation.tools.runs().count(QStringLiteral("ffmpeg")), 2);
    for (const auto& [clip, path] :
         {std::pair{whole, wholePrepared.at(0).path}, {shorter, shorterPrepared.at(0).path}}) {
        PcmFile file = PcmFile::open(path);
        EXPECT_EQ(file.sampleRate(), 48'000);
        EXPECT_EQ(file.channels(), 2);
        EXPECT_EQ(file.frameCount(), clip.audioFrameCount());
        const std::vector<float> samples = readFrames(path);
        // Samples are interleaved, so 2f and 2f + 1 are the two channels of frame f; a mono source
        // must give both the same value.
        for (std::size_t f = 0; f < samples.size() / 2; ++f)
            ASSERT_EQ(samples[2 * f], samples[2 * f + 1]) << f;
    }
    // Compared without tolerance: a slice is a copy of the first frames, not a second resampling.
    EXPECT_EQ(readFrames(shorterPrepared.at(0).path),
              readFrames(wholePrepared.at(0).path, 0, shorter.audioFrameCount()));
}

// `frames` frames of seeded noise as 32-bit float CAF.
void writeNoise(const QString& path, int sampleRate, int channels, std::int64_t frames) {
    PcmFile file = PcmFile::createFloatCaf(path, sampleRate, channels);
    std::vector<float> samples(std::size_t(frames * channels));
    // A fixed seed makes each call write the same noise, so runs can be repeated.
    std::uint32_t state = 104;
    for (float& sample : samples) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the overflow here is intended
        // behaviour of the language and not undefined.
        state = state * 1'664'525u + 1'013'904'223u;
        // The upper 24 bits fit a float exactly, and dividing by 2^24 and subtracting 0.5 gives
        // values from -0.5 up to just below 0.5. No rounding enters, which suits the exact
        // comparisons.
        sample = float(state >> 8) / float(1 << 24) - 0.5f;
    }
    file.write(samples.data(), frames);
    file.close();
}

TEST(VideoAudioPreparation, AStreamRenderedInTheCacheIsLinkedWithTheSamplesFfmpegWrites) {
    Preparation preparation;
    QDir().mkpath(preparation.cache);
    const auto ffmpegRuns = [&] {
        return preparation.tools.runs().count(QStringLiteral("ffmpeg"));
    };

    // A raw rendering in the cache (as the primary soundtrack's mix is): no run, the same
    // samples as the same file decoded from outside the cache.
    const QString rendered = QDir(preparation.cache).filePath(QStringLiteral("raw-main-mix-a.caf"));
    writeNoise(rendered, 48'000, 2, 48'000);
    const auto linked = preparation.prepare({wholeFileClip(clipA, rendered)});
    // An empty log means that not even ffprobe was started for the linked file.
    EXPECT_EQ(preparation.tools.runs(), QString());
    const QString outside = preparation.copy(rendered, "outside.caf");
    const auto decoded = preparation.prepare({wholeFileClip(clipA, outside)});
    EXPECT_EQ(ffmpegRuns(), 1);
    EXPECT_EQ(readFrames(linked.at(0).path), readFrames(rendered));
    EXPECT_EQ(readFrames(decoded.at(0).path), readFrames(rendered));

    // Files of the cache that are not what decoding writes go through ffmpeg.
    struct Case {
        const char* name;
        int rate;
        int channels;
        std::int64_t frames;
    };
    // Each case differs in one respect from a 48 kHz stereo stream of one second: the rate, the
    // channels, or the length (24,000 frames are 0.5 s). The names all begin with "raw-", so the
    // name alone must not be enough for linking.
    for (const Case& other :
         {Case{"raw-44100.caf", 44'100, 2, 44'100}, Case{"raw-mono.caf", 48'000, 1, 48'000},
          Case{"raw-short.caf", 48'000, 2, 24'000}}) {
        const QString path = QDir(preparation.cache).filePath(QString::fromUtf8(other.name));
        writeNoise(path, other.rate, other.channels, other.frames);
        // The log is cumulative, so each case is judged by the increase of one and not by a total.
        const int before = ffmpegRuns();
        const auto prepared = preparation.prepare({wholeFileClip(clipB, path)});
        EXPECT_EQ(ffmpegRuns(), before + 1) << other.name;
        PcmFile file = PcmFile::open(prepared.at(0).path);
        EXPECT_EQ(file.channels(), 2) << other.name;
        // Holds for the short file too: 24,000 source frames still have to yield the 48,000 that
        // the clip's length asks for.
        EXPECT_EQ(file.frameCount(), 48'000) << other.name;
    }
}

TEST(VideoAudioPreparation, AMonoStreamIsDecodedAndMeasuredAsWhenDoubledBeforeResampling) {
    Preparation preparation;
    const QString mono = preparation.copy(
        MediaFixtures::make(QStringLiteral("noise-44100-mono.wav"),
                            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                             QStringLiteral("anoisesrc=d=1:c=pink:r=44100:a=0.5:seed=104"),
                             QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")}),
        "mono.wav");
    // The stream doubled onto two channels first, then resampled: what both decodings did.
    const auto doubledFirst = [&](const QString& name, const QString& filter, int rate) {
        // Runs ffmpeg with the given filter chain to build a reference apart from the service. The
        // chains use apad, which adds silence without end, so they also need atrim to stop at one
        // second.
        return MediaFixtures::make(
            name, {QStringLiteral("-i"), mono, QStringLiteral("-map"), QStringLiteral("0:0"),
                   QStringLiteral("-t"), QStringLiteral("1"), QStringLiteral("-af"), filter,
                   QStringLiteral("-ar"), QString::number(rate), QStringLiteral("-ac"),
                   QStringLiteral("2"), QStringLiteral("-c:a"), QStringLiteral("pcm_f32le")});
    };
    const QString raw = doubledFirst(
        QStringLiteral("noise-44100-mono-doubled-48000.caf"),
        QStringLiteral("atrim=start=0,pan=stereo|c0=c0|c1=c0,aresample=48000:first_pts=0,apad,"
                       "atrim=end_sample=48000"),
        48'000);
    const QString analysed = doubledFirst(
        QStringLiteral("noise-44100-mono-doubled-16000.caf"),
        QStringLiteral("pan=stereo|c0=c0|c1=c0,aresample=16000:first_pts=0,apad,atrim=duration=1"),
        16'000);

    const auto prepared = preparation.prepare({wholeFileClip(clipA, mono)});
    // Exact equality: however the service orders doubling and resampling, the samples must be
    // those of doubling first.
    EXPECT_EQ(readFrames(prepared.at(0).path), readFrames(raw));

    const VideoAudioRMS curve = waitForTask(
        VideoAudioMixService::rms(mono, 0, 1, preparation.tools.ffmpeg, preparation.tools.ffprobe,
                                  preparation.cache, {}, preparation.token));
    const std::vector<float> samples = readFrames(analysed);
    // One second at 16 kHz in stereo is 32,000 samples. Fifty levels split it into windows of 320
    // frames, or 20 ms.
    ASSERT_EQ(samples.size(), 2u * 16'000);
    ASSERT_EQ(curve.levels.size(), 50u);
    for (std::size_t w = 0; w < 50; ++w) {
        double sum = 0;
        // Window w covers 640 interleaved samples; window 1 runs from 640 to 1,279. Both channels
        // go into one sum.
        for (std::size_t i = 2 * 320 * w; i < 2 * 320 * (w + 1); ++i)
            sum += double(samples[i]) * double(samples[i]);
        // The sum is kept in double and narrowed to float only at the end. As levels are compared
        // exactly, summing in another precision could break the match.
        EXPECT_EQ(curve.levels[w], float(std::sqrt(sum / 640))) << w;
    }
}

TEST(VideoAudioPreparation, KeysFollowWhatTheFilesAreMadeFrom) {
    Preparation preparation;
    const QString music = preparation.copy(toneFile(2, 1), "music.wav");
    // The name matters: request() points originalPath at video.wav, and with stream index 0 this
    // file is what the ducked clip listens to.
    const QString video = preparation.copy(toneFile(2, 3), "video.wav");
    VideoAudioPreparationRequest request = preparation.request({});
    request.originalAudioStreamIndex = 0;
    // Captures the request by reference, so later changes to originalAudioStreamIndex apply to the
    // next call. It also replaces the clips, leaving one clip per run.
    const auto prepareOne = [&](const VideoAudioClip& clip) {
        request.clips = {clip};
        return preparation.prepare(request).at(0);
    };

    VideoAudioClip ducked = wholeFileClip(clipA, music);
    ducked.ducking.enabled = true;
    const VideoAudioPreparedClip first = prepareOne(ducked);
    EXPECT_TRUE(QFileInfo(first.path).fileName().startsWith(QStringLiteral("duck-")));
    EXPECT_NE(first.cacheKey, VideoAudioMixService::rawKey(ducked));
    // Taken after the first run, so that the next one can be shown to add no file, hidden ones
    // included.
    const QStringList made = preparation.entries();
    EXPECT_EQ(preparation.entriesStartingWith(QStringLiteral("rms-")).size(), 1);

    // Gain, name and track change nothing that is prepared.
    VideoAudioClip renamed = ducked;
    renamed.gain = 0.5;
    renamed.name = QStringLiteral("Другое имя");
    renamed.trackID = trackT;
    const VideoAudioPreparedClip same = prepareOne(renamed);
    EXPECT_EQ(same.path, first.path);
    EXPECT_EQ(same.cacheKey, first.cacheKey);
    EXPECT_EQ(preparation.entries(), made);

    // A move on the timeline or other ducking settings: the raw file stays, a new duck file.
    VideoAudioClip moved = ducked;
    moved.start = 1;
    moved.end = 2;
    VideoAudioClip deeper = ducked;
    deeper.ducking.attenuationDB = -20;
    for (const VideoAudioClip& changed : {moved, deeper}) {
        const VideoAudioPreparedClip again = prepareOne(changed);
        EXPECT_NE(again.cacheKey, first.cacheKey);
        EXPECT_TRUE(QFileInfo(again.path).fileName().startsWith(QStringLiteral("duck-")));
    }
    // Only the ducking depends on the position and the settings. The duck files are those of
    // `ducked`, `moved` and `deeper`, three in all, cut from one raw file.
    EXPECT_EQ(preparation.entriesStartingWith(QStringLiteral("raw-")).size(), 1);
    EXPECT_EQ(preparation.entriesStartingWith(QStringLiteral("duck-")).size(), 3);

    // Two clips cutting the same window share the raw file and its key.
    const VideoAudioClip plainA = wholeFileClip(clipA, music);
    // Starts at 2 s and ends at 3 s, the very end of the timeline. Neither the clip's id nor its
    // position enters the raw key.
    const VideoAudioClip plainB = wholeFileClip(clipB, music, 2);
    request.clips = {plainA, plainB};
    const auto shared = preparation.prepare(request);
    EXPECT_EQ(shared.at(0).path, shared.at(1).path);
    EXPECT_EQ(shared.at(0).cacheKey, shared.at(1).cacheKey);

    // Ducking without any side chain to hear: the raw file alone.
    const QString rawKey = VideoAudioMixService::rawKey(plainA);
    VideoAudioClip unheard = plainA;
    unheard.ducking.enabled = true;
    // clipB is named as the source, but the request holds clipA alone, so there is nothing to
    // listen to.
    unheard.ducking.source = VideoAudioDuckingSource::audioClip(clipB);
    EXPECT_EQ(prepareOne(unheard).cacheKey, rawKey);
    VideoAudioClip withoutOwnSound = plainA;
    withoutOwnSound.ducking.enabled = true;
    // Now the video's own sound is taken away, which leaves ducking switched on but without a
    // source.
    request.originalAudioStreamIndex = std::nullopt;
    EXPECT_EQ(prepareOne(withoutOwnSound).cacheKey, rawKey);

    // The primary soundtrack never listens to the video's own sound, not even through spans.
    request.originalAudioStreamIndex = 0;
    // The own stream is set again above, so the raw key expected here comes from the primary id
    // and not from a missing side chain. It equals the key of plainA because both play the same
    // window of the same file.
    VideoAudioClip primary = wholeFileClip(VideoAudioClip::primaryMixID(), music);
    VideoAudioDuckingSpan span;
    span.start = 0;
    span.end = 1;
    span.configuration.enabled = true;
    primary.ducking = withTimeline({span});
    EXPECT_EQ(prepareOne(primary).cacheKey, rawKey);
    primary.ducking = VideoAudioDucking();
    primary.ducking.enabled = true;
    EXPECT_EQ(prepareOne(primary).cacheKey, rawKey);
    // Still the three files from before: none of the four cases since then wrote a ducked one.
    EXPECT_EQ(preparation.entriesStartingWith(QStringLiteral("duck-")).size(), 3);
}

TEST(VideoAudioPreparation, RangeAndSizeChecksComeBeforeAnyWork) {
    Preparation preparation;
    const QString invalid = QStringLiteral("Недопустимый диапазон добавленного звука.");
    const QString tooLarge = QStringLiteral(
        "Для подготовки звука требуется больше 8 ГБ PCM. Разделите длинные добавленные "
        "дорожки на части.");
    const QString missing = QStringLiteral("Аудиофайл недоступен: %1. Укажите исходник заново.");
    // Ends 1.1 ms after a timeline of 10 s. Being disabled does not exempt a clip from the range
    // check, whose tolerance is 1 ms with the limit itself allowed.
    VideoAudioClip disabled = makeClip(clipA, 9, 10.0011);
    disabled.enabled = false;
    VideoAudioClip justInside = disabled;
    justInside.end = 10 + 0.001;
    // An enabled clip of `length` seconds from a file that does not exist: passing the estimate,
    // it fails on the file; ducked with the video's own sound, on the video.
    const auto longClip = [](double length, bool ducked) {
        VideoAudioClip clip = makeClip(clipA, 0, length);
        clip.sourcePath = QStringLiteral("/nonexistent/long.wav");
        clip.sourceDuration = length;
        clip.ducking.enabled = ducked;
        return clip;
    };
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        std::vector<VideoAudioClip> clips;
        double sourceDuration;
        std::optional<std::int64_t> stream;
        QString expected;
    };
    // The estimate is 48,000 frames a second at 8 bytes a frame. 22,369.621333 s come to 2^30
    // frames once rounded, which is exactly 8 GiB; 22,369.6214 s are about three frames more. With
    // the video's own stream a ducked clip counts twice, so its limit is half, 11,184.810666 s.
    // Timelines of 30,000 s keep the range check from failing first. NaN has a case of its own
    // because ordered comparisons with it are false, so a test for "zero or less" would not catch
    // it.
    const std::vector<Case> cases{
        {"disabled clip ending 1.1 ms late", {disabled}, 10, {}, invalid},
        {"disabled clip ending 1 ms late", {justInside}, 10, {}, QStringLiteral("passes")},
        {"zero timeline", {}, 0, {}, invalid},
        {"negative timeline", {}, -1, {}, invalid},
        {"infinite timeline", {}, inf, {}, invalid},
        {"timeline not a number", {}, std::nan(""), {}, invalid},
        {"8 GiB exactly", {longClip(22'369.621333, false)}, 30'000, {}, missing.arg("long.wav")},
        {"over 8 GiB", {longClip(22'369.6214, false)}, 30'000, {}, tooLarge},
        {"ducked, not counted twice without the own stream",
         {longClip(22'369.621333, true)},
         30'000,
         {},
         missing.arg("long.wav")},
        {"ducked, half of 8 GiB",
         {longClip(11'184.810666, true)},
         30'000,
         0,
         missing.arg("video.wav")},
        {"ducked, over half", {longClip(11'184.8107, true)}, 30'000, 0, tooLarge},
    };
    for (const Case& c : cases) {
        VideoAudioPreparationRequest request = preparation.request(c.clips, c.sourceDuration);
        request.originalAudioStreamIndex = c.stream;
        // The inner check runs only when prepare() returns, as for the clip 1 ms late: it is
        // accepted, but being disabled it gives no prepared clip.
        EXPECT_EQ(failure([&] { EXPECT_TRUE(preparation.prepare(request).empty()); }),
                  c.expected.toStdString())
            << c.name;
    }
    // The log covers all cases of the table, so even those that fail on a missing file never
    // started a tool.
    EXPECT_EQ(preparation.tools.runs(), QString());
    EXPECT_TRUE(preparation.progress.empty());
}

TEST(VideoAudioPreparation, CancellationCleansUpAndAnOverfullCacheFailsAtTheEnd) {
    Preparation preparation;
    const QString first = preparation.copy(toneFile(2, 1), "first.wav");
    const QString second = preparation.copy(toneFile(2, 1), "second.wav");
    QDir().mkpath(preparation.cache);
    // An old, unretained 9 GiB cache file (sparse): any finished preparation would prune it.
    const QString old = QDir(preparation.cache).filePath(QStringLiteral("raw-old.caf"));
    {
        QFile file(old);
        // Resizing sets the length without writing 9 GiB of data; the size is what counts against
        // the budget.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(nineGiB));
    }
    // ffmpeg that lingers after writing the second file, so that its work file exists when
    // the run is cancelled.
    const QString slow =
        writeScript(preparation.folder.path(), QStringLiteral("slow-ffmpeg"),
                    QStringLiteral("'%1' \"$@\"\ncase \"$*\" in *second.wav*) sleep 30;; esac\n")
                        .arg(preparation.tools.ffmpeg));
    VideoAudioPreparationRequest request =
        preparation.request({wholeFileClip(clipA, first), wholeFileClip(clipB, second, 1)});
    // Only runs on second.wav sleep, so the first clip finishes normally and the cancellation
    // falls into the second.
    request.ffmpeg = slow;
    int published = 0;
    bool sawWorkFile = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // The first clip has been reported as done at this point, so a hidden ".raw-" file can
        // only belong to the second. Cancelling earlier would not test the cleaning up of a work
        // file.
        if (published == 1 && !preparation.entriesStartingWith(QStringLiteral(".raw-")).isEmpty()) {
            sawWorkFile = true;
            preparation.token->cancel();
        }
    });
    watch.start(20);
    // Called directly and not through the fixture, because this run needs a callback of its own
    // that notes the 0.625 ending the first clip.
    EXPECT_THROW(waitForTask(VideoAudioMixService::prepare(
                     request,
                     [&](double p) {
                         if (p == 0.625)
                             ++published;
                     },
                     preparation.token)),
                 CancelledError);
    // `published` stays at 1, so a timer still running would find the work file of the next run
    // and cancel the new token as well.
    watch.stop();
    EXPECT_TRUE(sawWorkFile);
    // The first clip's file stays, the work file is gone and the old file was not pruned.
    const QStringList afterCancel = preparation.entries();
    ASSERT_EQ(afterCancel.size(), 2) << afterCancel.join(u' ').toStdString();
    EXPECT_TRUE(afterCancel.contains(QStringLiteral("raw-old.caf")));
    EXPECT_TRUE(afterCancel.contains(QStringLiteral("raw-") +
                                     VideoAudioMixService::rawKey(request.clips[0]) +
                                     QStringLiteral(".caf")));

    // A retained file alone over the budget: every clip is prepared, then the pruning fails.
    preparation.token = CancellationToken::create();
    request.ffmpeg = preparation.tools.ffmpeg;
    // Retaining protects the old file from pruning, so 9 GiB can no longer be brought below 8 GiB
    // by deleting other files.
    request.retaining = {old};
    EXPECT_EQ(failure([&] { preparation.prepare(request); }),
              "Активный кеш звука превышает 8 ГБ. Уменьшите длительность добавленных дорожек.");
    // The old file and one for each clip: the error comes after the work, and what was prepared
    // stays in the cache.
    EXPECT_EQ(preparation.entriesStartingWith(QStringLiteral("raw-")).size(), 3);
    EXPECT_EQ(preparation.entriesStartingWith(QStringLiteral(".")).size(), 0);
    // The last clip's b + s, but not the final report.
    EXPECT_EQ(std::count(preparation.progress.begin(), preparation.progress.end(), 1.0), 1);
}

} // namespace
