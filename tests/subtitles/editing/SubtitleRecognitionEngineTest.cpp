/*
 * Runs the live recognition engine on short generated clips with a fake speech worker in place of
 * the model, and judges it by what the worker received and by the track or error that came back.
 * The fixture writes dummy model files and installs the worker before each test. request() then
 * aims a recognition at that worker, and the audio or arguments it recorded are read back through
 * the same python path. A separate test at the end uses a real runtime and model folder when the
 * environment names them, and is skipped otherwise.
 */
#include "subtitles/editing/SubtitleRecognitionEngine.h"
#include "core/MorvaneError.h"
#include "platform/AppPaths.h"
#include "speech/GigaAMEnvironment.h"
#include "subtitles/SpokenClip.h"
#include "subtitles/SubtitleError.h"
#include "support/AwaitTask.h"
#include "support/FakeSpeechWorker.h"
#include "support/MediaFixtures.h"
#include "support/ProcessTestSupport.h"
#include "support/ToneAnalysis.h"
#include "tools/ToolLocator.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <vector>

using namespace morvane;
using test::FakeSpeechWorker;

namespace {

// 3 s of testsrc2 whose sound (stream 1) is a 1 kHz tone for 1.5 s, then 440 Hz.
QString twoToneClip() {
    // The order of the -map options fixes the stream numbers: the picture is mapped first and
    // becomes stream 0, the joined tones become stream 1, which is the audioStreamIndex that
    // request() asks for.
    return test::MediaFixtures::make(QStringLiteral("two-tones.mp4"),
                                     {QStringLiteral("-f"),
                                      QStringLiteral("lavfi"),
                                      QStringLiteral("-i"),
                                      QStringLiteral("testsrc2=size=320x240:rate=30:duration=3"),
                                      QStringLiteral("-f"),
                                      QStringLiteral("lavfi"),
                                      QStringLiteral("-i"),
                                      QStringLiteral("sine=frequency=1000:duration=1.5"),
                                      QStringLiteral("-f"),
                                      QStringLiteral("lavfi"),
                                      QStringLiteral("-i"),
                                      QStringLiteral("sine=frequency=440:duration=1.5"),
                                      QStringLiteral("-filter_complex"),
                                      QStringLiteral("[1:a][2:a]concat=n=2:v=0:a=1[a]"),
                                      QStringLiteral("-map"),
                                      QStringLiteral("0:v"),
                                      QStringLiteral("-map"),
                                      QStringLiteral("[a]"),
                                      QStringLiteral("-c:v"),
                                      QStringLiteral("libx264"),
                                      QStringLiteral("-pix_fmt"),
                                      QStringLiteral("yuv420p"),
                                      QStringLiteral("-c:a"),
                                      QStringLiteral("aac")});
}

// The strongest frequency of a WAV file's sound.
double frequencyOf(const QString& wav) {
    // Decodes the file to raw 32-bit floats on standard output. Forcing two channels makes the
    // layout known whatever the file holds: the samples are interleaved in pairs, so the number of
    // frames is half the number of samples.
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), wav,
                  QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-f"),
                  QStringLiteral("f32le"), QStringLiteral("-")});
    // The output is read only once ffmpeg has ended, so that the measurement covers the whole
    // sound and not just its first part.
    ffmpeg.waitForFinished(30000);
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    // The division rounds down to whole floats, and the copy below takes its length from the
    // vector, not from the bytes: 10 bytes would give 2 samples and copy 8 bytes.
    std::vector<float> samples(static_cast<std::size_t>(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return test::dominantFrequency(samples, 16000, 0, std::int64_t(samples.size() / 2));
}

// Each test gets its own temporary folder, worker and cache, but the model files lie in the
// application support folder, outside the temporary one. That is why they need a TearDown of their
// own.
class SubtitleRecognitionEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        tools = ToolLocator::locateMediaTools();
        ASSERT_TRUE(tools.isComplete());
        models = AppPaths::applicationSupport() + QStringLiteral("/Morvane/Models/GigaAM");
        QDir().mkpath(models);
        // The content does not matter to the fake worker. The files only have to exist under the
        // expected names for the engine to count the models as present.
        for (const QString& name : GigaAMEnvironment::modelFiles)
            test::writeFile(models + u'/' + name, "model");
        python = FakeSpeechWorker().install(folder.path());
        QDir().mkpath(folder.filePath(QStringLiteral("cache")));
    }
    // Without this the dummy files would outlive the test and make the models look installed to
    // whatever runs next with the same support folder.
    void TearDown() override { QDir(models).removeRecursively(); }

    // The range 0.2…1.2 s lies wholly inside the first 1.5 s of the two-tone clip, so unedited
    // sound is pure 1 kHz. The worker path is read from `python` at the time of the call: a test
    // that installs another worker has to assign `python` before it builds the request.
    SubtitleRecognitionRequest request(const QString& source,
                                       std::optional<BaseTimeline> timeline = std::nullopt) const {
        return {.source = source,
                .timeline = std::move(timeline),
                .start = 0.2,
                .end = 1.2,
                .audioStreamIndex = 1,
                .tools = tools,
                .runtime = python,
                .cacheDirectory = folder.filePath(QStringLiteral("cache"))};
    }

    // Gives the message of a SubtitleError, or an empty string when recognition succeeds, so
    // comparing with a message also fails on an unexpected success. Other kinds of error are not
    // caught here and reach the test.
    QString recognitionFailure(SubtitleRecognitionRequest value) const {
        try {
            test::waitForTask(live.recognize(
                std::move(value), [](double) {}, CancellationToken::create()));
        } catch (const SubtitleError& error) {
            return error.message();
        }
        return {};
    }

    QTemporaryDir folder;
    MediaTools tools;
    QString models;
    QString python;
    // Built with the fixture, before SetUp writes the model files, so readiness has to be looked
    // up at the time of asking and not remembered from construction.
    SubtitleRecognitionEngine live = SubtitleRecognitionEngine::live();
};

