/*
 * Checks audio extraction and transcription end to end, with real ffmpeg on generated media and a
 * fake worker in place of the speech model. The fixture prepares model files and the path of
 * ffmpeg, and each test installs a fake worker into a temporary folder and passes the returned
 * interpreter path on. Extraction results are decoded again and compared with the source by
 * correlation or click positions. Transcription results are judged by the returned track, the
 * reported progress, the error message, and what the worker recorded about its run. Since the work
 * folder must be gone afterwards, its path is recovered from the recorded arguments.
 */
#include "subtitles/SubtitleTranscriber.h"
#include "SpokenClip.h"
#include "platform/AppPaths.h"
#include "platform/CancelledError.h"
#include "speech/GigaAMEnvironment.h"
#include "subtitles/SubtitleError.h"
#include "support/AwaitTask.h"
#include "support/EventLoop.h"
#include "support/ExportTestSupport.h"
#include "support/FakeSpeechWorker.h"
#include "support/MediaFixtures.h"
#include "support/MediaFixturesRecordings.h"
#include "support/ProcessTestSupport.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <vector>

using namespace morvane;
using test::FakeSpeechWorker;

namespace {

// The sound of a file's stream as 16 kHz mono 16-bit samples, decoded by ffmpeg from the start.
std::vector<std::int16_t> samples(const QString& file, const QString& stream) {
    QProcess ffmpeg;
    // The program name is looked up on PATH, not taken from the fixture's located tool; raw s16le
    // output has no header, so the first byte is already sound.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file,
                  QStringLiteral("-map"), stream, QStringLiteral("-ar"), QStringLiteral("16000"),
                  QStringLiteral("-ac"), QStringLiteral("1"), QStringLiteral("-f"),
                  QStringLiteral("s16le"), QStringLiteral("-")});
    ffmpeg.waitForFinished(60000);
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    // Two bytes make one sample, so an odd last byte is dropped and no output gives an empty
    // vector. The copy takes the bytes as they are, which fits a little-endian machine.
    std::vector<std::int16_t> result(static_cast<std::size_t>(bytes.size()) / 2);
    std::memcpy(result.data(), bytes.constData(), result.size() * 2);
    return result;
}

QString probe(const QString& file, const QString& entries) {
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                   entries, QStringLiteral("-of"), QStringLiteral("csv=p=0"), file});
    ffprobe.waitForFinished(30000);
    return QString::fromUtf8(ffprobe.readAllStandardOutput()).trimmed();
}

// The lag (in samples, within ±`reach`) at which `part` best matches `whole` from `offset`.
int bestLag(const std::vector<std::int16_t>& whole, std::size_t offset,
            const std::vector<std::int16_t>& part, std::size_t length, int reach) {
    // Nothing is bounds-checked here: `offset` must be at least `reach`, `whole` must hold offset
    // + length + reach samples and `part` must hold `length`. With 20000, 8000 and 40, the indices
    // read in `whole` run from 19960 to 28039.
    int best = 0;
    double bestScore = -1;
    for (int lag = -reach; lag <= reach; ++lag) {
        double dot = 0, a = 0, b = 0;
        for (std::size_t i = 0; i < length; ++i) {
            const double x = part[i];
            // The sum is made signed before the lag is added, because a negative lag would
            // otherwise be converted to a huge unsigned number.
            const double y = whole[static_cast<std::size_t>(static_cast<long>(offset + i) + lag)];
            dot += x * y;
            a += x * x;
            b += y * y;
        }
        // Dividing by the energy of both pieces keeps a louder passage from winning over a better
        // match; the small term avoids 0 / 0 on silence. Silence scores 0 at every lag, so the
        // first one tried, -reach, would be returned.
        const double score = dot / std::sqrt(a * b + 1e-9);
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

// The work folder of the worker's last run, from the audio path it was given.
QString workFolderOf(const QString& python) {
    // The recorded list is the script, --models, its folder, --audio, its file, --output, its
    // file, so index 4 is the audio. A shorter list, as when the worker was not started, gives an
    // empty string.
    const QStringList arguments = FakeSpeechWorker::recordedArguments(python);
    return arguments.size() > 4 ? QFileInfo(arguments[4]).absolutePath() : QString();
}

// Each test gets a new temporary folder for its workers and outputs, while the model files sit in
// the application support folder that the code under test searches.
class SubtitleTranscriberTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp also skips the test body, so no test goes on without a folder
        // or ffmpeg.
        ASSERT_TRUE(folder.isValid());
        ffmpeg = ToolLocator::locateMediaTools().ffmpeg.value_or(QString());
        ASSERT_FALSE(ffmpeg.isEmpty());
        // The legacy model folder is the first place the models are looked for.
        models = AppPaths::applicationSupport() + QStringLiteral("/Morvane/Models/GigaAM");
        QDir().mkpath(models);
        // The files hold a placeholder word: with the fake worker their presence is enough to
        // count as a ready model.
        for (const QString& name : GigaAMEnvironment::modelFiles)
            test::writeFile(models + u'/' + name, "model");
    }
    void TearDown() override { QDir(models).removeRecursively(); }

    // Runs the task to its end on the calling thread and rethrows its error. The 1 after the range
    // is the audio stream's index, which the returned track repeats.
    SubtitleTrack transcribe(const QString& python, double start = 1, double end = 3,
                             CancellationTokenPtr token = CancellationToken::create()) {
        return test::waitForTask(SubtitleTranscriber::transcribe(
            test::MediaFixtures::standard(), ffmpeg, python, start, end, 1,
            [this](double value) { progress.push_back(value); }, token));
    }

    // Turns a SubtitleError into its message and a success into an empty string. Other exceptions
    // pass through and fail the test, so a cancellation cannot be mistaken for a message.
    QString failure(const QString& python, double start = 1, double end = 3) {
        try {
            transcribe(python, start, end);
        } catch (const SubtitleError& error) {
            return error.message();
        }
        return {};
    }

    QTemporaryDir folder;
    QString ffmpeg;
    QString models;
    // Values add up over the calls of one test; nothing clears them in between.
    std::vector<double> progress;
};

