/*
 * Checks how the level curve of an audio stream is measured, cached, cancelled and refused. The
 * Analysis fixture supplies a temporary folder, logged tools and a cache path inside it. The tool
 * log then tells whether a curve was decoded or came from a cache, and the cache listing tells
 * what a call left on disk. Expected levels come from generated tone and noise files, and the
 * fixture derives the cache file name again so that tests can inspect or replace the stored curve.
 * The last test starts a separate program twice, because a new process has no curve in memory and
 * must turn to the file.
 */
#include "AudioEngineFixtures.h"
#include "AudioTestValues.h"
#include "audio/VideoAudioMixError.h"
#include "audio/VideoAudioMixService.h"
#include "audio/VideoAudioRMSKey.h"
#include "platform/CancelledError.h"
#include "platform/JsonReader.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace morvane;
using namespace morvane::test;

namespace {

// A sine with peak 0.5 has the RMS 0.5 / √2 = 0.353553.
constexpr float toneLevel = 0.353553f;

// The order of the members matters: tools and cache are built from folder's path, so folder must
// be declared first. It is then also destroyed last, after everything that points into it.
struct Analysis {
    QTemporaryDir folder;
    LoggedTools tools{folder.path()};
    QString cache = folder.filePath(QStringLiteral("cache"));
    CancellationTokenPtr token = CancellationToken::create();