// Takes away one condition at a time from a state that is ready: no runtime, a runtime path that
// does not exist, then a single missing model file.
TEST_F(SubtitleRecognitionEngineTest, ReadinessNeedsARuntimeAndTheModels) {
    EXPECT_TRUE(live.isReady(python));
    EXPECT_FALSE(live.isReady(std::nullopt));
    EXPECT_FALSE(live.isReady(folder.filePath(QStringLiteral("nowhere/bin/python3"))));
    QFile::remove(models + u'/' + GigaAMEnvironment::modelFiles[0]);
    EXPECT_FALSE(live.isReady(python));
}

// Both an absent timeline and one without edits must lead to the source's own audio stream. The
// tone heard proves which part was cut: 0.2…1.2 s of the clip is 1 kHz.
TEST_F(SubtitleRecognitionEngineTest, TheSoundComesFromTheSourcesOwnStream) {
    const QString clip = twoToneClip();
    struct Case {
        const char* name;
        std::optional<BaseTimeline> timeline;
    };
    const Case cases[] = {{"no timeline", std::nullopt},
                          {"the identity", BaseTimeline::identity(3)}};
    for (const Case& c : cases) {
        // Every phrase is silent here: the worker's audio is what the test looks at.
        EXPECT_EQ(recognitionFailure(request(clip, c.timeline)),
                  "В этом диапазоне речь не найдена. Проверьте выбранную аудиодорожку.")
            << c.name;
        EXPECT_NEAR(frequencyOf(FakeSpeechWorker::receivedAudio(python)), 1000, 5) << c.name;
    }

    // A worker that answers with one phrase shows the successful path: one phrase becomes one cue,
    // and the track carries the requested stream and range. It is installed in a folder of its
    // own, apart from the silent worker.
    FakeSpeechWorker speaking;
    speaking.result = R"({"transcription": [{"text": "да", "offsets": {"from": 0, "to": 500}}]})";
    python = speaking.install(folder.filePath(QStringLiteral("speaking")));
    const SubtitleTrack track = test::waitForTask(live.recognize(
        request(clip), [](double) {}, CancellationToken::create()));
    EXPECT_EQ(track.audioStreamIndex, 1);
    EXPECT_EQ(track.start, 0.2);
    EXPECT_EQ(track.end, 1.2);
    EXPECT_EQ(track.cues.size(), 1U);
}

// With 0…1.5 s removed, edited time 0.2…1.2 s corresponds to source time 1.7…2.7 s, which lies in
// the 440 Hz half. Hearing 1 kHz here would mean that the edit was ignored.
TEST_F(SubtitleRecognitionEngineTest, AnEditedMainTrackIsHeardThroughItsSoundtrack) {
    // Cutting away the 1 kHz half leaves 440 Hz under the whole edited range; the track keeps
    // the source's stream although the worker heard the soundtrack's stream 0.
    const std::optional<BaseTimelineEdit> cut = BaseTimeline::identity(3).removing(0, 1.5);
    ASSERT_TRUE(cut);
    EXPECT_EQ(recognitionFailure(request(twoToneClip(), cut->after)),
              "В этом диапазоне речь не найдена. Проверьте выбранную аудиодорожку.");
    EXPECT_NEAR(frequencyOf(FakeSpeechWorker::receivedAudio(python)), 440, 5);
    // Listed after the first recognition and before the second, so the single file is what one run
    // leaves behind.
    const QStringList kept = QDir(folder.filePath(QStringLiteral("cache")))
                                 .entryList({QStringLiteral("base-reference-*.caf")});
    EXPECT_EQ(kept.size(), 1) << "the soundtrack is kept in the editor's audio cache";

    FakeSpeechWorker speaking;
    speaking.result = R"({"transcription": [{"text": "да", "offsets": {"from": 0, "to": 500}}]})";
    python = speaking.install(folder.filePath(QStringLiteral("speaking")));
    const SubtitleTrack track = test::waitForTask(live.recognize(
        request(twoToneClip(), cut->after), [](double) {}, CancellationToken::create()));
    EXPECT_EQ(track.audioStreamIndex, 1);
    EXPECT_EQ(track.cues.size(), 1U);
}