TEST_F(SubtitleTranscriberTest, ExtractionWritesTheRangeAs16kMonoPcmFromItsStart) {
    const QString clip = test::spokenClip();
    const QString output = folder.filePath(QStringLiteral("audio.wav"));
    test::waitForTask(SubtitleTranscriber::extractAudio(ffmpeg, clip, 1.25, 3.5, 1, output,
                                                        CancellationToken::create()));

    EXPECT_EQ(probe(output, QStringLiteral("stream=codec_name,sample_rate,channels")),
              "pcm_s16le,16000,1");
    // 3.5 - 1.25 = 2.25 s; the tolerance of 0.001 s is 16 samples.
    EXPECT_NEAR(probe(output, QStringLiteral("format=duration")).toDouble(), 2.25, 0.001);

    // The first half second is the source's sound from 1.25 s, to the sample.
    const std::vector<std::int16_t> extracted = samples(output, QStringLiteral("0:a"));
    // The source is decoded from its beginning, so a sample's index is its time × 16000: 1.25 s is
    // index 20000. Stream 0:1 is the one extracted above.
    const std::vector<std::int16_t> source = samples(clip, QStringLiteral("0:1"));
    // The comparison below reads 8000 samples, half a second, without checking the length.
    ASSERT_GE(extracted.size(), 8000U);
    // The search covers ±40 samples, or 2.5 ms, and at most one sample of shift is accepted.
    EXPECT_LE(std::abs(bestLag(source, 20000, extracted, 8000, 40)), 1);
}

TEST_F(SubtitleTranscriberTest, ExtractionFromBeforeAPicturesLateStartKeepsTheSoundInPlace) {
    // A camera's picture that begins after its sound: a range from inside that lead is heard from
    // its start, at the source's times, so that no subtitle comes early. An input seek would put
    // the sound on the picture's first packet, losing what comes before and writing the rest early.
    const QString output = folder.filePath(QStringLiteral("lead.wav"));
    constexpr double start = 0.2;
    constexpr double length = 3;
    test::waitForTask(SubtitleTranscriber::extractAudio(
        ffmpeg, test::MediaFixturesRecordings::latePicture(), start, start + length, 1, output,
        CancellationToken::create()));

    EXPECT_NEAR(probe(output, QStringLiteral("format=duration")).toDouble(), length, 0.001);
    const std::vector<double> expected = test::MediaFixturesRecordings::clicksWithin(start, length);
    const std::vector<double> clicks = test::clicksOf(output);
    // A lost opening would drop clicks, so the counts are compared first; this also keeps the
    // indexing below in range.
    ASSERT_EQ(clicks.size(), expected.size());
    for (std::size_t i = 0; i < clicks.size(); ++i)
        EXPECT_NEAR(clicks[i], expected[i], 0.002) << "click " << i;
}