    // Blocks until the measurement of stream 0 ends and rethrows its error, which the refusal and
    // cancellation tests rely on. The token is shared by every call on one fixture, so cancelling
    // it also affects later calls.
    VideoAudioRMS rms(const QString& file, double duration,
                      std::function<void(double)> onProgress = {}) {
        return waitForTask(VideoAudioMixService::rms(file, 0, duration, tools.ffmpeg, tools.ffprobe,
                                                     cache, onProgress, token));
    }
    // Hidden files are listed too, so a leftover work file with a leading dot would be noticed. A
    // folder that was never made gives an empty list.
    QStringList cacheEntries() const {
        return QDir(cache).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // Builds the name from the same kind of key as the service: the file's identity, stream 0 and
    // the duration. The identity is taken at the time of the call, so the file must exist and be
    // unchanged since it was measured. A change to the key's fields or to its JSON form must be
    // followed here.
    QString cacheFile(const QString& file, double duration) const {
        const VideoAudioRMSKey key{2, VideoAudioMixService::identity(file), 0, duration};
        return QDir(cache).filePath(QStringLiteral("rms-") + VideoAudioMixService::hash(Json(key)) +
                                    QStringLiteral(".json"));
    }
};

TEST(VideoAudioRMSAnalysis, SineLevelsProgressAndBothCaches) {
    Analysis analysis;
    const QString stereo =
        privateCopy(toneFile(2, 1), analysis.folder.path(), QStringLiteral("stereo.wav"));
    std::vector<double> progress;
    const VideoAudioRMS curve = analysis.rms(stereo, 1.0, [&](double p) { progress.push_back(p); });
    EXPECT_EQ(curve.step, 0.02);
    EXPECT_EQ(curve.duration, 1.0);
    // 1.0 s / 0.02 s = 50 windows.
    ASSERT_EQ(curve.levels.size(), 50u);
    for (const float level : curve.levels)
        EXPECT_NEAR(level, toneLevel, 0.001);
    EXPECT_EQ(analysis.tools.runs(), QStringLiteral("ffprobe\nffmpeg\n"));
    ASSERT_FALSE(progress.empty());
    // Equal neighbours pass as sorted, so a value may be reported twice, but progress must not go
    // back.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // The callback ends at 0.7 and not at 1.0, even though the curve is complete when the call
    // returns.
    EXPECT_EQ(progress.back(), 0.7);
    EXPECT_LT(progress.back(), 1.0);
    // Only the curve stays: the decoded work file is gone.
    EXPECT_EQ(analysis.cacheEntries(),
              QStringList{QFileInfo(analysis.cacheFile(stereo, 1.0)).fileName()});

    // Served from memory: nothing runs again.
    EXPECT_EQ(analysis.rms(stereo, 1.0), curve);
    // The log accumulates over the fixture's life, so unchanged text means that neither tool was
    // started for the second call.
    EXPECT_EQ(analysis.tools.runs(), QStringLiteral("ffprobe\nffmpeg\n"));

    // A mono stream is measured as the same signal on both channels.
    const QString mono =
        privateCopy(toneFile(1, 1), analysis.folder.path(), QStringLiteral("mono.wav"));
    const VideoAudioRMS monoCurve = analysis.rms(mono, 1.0);
    ASSERT_EQ(monoCurve.levels.size(), curve.levels.size());
    for (std::size_t i = 0; i < curve.levels.size(); ++i)
        EXPECT_NEAR(monoCurve.levels[i], curve.levels[i], 1e-6);
}

TEST(VideoAudioRMSAnalysis, DurationsPastTheEndBetweenWindowsAndZero) {
    Analysis analysis;
    const QString file =
        privateCopy(toneFile(2, 1), analysis.folder.path(), QStringLiteral("tone.wav"));
    // Past the sound the windows are silent.
    const VideoAudioRMS longer = analysis.rms(file, 1.5);
    // 1.5 s / 0.02 s = 75 windows. The 1 s tone fills windows 0 to 49, which makes 49 the last one
    // with sound and 50 the first silent one.
    ASSERT_EQ(longer.levels.size(), 75u);
    EXPECT_NEAR(longer.levels[49], toneLevel, 0.001);
    for (std::size_t i = 50; i < 75; ++i)
        EXPECT_EQ(longer.levels[i], 0.0f) << i;
    // 0.47 s: the last window holds 0.01 s and is averaged over those frames alone (over a
    // full window it would read 0.25).
    const VideoAudioRMS shorter = analysis.rms(file, 0.47);
    // 0.47 / 0.02 = 23.5 is rounded up, so the half-filled window gets a level of its own.
    ASSERT_EQ(shorter.levels.size(), 24u);
    EXPECT_NEAR(shorter.levels.back(), toneLevel, 0.002);
    // Nothing to measure: an empty curve, cached like any other.
    const VideoAudioRMS empty = analysis.rms(file, 0);
    EXPECT_TRUE(empty.levels.empty());
    EXPECT_EQ(empty.duration, 0.0);
    EXPECT_TRUE(QFile::exists(analysis.cacheFile(file, 0)));
    // Taken after the empty curve was made, so the comparison below covers just the repeated call.
    const QString runs = analysis.tools.runs();
    EXPECT_EQ(analysis.rms(file, 0), empty);
    EXPECT_EQ(analysis.tools.runs(), runs);
}

TEST(VideoAudioRMSAnalysis, LongestCurveIsAcceptedAndOneWindowMoreRefusedBeforeAnyRun) {
    // 60,000 / 0.02 gives 3,000,000 windows exactly. A further 0.01 s is half a window, and
    // rounding up makes it 3,000,001.
    EXPECT_EQ(VideoAudioMixService::rmsWindowCount(60'000), 3'000'000);
    EXPECT_EQ(VideoAudioMixService::rmsWindowCount(60'000.01), 3'000'001);
    Analysis analysis;
    const QString file =
        privateCopy(toneFile(2, 1), analysis.folder.path(), QStringLiteral("tone.wav"));
    // ADD_FAILURE records a failure without throwing, so it cannot be mistaken for the expected
    // error. An exception of another type leaves the test body and fails it as well.
    try {
        analysis.rms(file, 60'000.01);
        ADD_FAILURE() << "3,000,001 windows were accepted";
    } catch (const VideoAudioMixError& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("Основная дорожка слишком длинная для анализа RMS одним "
                                 "диапазоном. Разделите видео на части."));
    }
    // Not even ffprobe has run: the length is checked from the requested duration alone, before
    // the file is looked at.
    EXPECT_EQ(analysis.tools.runs(), QString());
    // 60,000 s passes the check and goes on to decoding, which a stand-in ffmpeg refuses here
    // (a real one would write 7.7 GB).
    analysis.tools.ffmpeg = writeScript(analysis.folder.path(), QStringLiteral("refusing"),
                                        QStringLiteral("echo stopped >&2\nexit 1\n"));
    try {
        analysis.rms(file, 60'000);
        ADD_FAILURE() << "the stand-in ffmpeg succeeded";
    } catch (const VideoAudioMixError& error) {
        // The script's error output is appended to the message as it is, including the line break
        // that echo adds.
        EXPECT_EQ(error.message(), QStringLiteral("Не удалось подготовить звук: stopped\n"));
    }
    // Neither the refused nor the failed request may leave a curve or a partly written work file
    // behind.
    EXPECT_EQ(analysis.cacheEntries(), QStringList());
}

TEST(VideoAudioRMSAnalysis, InvalidCacheFilesAreAnalysedAgainAndRewritten) {
    Analysis analysis;
    const QString file =
        privateCopy(toneFile(2, 1), analysis.folder.path(), QStringLiteral("tone.wav"));
    // The service has not run yet, so the folder for the planted files has to be made here.
    QDir().mkpath(analysis.cache);
    // Gives count - 1 levels of 0.1 followed by last: levels(10, -0.1f) is nine times 0.1 and then
    // -0.1. The count must be at least 1, as last is added in any case.
    const auto levels = [](int count, float last) {
        Json list = Json::array();
        for (int i = 0; i + 1 < count; ++i)
            list.push_back(0.1);
        list.push_back(last);
        return list;
    };
    struct Case {
        const char* what;
        double duration;
        Json content;
    };
    // Each case spoils one property and uses a duration of its own. The duration is part of the
    // key, so a curve kept in memory from an earlier case cannot answer for a later one. For
    // example, 0.22 s needs 11 levels but the file holds 10, while 0.24 s has its correct 12
    // levels and a wrong step.
    const std::vector<Case> cases{
        {"a negative level", 0.2,
         Json{{"step", 0.02}, {"duration", 0.2}, {"levels", levels(10, -0.1f)}}},
        {"a wrong count", 0.22,
         Json{{"step", 0.02}, {"duration", 0.22}, {"levels", levels(10, 0.1f)}}},
        {"step 0.019", 0.24,
         Json{{"step", 0.019}, {"duration", 0.24}, {"levels", levels(12, 0.1f)}}},
        {"another duration", 0.26,
         Json{{"step", 0.02}, {"duration", 0.25}, {"levels", levels(13, 0.1f)}}},
        {"not a curve", 0.28, Json{{"levels", levels(14, 0.1f)}}},
    };
    for (const Case& c : cases) {
        const QString path = analysis.cacheFile(file, c.duration);
        writeFile(path, QByteArray::fromStdString(c.content.dump()));
        // Only ffmpeg runs are compared, as a difference to this point, because the log also holds
        // the runs of the earlier cases.
        const QString before = analysis.tools.runs();
        const VideoAudioRMS curve = analysis.rms(file, c.duration);
        // The planted curves begin with 0.1, so a first level near 0.354 proves that the tone was
        // measured.
        EXPECT_NEAR(curve.levels.front(), toneLevel, 0.001) << c.what;
        EXPECT_EQ(analysis.tools.runs().count(QStringLiteral("ffmpeg")),
                  before.count(QStringLiteral("ffmpeg")) + 1)
            << c.what;
        const QByteArray written = readFile(path);
        // Reading the file back shows that the bad content was replaced by the very curve that was
        // returned.
        EXPECT_EQ(decode<VideoAudioRMS>(parseJson(written.toStdString())), curve) << c.what;
    }
}

TEST(VideoAudioRMSAnalysis, CancelInTheWindowLoopLeavesNoFiles) {
    Analysis analysis;
    const QString file =
        privateCopy(toneFile(2, 1), analysis.folder.path(), QStringLiteral("tone.wav"));
    // The callback cancels from inside the running measurement once progress reaches 0.7. The log
    // below shows that ffmpeg had been started by then, so decoded data has to be cleaned up as
    // well as the curve withheld.
    EXPECT_THROW(analysis.rms(file, 1.0,
                              [&](double p) {
                                  if (p >= 0.7)
                                      analysis.token->cancel();
                              }),
                 CancelledError);
    EXPECT_EQ(analysis.tools.runs(), QStringLiteral("ffprobe\nffmpeg\n"));
    EXPECT_EQ(analysis.cacheEntries(), QStringList());
}

// 3 s of white noise as 32-bit float WAV at `rate`; a second channel is noise of its own.
QString noiseFile(int channels, int rate) {
    // Input arguments for one mono noise source. The seed fixes the samples, so repeated runs
    // produce the same noise.
    const auto noise = [rate](int seed) {
        return QStringList{
            QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
            QStringLiteral("anoisesrc=d=3:c=white:r=%1:a=0.5:seed=%2").arg(rate).arg(seed)};
    };
    QStringList arguments = noise(1);
    // Seeds 1 and 2 give the two channels different sound, so measuring one channel twice would
    // show in the levels. amerge joins the two mono inputs into one stereo stream.
    if (channels == 2)
        arguments << noise(2)
                  << QStringList{QStringLiteral("-filter_complex"),
                                 QStringLiteral("[0][1]amerge=inputs=2")};
    arguments << QStringLiteral("-c:a") << QStringLiteral("pcm_f32le");
    return MediaFixtures::make(QStringLiteral("white-%1ch-%2.wav").arg(channels).arg(rate),
                               arguments);
}

TEST(VideoAudioRMSAnalysis, ARenderedStreamIsMeasuredWithoutDecodingAgainAsDecodingMeasuresIt) {
    struct Case {
        const char* name;
        int channels;
        int rate;
        bool rendered;
        // Whether the curve comes from the rendering, without ffmpeg.
        bool fromRendering;
    };
    // A rendering is used for the 48 kHz sources, mono and stereo. With the 44.1 kHz source a
    // rendering exists and ffmpeg still has to run once, as it does when there is no rendering at
    // all.
    for (const Case& c :
         {Case{"mono", 1, 48'000, true, true}, Case{"stereo", 2, 48'000, true, true},
          Case{"44.1 kHz", 1, 44'100, true, false},
          Case{"no rendering", 1, 48'000, false, false}}) {
        // A new fixture for each case keeps renderings and curves of one case out of the next
        // one's cache folder.
        Analysis analysis;
        const QString file = privateCopy(noiseFile(c.channels, c.rate), analysis.folder.path(),
                                         QStringLiteral("source.wav"));
        if (c.rendered) {
            // The whole stream's raw rendering, as the primary soundtrack's making writes it.
            VideoAudioClip whole = makeClip(clipA, 0, 3);
            whole.sourcePath = file;
            whole.sourceDuration = 3;
            waitForTask(VideoAudioMixService::prepare({.clips = {whole},
                                                       .originalPath = file,
                                                       .sourceDuration = 3,
                                                       .ffmpeg = analysis.tools.ffmpeg,
                                                       .ffprobe = analysis.tools.ffprobe,
                                                       .cacheDirectory = analysis.cache},
                                                      {}, analysis.token));
        }
        const auto ffmpegRuns = [&] {
            return analysis.tools.runs().count(QStringLiteral("ffmpeg"));
        };
        // Counted after the preparation above, which may run ffmpeg itself. The difference then
        // belongs to rmsFromRendering alone.
        const int before = ffmpegRuns();
        const VideoAudioRMS curve = waitForTask(VideoAudioMixService::rmsFromRendering(
            file, 0, 3, analysis.tools.ffmpeg, analysis.tools.ffprobe, analysis.cache,
            analysis.token));
        EXPECT_EQ(ffmpegRuns(), before + (c.fromRendering ? 0 : 1)) << c.name;

        // What rms() decodes from a copy of the file, which no cache knows.
        const QString copy = privateCopy(file, analysis.folder.path(), QStringLiteral("copy.wav"));
        // The copy has its own path and therefore its own identity, so this call cannot be
        // answered with the curve just made for the original.
        const VideoAudioRMS decoded = analysis.rms(copy, 3);
        ASSERT_EQ(curve.levels.size(), 150u) << c.name;
        ASSERT_EQ(decoded.levels.size(), 150u) << c.name;
        EXPECT_EQ(curve.step, decoded.step);
        EXPECT_EQ(curve.duration, decoded.duration);
        // Equal in every window (the ranges measured on several workers included) but the one
        // holding the sound's last millisecond, which is close.
        for (std::size_t i = 0; i + 1 < 150; ++i)
            EXPECT_EQ(curve.levels[i], decoded.levels[i]) << c.name << " window " << i;
        EXPECT_NEAR(curve.levels.back(), decoded.levels.back(), 0.01 * decoded.levels.back())
            << c.name;

        // Kept under rms()'s key, in memory and as its file.
        const QString runs = analysis.tools.runs();
        // rms() must find the curve that rmsFromRendering stored, so both have to build the same
        // key for the same file, stream and duration.
        EXPECT_EQ(analysis.rms(file, 3), curve) << c.name;
        EXPECT_EQ(analysis.tools.runs(), runs) << c.name;
        EXPECT_TRUE(QFile::exists(analysis.cacheFile(file, 3))) << c.name;
    }
}

// Runs the program that lies beside the test executable and returns what it printed. A timeout or
// a nonzero exit code is recorded without stopping the test, so the caller still goes on to parse
// whatever output there is.
QByteArray audiotool(const QStringList& arguments) {
    QProcess process;
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/audiotool"), arguments);
    EXPECT_TRUE(process.waitForFinished(60'000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

TEST(VideoAudioRMSAnalysis, AudiotoolPrintsTheCurveAndAFreshProcessReadsTheCacheFile) {
    Analysis analysis;
    const QString file =
        privateCopy(toneFile(2, 1), analysis.folder.path(), QStringLiteral("tone.wav"));
    // The order is command, file, stream index, duration in seconds and cache folder. Passing the
    // fixture's folder lets cacheFile() find what the program stored.
    const QStringList arguments{QStringLiteral("rms"), file, QStringLiteral("0"),
                                QStringLiteral("0.1"), analysis.cache};
    const VideoAudioRMS printed =
        decode<VideoAudioRMS>(parseJson(audiotool(arguments).toStdString()));
    ASSERT_EQ(printed.levels.size(), 5u);
    for (const float level : printed.levels)
        EXPECT_NEAR(level, toneLevel, 0.001);
    // The next process takes the stored curve as it is, without measuring.
    const QString stored = analysis.cacheFile(file, 0.1);
    ASSERT_TRUE(QFile::exists(stored));
    // The planted curve is well formed, with 0.1 / 0.02 = 5 levels, so it passes the checks that
    // reject a bad cache file. Its levels differ from the tone's, so getting them back proves that
    // nothing was measured.
    writeFile(stored, R"({"step":0.02,"duration":0.1,"levels":[0.25,0.25,0.25,0.25,0.125]})");
    const VideoAudioRMS again =
        decode<VideoAudioRMS>(parseJson(audiotool(arguments).toStdString()));
    // 0.25 and 0.125 are exact in binary, so they survive the JSON round trip and can be compared
    // without a tolerance.
    EXPECT_EQ(again.levels, (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f, 0.125f}));
}

} // namespace