TEST_F(SubtitleRecognitionEngineTest, AMainTrackThatCannotReachTheRangeIsAnInvalidRange) {
    // A timeline that ends before `end` is extended with black; an invalid one cannot be and is
    // refused before anything runs.
    const std::optional<BaseTimelineEdit> cut = BaseTimeline::identity(3).removing(0, 1.5);
    ASSERT_TRUE(cut);
    // Starts from a valid edit and spoils only the source duration, so the refusal can be put down
    // to that value. The task is awaited directly because recognitionFailure() turns only a
    // SubtitleError into text, while the error expected here is a MorvaneError.
    BaseTimeline broken = cut->after;
    broken.sourceDuration = -1;
    EXPECT_THROW(test::waitForTask(live.recognize(
                     request(twoToneClip(), broken), [](double) {}, CancellationToken::create())),
                 MorvaneError);
    EXPECT_TRUE(FakeSpeechWorker::recordedArguments(python).isEmpty());
}

// The fixture's worker stays installed although the request names no runtime. Its empty argument
// record therefore shows that the engine did not fall back on it.
TEST_F(SubtitleRecognitionEngineTest, WithoutARuntimeNothingRuns) {
    SubtitleRecognitionRequest value = request(test::MediaFixtures::standard());
    value.runtime = std::nullopt;
    EXPECT_EQ(recognitionFailure(value), "Сначала скачайте модель распознавания речи.");
    EXPECT_TRUE(FakeSpeechWorker::recordedArguments(python).isEmpty());
}

// The real model, where a prepared runtime and model folder are named: recognises the spoken
// clip through the whole path. The model gives phrases without word times, so the words shown
// are timed by the editor.
TEST(SubtitleRealRecognition, RecognisesRussianSpeechInPhrases) {
    const QString python = qEnvironmentVariable("MORVANE_TEST_SPEECH_PYTHON");
    const QString models = qEnvironmentVariable("MORVANE_TEST_SPEECH_MODELS");
    if (python.isEmpty() || models.isEmpty())
        GTEST_SKIP() << "MORVANE_TEST_SPEECH_PYTHON and MORVANE_TEST_SPEECH_MODELS do not name "
                        "a speech runtime and its model folder";
    // The folder is checked before it is registered, and readiness is asked only after
    // registration, since the engine is given the runtime path but not the model folder. Each step
    // that fails skips the test instead of failing it.
    if (!GigaAMEnvironment::modelsReady(models))
        GTEST_SKIP() << "MORVANE_TEST_SPEECH_MODELS holds no model files";
    // Registered in the test's own speech folder, so that the runtime counts as ready.
    GigaAMEnvironment().writeRegistration({python, models});
    const SubtitleRecognitionEngine live = SubtitleRecognitionEngine::live();
    if (!live.isReady(python))
        GTEST_SKIP() << "MORVANE_TEST_SPEECH_PYTHON is no runnable speech runtime";

    const SubtitleRecognitionRequest request{.source = test::spokenClip(),
                                             .timeline = std::nullopt,
                                             .start = 0.5,
                                             .end = 6.5,
                                             .audioStreamIndex = 1,
                                             .tools = ToolLocator::locateMediaTools(),
                                             .runtime = python,
                                             .cacheDirectory = QDir::tempPath()};
    const SubtitleTrack track = test::waitForTask(live.recognize(
        request, [](double) {}, CancellationToken::create()));

    // The reference sentence is lower-cased, stripped of full stops and commas, and split at
    // spaces, so that single words can be looked up in what was heard.
    const QStringList expected = test::spokenSentence.toLower()
                                     .remove(QRegularExpression(QStringLiteral("[.,]")))
                                     .split(u' ', Qt::SkipEmptyParts);
    QStringList heard;
    std::vector<double> times;
    for (const SubtitleCue& cue : track.cues) {
        EXPECT_FALSE(cue.hasRecognizedWords()) << cue.text.toStdString();
        EXPECT_FALSE(cue.wordTimingSource) << cue.text.toStdString();
        for (const SubtitleWord& word : cue.displayWords()) {
            QString text = word.text.toLower().replace(u'ё', u'е');
            text.remove(QRegularExpression(QStringLiteral("[^\\w-]")));
            heard << text;
            // Start times are gathered across all cues, so the sorted check below covers the order
            // of the cues as well as the order of words within each one.
            times.push_back(word.start);
            EXPECT_GE(word.start, request.start);
            EXPECT_LE(word.end, request.end);
        }
    }
    std::cout << "recognised: " << heard.join(u' ').toStdString() << '\n';
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    // The expected words found in order.
    int found = 0;
    // Each search begins after the last match, and a word that is not found leaves the position
    // alone. Expecting a b c d and hearing a c b d finds a at 0, b at 2 and d at 3. The c lies
    // before the position reached, so the count is 3.
    qsizetype next = 0;
    for (const QString& word : expected) {
        const qsizetype at = heard.indexOf(word, next);
        if (at >= 0) {
            ++found;
            next = at + 1;
        }
    }
    // A recogniser may mishear single words, so the test asks for four matches in order and not
    // for the whole sentence.
    EXPECT_GE(found, 4) << heard.join(u' ').toStdString();
}

} // namespace