TEST_F(SubtitleTranscriberTest, TheWorkerGetsTheSoundAndReportsProgressOnStandardError) {
    FakeSpeechWorker worker;
    // The second line lacks the space before the equals sign and is expected to be ignored, so
    // three lines give two progress values.
    worker.progressLines = {QStringLiteral("progress = 50%"), QStringLiteral("progress= 70%"),
                            QStringLiteral("progress = 100%")};
    // Offsets are in milliseconds and word times in seconds, both counted from the start of the
    // extracted range. The second segment has no words and must still become a cue.
    worker.result = R"({"transcription": [
        {"text": "Раз два", "offsets": {"from": 100, "to": 900},
         "words": [{"start": 0.1, "end": 0.4, "text": "Раз"}, {"start": 0.5, "end": 0.9, "text": "два"}]},
        {"text": "три", "offsets": {"from": 1000, "to": 1900}}],
        "word_timing": "gigaam-token-frames-v1"})";
    const QString python = worker.install(folder.path());

    const SubtitleTrack track = transcribe(python);

    ASSERT_EQ(progress.size(), 4U);
    // 0.05 is reported ahead of the worker's own lines, which then fill the remaining 0.95: 50%
    // gives 0.05 + 0.95 × 0.5 = 0.525. 100% is held at 99%, giving 0.05 + 0.95 × 0.99 = 0.9905, so
    // that 1.0 comes last, with the finished track. The ignored 70% would have shown as 0.715.
    EXPECT_EQ(progress[0], 0.05);
    EXPECT_NEAR(progress[1], 0.525, 1e-12);
    EXPECT_NEAR(progress[2], 0.9905, 1e-12);
    EXPECT_EQ(progress[3], 1.0);
    ASSERT_EQ(track.cues.size(), 2U);
    // The range starts at 1 s and the segment 0.1 s into it, so cue times are on the source's
    // clock.
    EXPECT_EQ(track.cues[0].start, 1.1);
    EXPECT_EQ(track.cues[0].wordTimingSource, SubtitleWordTimingSource::gigaAMTokenFramesV1);
    EXPECT_EQ(track.cues[1].text, "три");
    EXPECT_EQ(track.audioStreamIndex, 1);
    EXPECT_EQ(track.language, "ru");

    const QStringList arguments = FakeSpeechWorker::recordedArguments(python);
    ASSERT_EQ(arguments.size(), 7);
    EXPECT_EQ(arguments[0], AppPaths::resources() + QStringLiteral("/gigaam-worker.py"));
    EXPECT_TRUE(QFileInfo(arguments[0]).isFile());
    EXPECT_EQ(arguments.mid(1, 2), (QStringList{QStringLiteral("--models"), models}));
    EXPECT_EQ(arguments[3], "--audio");
    EXPECT_TRUE(arguments[4].endsWith(QStringLiteral("/audio.wav")));
    EXPECT_TRUE(arguments[4].contains(SubtitleTranscriber::workFolderPrefix));
    EXPECT_EQ(arguments[5], "--output");
    EXPECT_EQ(QFileInfo(arguments[6]).fileName(), "result.json");
    // The work folder no longer exists at this point, so the audio is probed from a place outside
    // it.
    EXPECT_EQ(probe(FakeSpeechWorker::receivedAudio(python),
                    QStringLiteral("stream=codec_name,sample_rate,channels")),
              "pcm_s16le,16000,1");
    EXPECT_TRUE(QFileInfo(workFolderOf(python))
                    .fileName()
                    .startsWith(SubtitleTranscriber::workFolderPrefix));
    EXPECT_FALSE(QFileInfo::exists(workFolderOf(python)));
}

TEST_F(SubtitleTranscriberTest, FailuresCarryTheirMessages) {
    // Each worker has its own subfolder, which keeps the recorded arguments of one case out of the
    // next.
    FakeSpeechWorker failing;
    failing.progressLines = {QStringLiteral("progress = 10%")};
    failing.standardError = QStringLiteral("Модель не загрузилась\n");
    failing.exitCode = 1;
    const QString failingPython = failing.install(folder.filePath(QStringLiteral("failing")));
    const QString message = failure(failingPython);
    // The message must keep the whole of standard error, progress lines included, not just its
    // last line.
    EXPECT_TRUE(message.contains(QStringLiteral("progress = 10%"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("Модель не загрузилась")));
    EXPECT_FALSE(QFileInfo::exists(workFolderOf(failingPython)));

    FakeSpeechWorker silent; // an empty transcription
    EXPECT_EQ(failure(silent.install(folder.filePath(QStringLiteral("silent")))),
              "В этом диапазоне речь не найдена. Проверьте выбранную аудиодорожку.");

    // ffmpeg's own message when the stream cannot be read.
    FakeSpeechWorker unused;
    const QString python = unused.install(folder.filePath(QStringLiteral("unused")));
    // The fixture's helper fixes the stream at 1, so the task is called directly with stream 7.
    // The empty progress handler must be accepted as well.
    try {
        test::waitForTask(SubtitleTranscriber::transcribe(test::MediaFixtures::standard(), ffmpeg,
                                                          python, 0, 1, 7, {},
                                                          CancellationToken::create()));
        ADD_FAILURE() << "a missing stream was read";
    } catch (const SubtitleError& error) {
        EXPECT_FALSE(error.message().isEmpty());
    }
    // No recorded arguments means the failed extraction ended the job before the worker was
    // started.
    EXPECT_TRUE(FakeSpeechWorker::recordedArguments(python).isEmpty());
}

TEST_F(SubtitleTranscriberTest, NothingRunsWithoutAReadyRuntimeModelsOrRange) {
    const QString notReady =
        QStringLiteral("Сначала скачайте модель распознавания речи и подготовьте этот компьютер.");
    FakeSpeechWorker worker;
    const QString python = worker.install(folder.path());
    // An empty range, a negative start and an end that is not a number are refused alike.
    // Comparisons with NaN are false, so a plain test for end <= start would let the last one
    // through.
    EXPECT_EQ(failure(python, 2, 2), notReady);
    EXPECT_EQ(failure(python, -1, 2), notReady);
    EXPECT_EQ(failure(python, 0, std::nan("")), notReady);
    EXPECT_EQ(failure(folder.filePath(QStringLiteral("nowhere/bin/python3"))), notReady);

    QFile::remove(folder.filePath(QStringLiteral("runtime/.morvane-ready")));
    EXPECT_EQ(failure(python), notReady);
    // A marker under this second name also makes the runtime ready. The message about missing
    // speech proves it, since that one comes after the fake worker has returned its empty
    // transcription.
    test::writeFile(folder.filePath(QStringLiteral("runtime/.vondrel-ready")), {});
    EXPECT_EQ(failure(python),
              "В этом диапазоне речь не найдена. Проверьте выбранную аудиодорожку.");

    // The runtime is ready again by now, so the refusal can only come from the one missing model
    // file.
    QFile::remove(models + u'/' + GigaAMEnvironment::modelFiles[1]);
    EXPECT_EQ(failure(python), notReady);
}

TEST_F(SubtitleTranscriberTest, CancellingStopsTheWorkerAndRemovesTheWorkFolder) {
    FakeSpeechWorker worker;
    worker.sleepSeconds = 60;
    const QString python = worker.install(folder.path());
    const CancellationTokenPtr token = CancellationToken::create();
    QTimer poll;
    // Cancelling waits for the process id file, so the token meets a running worker and not the
    // extraction before it. The timer fires because waiting for the task keeps the event loop
    // turning.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QFileInfo::exists(FakeSpeechWorker::processIdFile(python)))
            token->cancel();
    });
    poll.start(20);

    EXPECT_THROW(transcribe(python, 1, 3, token), CancelledError);

    const pid_t pid = test::readFile(FakeSpeechWorker::processIdFile(python)).toInt();
    // An unreadable file converts to 0, and kill with 0 addresses the caller's own process group,
    // which would make the next check meaningless.
    ASSERT_GT(pid, 0);
    // Signal 0 delivers nothing and merely asks whether the process exists. An ended child that
    // has not been waited for still exists, so the worker must also have been reaped.
    EXPECT_NE(::kill(pid, 0), 0) << "the worker still runs";
    EXPECT_FALSE(QFileInfo::exists(workFolderOf(python)));
}

} // namespace

// The editor's progress handler holds more than std::function keeps in place, so it lives on the
// heap: it must be released once, whatever the coroutines do with their temporaries.
TEST_F(SubtitleTranscriberTest, AProgressHandlerHoldingItsOwnStateIsReleasedOnce) {
    FakeSpeechWorker worker;
    worker.progressLines = {QStringLiteral("progress = 50%")};
    worker.result = R"({"transcription": [{"text": "Раз", "offsets": {"from": 100, "to": 900}}]})";
    const QString python = worker.install(folder.path());
    const auto heard = std::make_shared<std::vector<double>>();
    const QUuid job = QUuid::createUuid();
    const SubtitleTrack track = test::waitForTask(SubtitleTranscriber::transcribe(
        test::MediaFixtures::standard(), ffmpeg, python, 1, 3, 1,
        [heard, job](double value) {
            if (!job.isNull())
                heard->push_back(value);
        },
        CancellationToken::create()));
    EXPECT_EQ(track.cues.size(), 1U);
    // The opening 0.05, the 50% line as 0.525 and the final 1.0.
    EXPECT_EQ(heard->size(), 3U);
    // With the task finished, the test's own pointer must be the last one; a handler copy still
    // alive somewhere would keep the count above 1.
    EXPECT_EQ(heard.use_count(), 1);
}
