/*
 * Takes a video through inspection, which yields its resolved address, media information, identity
 * and channel map, and then through an export of one audio stream over a range. The argument and
 * channel map tests check pure functions; the others run the real ffmpeg and ffprobe, or a script
 * in their place where a certain answer or failure is needed. Inspection has to come first,
 * because the export compares the file with the identity taken then. Output is written under a
 * staged name beside the destination, so the tests look for leftovers there as well as at the
 * destination itself.
 */
#include "audioextract/AudioExtractionService.h"

#include "ExtractionFixtures.h"
#include "audioextract/AudioExtractionError.h"
#include "core/MorvaneError.h"
#include "core/TimecodeFormatter.h"
#include "platform/CancelledError.h"
#include "platform/ErrorDescription.h"
#include "platform/JsonError.h"
#include "platform/TemporaryFolder.h"
#include "support/AwaitTask.h"
#include "support/DocRecordings.h"
#include "support/EventLoop.h"
#include "support/ExportTestSupport.h"
#include "support/FullTemporaryFolder.h"
#include "support/MediaFixtures.h"
#include "support/MediaFixturesRecordings.h"
#include "support/ProbeAnswer.h"
#include "support/ProcessTestSupport.h"
#include "support/SmallDisk.h"
#include "tools/SourceIdentity.h"
#include "tools/TruncatedSourceError.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <utime.h>

namespace morvane {
namespace {

// The real tools at fixed paths. Tests that need a tool to misbehave pass the path of a script
// instead.
const QString ffmpeg = QStringLiteral("/usr/bin/ffmpeg");
const QString ffprobe = QStringLiteral("/usr/bin/ffprobe");

// Blocks until the inspection has ended. Its token is new and is kept by nobody here, so this
// helper cannot be used to test cancelling.
AudioExtractionSource inspected(const QString& path, const QString& probe = ffprobe) {
    return test::waitForTask(AudioExtractionService::inspect(QUrl::fromLocalFile(path), probe,
                                                             CancellationToken::create()));
}

// Builds the request without checking it, which lets the refusal tests pass a range that runs
// backwards.
AudioExtractionRequest request(const AudioExtractionSource& source, int stream, double start,
                               double end, AudioExtractionFormat format) {
    return {source, stream, start, end, format};
}

void exportTo(const AudioExtractionRequest& request, const QString& destination,
              const QString& program = ffmpeg, std::function<void(double)> onProgress = {},
              CancellationTokenPtr token = CancellationToken::create()) {
    // An exception that ends the export comes out of the wait, which is what lets failureOf wrap a
    // call to this helper.
    test::waitForTask(AudioExtractionService::exportAudio(
        request, program, QUrl::fromLocalFile(destination), std::move(onProgress), token));
}

// The exception `work` throws, as type E; a failure of the test when it throws none or another.
template <class E> E failureOf(const std::function<void()>& work) {
    // The handler for E stands first, since it would not be reached after the one for
    // std::exception when E derives from it.
    try {
        work();
    } catch (const E& error) {
        return error;
    } catch (const std::exception& other) {
        // ADD_FAILURE records the failure but does not leave the function. Rethrowing does, as
        // there is no E to return; the message is logged first so that the cause is not lost.
        ADD_FAILURE() << "another error: " << other.what();
        throw;
    }
    // The function must return an E or throw, so work that ends quietly is recorded as a failure
    // and then leaves by an exception too.
    ADD_FAILURE() << "no error";
    throw std::runtime_error("no error");
}

// Staged names begin with a dot, so without the Hidden filter the list would be empty even with a
// file left behind, and the checks for leftovers would pass for the wrong reason.
QStringList stagedFiles(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral(".Morvane-audio-*")},
                                  QDir::Files | QDir::Hidden | QDir::System);
}

// The decoded sound of a file: stereo 16-bit frames at its own rate, as a player hears it
// (an MP3's encoder delay and padding left out).
qint64 decodedFrames(const QString& path) {
    // The sound goes to standard output as raw samples with no header. Two channels of two bytes
    // make four bytes a frame, so 576,000 bytes are 144,000 frames, or 3 s at 48 kHz. No rate is
    // asked for, so callers must divide by the rate of the file itself.
    QProcess decoder;
    decoder.start(ffmpeg, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                           path, QStringLiteral("-ac"), QStringLiteral("2"), QStringLiteral("-f"),
                           QStringLiteral("s16le"), QStringLiteral("-")});
    EXPECT_TRUE(decoder.waitForFinished(60000));
    return decoder.readAllStandardOutput().size() / 4;
}

// A copy of a fixture in a folder of the test's own, which the test may touch and link.
class ExtractionFolder : public ::testing::Test {
protected:
    QString copyOf(const QString& fixture, const QString& name) {
        // QFile::copy does not overwrite, so a name can be used once within a test.
        const QString copy = folder.filePath(name);
        EXPECT_TRUE(QFile::copy(fixture, copy));
        return copy;
    }
    QString path(const QString& name) const { return folder.filePath(name); }

    // GoogleTest builds the fixture anew for each test, so the names in one test cannot clash with
    // those in another. The folder and its contents are removed with the fixture.
    QTemporaryDir folder;
};

// Compares whole argument lists, order included, because ffmpeg reads an option as belonging to
// the input or the output by its place. No program is run and the paths need not exist.
TEST(AudioExtractionServiceArguments, GoldenCommandLines) {
    MediaInfo info;
    info.duration = 20;
    info.width = 160;
    info.height = 120;
    for (int id = 1; id <= 4; ++id) {
        AudioTrack track;
        track.id = id;
        track.codec = QStringLiteral("flac");
        info.audioTracks.push_back(track);
    }
    // Tracks 1 to 3 are mono, stereo and six channels. Track 4 exists in the media information but
    // has no entry here, which stands for a channel count that could not be read.
    const AudioExtractionSource source{QUrl::fromLocalFile(QStringLiteral("/videos/a talk.mkv")),
                                       info,
                                       QStringLiteral("identity"),
                                       {{1, 1}, {2, 2}, {3, 6}}};
    // The part both formats share. The -ss before -i seeks in the input to the start of the range;
    // "0:2" selects by the stream's index in the file, not by its place among the audio tracks.
    const QStringList head = {
        "-hide_banner", "-nostdin",           "-loglevel", "error",         "-y",  "-abort_on",
        "empty_output", "-progress",          "pipe:1",    "-nostats",      "-ss", "12.500000",
        "-i",           "/videos/a talk.mkv", "-map",      "0:2",           "-vn", "-sn",
        "-dn",          "-map_metadata",      "0",         "-map_chapters", "-1"};
    // The length is passed as end minus start, 15.5 − 12.5 = 3, since the input seek has already
    // moved the start to zero.
    EXPECT_EQ(AudioExtractionService::exportArguments(
                  request(source, 2, 12.5, 15.5, AudioExtractionFormat::original),
                  QStringLiteral("/out/.Morvane-audio-X.flac"), std::nullopt),
              head +
                  QStringList({"-ss", "0", "-t", "3.000000", "-c:a", "copy", "-avoid_negative_ts",
                               "make_zero", "/out/.Morvane-audio-X.flac"}));
    // The filter chain gives the exact length: aresample fills a gap before the first sample, apad
    // adds silence without end, and atrim cuts the result at 3 s. Without atrim the padding would
    // never stop; without apad a sound that ends early would give a shorter file.
    EXPECT_EQ(AudioExtractionService::exportArguments(
                  request(source, 2, 12.5, 15.5, AudioExtractionFormat::mp3),
                  QStringLiteral("/out/.Morvane-audio-X.mp3"), std::nullopt),
              head +
                  QStringList({"-af",
                               "aresample=48000:async=1:first_pts=0,apad,atrim=duration=3.000000,"
                               "asetpts=PTS-STARTPTS",
                               "-c:a", "libmp3lame", "-q:a", "2", "-ar", "48000", "-ac", "2",
                               "-id3v2_version", "3", "/out/.Morvane-audio-X.mp3"}));

    // Only a stream the channel map calls mono is spread to both sides.
    const std::pair<int, bool> spread[] = {{1, true}, {2, false}, {3, false}, {4, false}};
    // Six channels and an unknown count are both left to -ac 2. A wrong guess of mono would take
    // the first channel alone and drop the others.
    for (const auto& [stream, pan] : spread) {
        const QStringList arguments = AudioExtractionService::exportArguments(
            request(source, stream, 0, 1, AudioExtractionFormat::mp3), QStringLiteral("/o.mp3"),
            std::nullopt);
        // The filter text is the argument right after -af. Testing its beginning also proves that
        // pan comes ahead of the resampling.
        const QString filter = arguments[arguments.indexOf(QStringLiteral("-af")) + 1];
        EXPECT_EQ(filter.startsWith(QStringLiteral("pan=stereo|c0=c0|c1=c0,aresample=")), pan)
            << stream;
        EXPECT_TRUE(filter.contains(QStringLiteral("atrim=duration=1.000000,")));
    }

    EXPECT_EQ(AudioExtractionService::streamListingArguments(QStringLiteral("/videos/a talk.mkv")),
              (QStringList{"-v", "error", "-show_entries", "stream=index,codec_type,channels",
                           "-of", "json", "/videos/a talk.mkv"}));
}

TEST(AudioExtractionServiceArguments, ChannelMap) {
    // Entries that do not fit are skipped one by one without failing the listing. Counts from 1 to
    // 64 are taken, so 0 and 65 drop out; a fractional or textual index, a fractional or missing
    // count and a stream that is not audio drop out too. Index 1 appears twice and the later entry
    // wins, which gives 6.
    const auto map = AudioExtractionService::audioChannels(R"({"streams": [
        {"index": 0, "codec_type": "video"},
        {"index": 1, "codec_type": "audio", "channels": 1},
        {"index": 2, "codec_type": "audio", "channels": 0},
        {"index": 3, "codec_type": "audio", "channels": 65},
        {"index": 4, "codec_type": "audio", "channels": 64},
        {"index": 5.5, "codec_type": "audio", "channels": 2},
        {"index": "6", "codec_type": "audio", "channels": 2},
        {"index": 7, "codec_type": "audio", "channels": 2.5},
        {"index": 8, "codec_type": "audio"},
        {"index": 9, "codec_type": "subtitle", "channels": 2},
        {"index": 1, "codec_type": "audio", "channels": 6}]})");
    EXPECT_EQ(map, (std::map<int, int>{{1, 6}, {4, 64}}));
    EXPECT_TRUE(AudioExtractionService::audioChannels(R"({"streams": []})").empty());

    // These are all readable JSON of the wrong shape: no object at the top, no streams array, or
    // an array whose element is not an object. They are reported as malformed probe output, unlike
    // an empty streams array, which is a valid answer.
    for (const char* malformed :
         {R"([])", R"({})", R"({"streams": {}})", R"({"streams": [1]})", R"({"streams": null})"})
        EXPECT_EQ(failureOf<MorvaneError>([&] {
                      AudioExtractionService::audioChannels(malformed);
                  }).errorCase(),
                  MorvaneError::Case::malformedProbeOutput)
            << malformed;
    // Text that is not JSON at all fails earlier, in the parser, and keeps the parser's own error
    // type.
    failureOf<JsonError>([] { AudioExtractionService::audioChannels("streams"); });
}

TEST_F(ExtractionFolder, InspectResolvesTheLinkAndCountsTheChannels) {
    const QString fixture = test::ExtractionFixtures::threeStreams();
    const QString link = path(QStringLiteral("ссылка.mkv"));
    ASSERT_TRUE(QFile::link(fixture, link));
    const AudioExtractionSource source = inspected(link);
    // The source holds the address of the file the link leads to, so pointing the link elsewhere
    // later does not change what gets exported. The identity is likewise that of the target.
    EXPECT_EQ(source.url, QUrl::fromLocalFile(QFileInfo(fixture).canonicalFilePath()));
    EXPECT_EQ(source.sourceIdentity, TrackingReprojection::sourceIdentity(fixture));
    EXPECT_EQ(source.audioChannels, (std::map<int, int>{{1, 1}, {2, 2}, {3, 6}}));
    ASSERT_EQ(source.audioTracks().size(), 3u);
    EXPECT_EQ(source.audioTracks()[2].id, 3);
    EXPECT_NEAR(source.info.duration, 10, 0.05);
}

TEST_F(ExtractionFolder, InspectLeavesUnreadableChannelCountsOut) {
    // ffprobe itself, but for a stream listing with counts of 0 and 65 and a fractional index.
    const QString probe = test::writeScript(
        folder.path(), QStringLiteral("ffprobe"),
        QStringLiteral("for a in \"$@\"; do if [ \"$a\" = -show_entries ]; then\n"
                       "  echo '{\"streams\": [{\"index\": 1, \"codec_type\": \"audio\", "
                       "\"channels\": 0}, {\"index\": 2, \"codec_type\": \"audio\", "
                       "\"channels\": 65}, {\"index\": 3.5, \"codec_type\": \"audio\", "
                       "\"channels\": 2}, {\"index\": 3, \"codec_type\": \"audio\", "
                       "\"channels\": 6}]}'\n"
                       "  exit 0\nfi; done\nexec /usr/bin/ffprobe \"$@\"\n"));
    const AudioExtractionSource source = inspected(test::ExtractionFixtures::threeStreams(), probe);
    // Streams 1 and 2 lose their counts, and the fractional index 3.5 is not rounded to 3. The
    // tracks themselves stay at three, so an unreadable count does not cost the user a stream.
    EXPECT_EQ(source.audioChannels, (std::map<int, int>{{3, 6}}));
    EXPECT_EQ(source.audioTracks().size(), 3u);
}

TEST_F(ExtractionFolder, InspectRefusals) {
    const QString audioOnly = path(QStringLiteral("sound.m4a"));
    // One second of a generated tone with no picture: a local media file that ffprobe reads well
    // but that is not a video.
    ASSERT_EQ(QProcess::execute(ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "sine=duration=1",
                                         "-c:a", "aac", audioOnly}),
              0);
    // A video without sound gets an error of its own, while a remote address and a file without a
    // picture share one. The remote case needs no network to be refused.
    const std::pair<QUrl, MorvaneError::Case> cases[] = {
        {QUrl(QStringLiteral("https://example.org/video.mp4")),
         MorvaneError::Case::unsupportedFile},
        {QUrl::fromLocalFile(audioOnly), MorvaneError::Case::unsupportedFile},
        {QUrl::fromLocalFile(test::MediaFixtures::noAudio()), MorvaneError::Case::noAudioTrack},
    };
    for (const auto& [url, expected] : cases) {
        const MorvaneError error = failureOf<MorvaneError>([&] {
            test::waitForTask(
                AudioExtractionService::inspect(url, ffprobe, CancellationToken::create()));
        });
        EXPECT_EQ(error.errorCase(), expected) << url.toString().toStdString();
    }
    EXPECT_EQ(MorvaneError(MorvaneError::Case::unsupportedFile).errorDescription(),
              QStringLiteral("Выберите локальный видеофайл."));
}

TEST_F(ExtractionFolder, AStreamCopyOfAacIsAnM4aOfTheRange) {
    const AudioExtractionSource source = inspected(test::ExtractionFixtures::aacVideo());
    // The Cyrillic name also checks that such a path reaches the tools and the final file
    // unharmed.
    const QString output = path(QStringLiteral("звук.m4a"));
    exportTo(request(source, 1, 2, 5, AudioExtractionFormat::original), output);
    const QJsonObject answer = test::probe(output);
    EXPECT_EQ(test::streamTypes(answer), QStringList{QStringLiteral("audio")});
    EXPECT_EQ(test::firstStream(answer, QStringLiteral("audio"))
                  .value(QStringLiteral("codec_name"))
                  .toString(),
              QStringLiteral("aac"));
    // The copy keeps whole AAC frames of 1,024 samples.
    EXPECT_NEAR(test::formatDuration(answer), 3, 1024.0 / 48000);
    EXPECT_TRUE(stagedFiles(folder.path()).isEmpty());
}

TEST_F(ExtractionFolder, AStreamCopyFromBeforeAPicturesLateStartHoldsItsSoundInPlace) {
    // A camera's picture that begins after its sound: a range from inside that lead holds its
    // sound from its start on, at the source's times. An input seek would put the sound on the
    // picture's first packet, losing what comes before and writing the rest early.
    const AudioExtractionSource source = inspected(test::MediaFixturesRecordings::latePicture());
    // Both ends matter: 0.2 s lies before the first picture, while 3.2 s lies well after it, so
    // the range crosses the point where the picture sets in.
    constexpr double start = 0.2;
    constexpr double end = 3.2;
    const QString output = path(QStringLiteral("lead.m4a"));
    exportTo(request(source, 1, start, end, AudioExtractionFormat::original), output);
    // Whole AAC frames of 1,024 samples.
    constexpr double frame = 1024.0 / 48000;
    EXPECT_NEAR(test::formatDuration(test::probe(output)), end - start, frame);
    // The length alone would not show a shift, so the clicks are compared as well: their number
    // shows that nothing was lost and their times that nothing was moved.
    const std::vector<double> expected =
        test::MediaFixturesRecordings::clicksWithin(start, end - start);
    const std::vector<double> clicks = test::clicksOf(output);
    // The loop below indexes both lists by the same counter, so a difference in size has to end
    // the test here.
    ASSERT_EQ(clicks.size(), expected.size());
    for (std::size_t i = 0; i < clicks.size(); ++i)
        EXPECT_NEAR(clicks[i], expected[i], frame) << "click " << i;
}

TEST_F(ExtractionFolder, AnMp3LastsExactlyTheRangeInStereoAt48kHzWithItsProgress) {
    const AudioExtractionSource source = inspected(test::ExtractionFixtures::threeStreams());
    // Stream 1 is mono and stream 3 has six channels, so stereo output has to come from widening
    // in one case and from mixing down in the other.
    for (const int stream : {1, 3}) {
        // The upper-case extension is accepted, so the check of the destination's name disregards
        // case.
        const QString output = path(QStringLiteral("stream-%1.MP3").arg(stream));
        std::vector<double> progress;
        exportTo(request(source, stream, 2.5, 5.5, AudioExtractionFormat::mp3), output, ffmpeg,
                 [&progress](double value) { progress.push_back(value); });
        const QJsonObject audio = test::firstStream(test::probe(output), QStringLiteral("audio"));
        EXPECT_EQ(audio.value(QStringLiteral("codec_name")).toString(), QStringLiteral("mp3"));
        EXPECT_EQ(audio.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("48000"));
        EXPECT_EQ(audio.value(QStringLiteral("channels")).toInt(), 2);
        EXPECT_NEAR(double(decodedFrames(output)) / 48000, 3, 0.001) << stream;

        // Two values are needed for the first and the last to be different reports. Progress
        // starts at 0 and ends at 1, and the reports between stay at or below 0.99, so a bar does
        // not look full while work remains.
        ASSERT_GE(progress.size(), 2u);
        EXPECT_EQ(progress.front(), 0);
        EXPECT_EQ(progress.back(), 1);
        for (std::size_t i = 1; i + 1 < progress.size(); ++i)
            EXPECT_LE(progress[i], 0.99);
    }
}

TEST_F(ExtractionFolder, BigEndianPcmIsCopiedIntoCaf) {
    const AudioExtractionSource source = inspected(test::ExtractionFixtures::bigEndianPcm());
    const AudioExtractionRequest copy = request(source, 1, 1, 4, AudioExtractionFormat::original);
    // Checked before the export, because the destination's extension has to be the one the request
    // names.
    ASSERT_EQ(copy.outputExtension(), QStringLiteral("caf"));
    const QString output = path(QStringLiteral("pcm.caf"));
    exportTo(copy, output);
    const QJsonObject answer = test::probe(output);
    EXPECT_EQ(test::firstStream(answer, QStringLiteral("audio"))
                  .value(QStringLiteral("codec_name"))
                  .toString(),
              QStringLiteral("pcm_s16be"));
    // Whole packets of the source: at most 1,024 samples more.
    EXPECT_NEAR(double(decodedFrames(output)) / 48000, 3, 1024.0 / 48000);
}

TEST_F(ExtractionFolder, DestinationsThatAreRefused) {
    const QString video = copyOf(test::ExtractionFixtures::aacVideo(), QStringLiteral("v.mp4"));
    const AudioExtractionSource source = inspected(video);
    const AudioExtractionRequest mp3 = request(source, 1, 0, 1, AudioExtractionFormat::mp3);

    // The extension is refused instead of being corrected, and nothing is created under the wrong
    // name.
    const AudioExtractionError wrongExtension =
        failureOf<AudioExtractionError>([&] { exportTo(mp3, path(QStringLiteral("sound.m4a"))); });
    EXPECT_EQ(wrongExtension.errorDescription(),
              QStringLiteral("Сохраните выбранный формат с расширением .mp3."));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("sound.m4a"))));

    // A hard link is the same file under another path, so comparing paths would miss it and the
    // export could replace the data it reads.
    const QString hardLink = path(QStringLiteral("same.mp3"));
    ASSERT_EQ(::link(QFile::encodeName(video).constData(), QFile::encodeName(hardLink).constData()),
              0);
    // A copy of AAC would call for m4a, and neither destination has that extension. The error is
    // still the one about the input, so that check comes before the one on the extension.
    for (const QString& destination : {hardLink, video}) {
        const MorvaneError error = failureOf<MorvaneError>([&] {
            exportTo(request(source, 1, 0, 1, AudioExtractionFormat::original), destination);
        });
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::outputMatchesInput);
    }
    EXPECT_EQ(MorvaneError(MorvaneError::Case::outputMatchesInput).errorDescription(),
              QStringLiteral("Нельзя сохранить результат поверх исходного видео."));
    // The range runs backwards, from 3 to 2. The destination is a good one here, so the range
    // alone can be the cause.
    EXPECT_EQ(failureOf<MorvaneError>([&] {
                  exportTo(request(source, 1, 3, 2, AudioExtractionFormat::mp3),
                           path(QStringLiteral("x.mp3")));
              }).errorCase(),
              MorvaneError::Case::invalidRange);
    // A relative name would reach ffmpeg as a protocol ("pipe:0" reads standard input).
    AudioExtractionSource relative = source;
    // Everything but the address is taken from the real inspection, so the refusal comes from the
    // address and not from some other field.
    relative.url = QUrl::fromLocalFile(QStringLiteral("pipe:0"));
    EXPECT_EQ(failureOf<MorvaneError>([&] {
                  exportTo(request(relative, 1, 0, 1, AudioExtractionFormat::mp3),
                           path(QStringLiteral("x.mp3")));
              }).errorCase(),
              MorvaneError::Case::unsupportedFile);
    EXPECT_TRUE(stagedFiles(folder.path()).isEmpty());
}

TEST_F(ExtractionFolder, AVideoTouchedAfterInspectionIsRefused) {
    const QString video = copyOf(test::ExtractionFixtures::aacVideo(), QStringLiteral("v.mp4"));
    const AudioExtractionSource source = inspected(video);
    // Sets the access and modification times to a moment in the past and leaves the contents
    // alone. A changed modification time is therefore enough for the source to count as another
    // file. The inspection must come before this, or it would record the new time.
    utimbuf times{1'000'000'000, 1'000'000'000};
    ASSERT_EQ(::utime(QFile::encodeName(video).constData(), &times), 0);
    const AudioExtractionError error = failureOf<AudioExtractionError>([&] {
        exportTo(request(source, 1, 0, 1, AudioExtractionFormat::mp3),
                 path(QStringLiteral("x.mp3")));
    });
    EXPECT_EQ(
        error.errorDescription(),
        QStringLiteral("Исходное видео изменилось. Выберите его заново перед сохранением аудио."));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("x.mp3"))));
}

TEST_F(ExtractionFolder, AFailedRunLeavesNoStagedFileAndTheDestinationAsItWas) {
    const AudioExtractionSource source = inspected(test::ExtractionFixtures::aacVideo());
    const AudioExtractionRequest mp3 = request(source, 1, 0, 2, AudioExtractionFormat::mp3);
    const QString destination = path(QStringLiteral("old.mp3"));
    test::writeFile(destination, "the old sound");
    struct Case {
        const char* what;
        QString body;
        MorvaneError::Case expected;
    };
    // In the scripts "${@: -1}" is the last argument, which is the staged output path. The first
    // two cases show that exit status 0 is not taken as success: the output must also stand up to
    // a probe.
    const Case cases[] = {
        {"exits 0 and writes nothing", QStringLiteral("exit 0\n"),
         MorvaneError::Case::malformedProbeOutput},
        {"exits 0 with an empty file", QStringLiteral("touch \"${@: -1}\"\nexit 0\n"),
         MorvaneError::Case::malformedProbeOutput},
        {"fails after writing",
         QStringLiteral("echo data > \"${@: -1}\"\necho broken >&2\nexit 1\n"),
         MorvaneError::Case::processFailed},
    };
    for (const Case& c : cases) {
        // The script is written anew under the same name for each case and is given to the export
        // alone; the source was inspected with the real ffprobe.
        const QString program = test::writeScript(folder.path(), QStringLiteral("ffmpeg"), c.body);
        const MorvaneError error =
            failureOf<MorvaneError>([&] { exportTo(mp3, destination, program); });
        EXPECT_EQ(error.errorCase(), c.expected) << c.what;
        EXPECT_TRUE(stagedFiles(folder.path()).isEmpty()) << c.what;
        // The old sound survives, so the destination may be replaced only after the run and the
        // check of its output have succeeded.
        EXPECT_EQ(test::readFile(destination), QByteArray("the old sound")) << c.what;
    }
}

TEST_F(ExtractionFolder, CancellingDuringTheRunRemovesTheStagedFile) {
    const AudioExtractionSource source = inspected(test::ExtractionFixtures::aacVideo());
    const QString destination = path(QStringLiteral("old.mp3"));
    test::writeFile(destination, "the old sound");
    // Writes part of its output, reports progress and keeps running.
    const QString program = test::writeScript(
        folder.path(), QStringLiteral("ffmpeg"),
        QStringLiteral("echo partial > \"${@: -1}\"\necho out_time_us=500000\nexec sleep 30\n"));
    const CancellationTokenPtr token = CancellationToken::create();
    bool running = false;
    // The task starts running at the call. The first report is 0, so the flag waits for a greater
    // value, which shows that a line of the script has been read.
    QCoro::Task<void> exporting = AudioExtractionService::exportAudio(
        request(source, 1, 0, 2, AudioExtractionFormat::mp3), program,
        QUrl::fromLocalFile(destination), [&running](double value) { running = value > 0; }, token);
    std::exception_ptr failure;
    bool done = false;
    // Turns the end of the task, good or bad, into a flag that the wait below can poll. The lambda
    // object is gone after this statement while its coroutine may still be suspended, so what it
    // needs is passed as parameters, which live in the coroutine's frame, and nothing is captured.
    auto settle = [](QCoro::Task<void> task, std::exception_ptr& failure,
                     bool& done) -> QCoro::Task<void> {
        try {
            co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        // Set after either outcome; if a failure skipped it, the wait would run to its timeout.
        done = true;
    }(std::move(exporting), failure, done);
    ASSERT_TRUE(test::waitUntil([&] { return running; }, 20000));
    // Proves that there is a staged file to remove; without this the later check for leftovers
    // would say nothing.
    EXPECT_EQ(stagedFiles(folder.path()).size(), 1);
    token->cancel();
    ASSERT_TRUE(test::waitUntil([&] { return done; }, 20000));
    // Cancelling arrives as an error type of its own, not as the failure of the process that was
    // stopped.
    EXPECT_THROW(std::rethrow_exception(failure), CancelledError);
    EXPECT_TRUE(stagedFiles(folder.path()).isEmpty());
    EXPECT_EQ(test::readFile(destination), QByteArray("the old sound"));
}

// A real recording (a street scene from OpenCV's documentation, MPEG-4 part 2 in AVI, 79.5 s,
// without sound) given a tone as AAC by stream copy of its picture: ten seconds of its sound as
// an MP3 and as a stream copy.
TEST_F(ExtractionFolder, TenSecondsOfARealRecordingAsMp3AndAsAStreamCopy) {
    const QString recording = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/vtest.avi");
    if (!QFile::exists(recording))
        GTEST_SKIP() << "opencv-doc is not installed";
    // The tone has the length of the picture and a rate of 44,100 Hz, unlike the 48,000 Hz of the
    // MP3 output, which lets the checks below tell resampled sound from copied sound.
    const QString video = test::MediaFixtures::make(
        QStringLiteral("extraction-vtest-with-sound.mkv"),
        {"-i", recording, "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=79.5",
         "-map", "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "aac"});
    const AudioExtractionSource source = inspected(video);
    ASSERT_EQ(source.audioTracks().size(), 1u);
    const int stream = source.audioTracks().front().id;

    const QString mp3 = path(QStringLiteral("street.mp3"));
    exportTo(request(source, stream, 20, 30, AudioExtractionFormat::mp3), mp3);
    const QJsonObject mp3Stream = test::firstStream(test::probe(mp3), QStringLiteral("audio"));
    // The MP3 is resampled to 48,000 Hz, while the copy further down keeps the 44,100 Hz of the
    // source. The tolerance for the copy is therefore one AAC frame at that rate, 1,024 / 44,100,
    // or about 0.023 s.
    EXPECT_EQ(mp3Stream.value(QStringLiteral("sample_rate")).toString(), QStringLiteral("48000"));
    EXPECT_NEAR(double(decodedFrames(mp3)) / 48000, 10, 0.001);

    const QString copy = path(QStringLiteral("street.m4a"));
    exportTo(request(source, stream, 20, 30, AudioExtractionFormat::original), copy);
    const QJsonObject copied = test::probe(copy);
    EXPECT_EQ(test::streamTypes(copied), QStringList{QStringLiteral("audio")});
    EXPECT_EQ(test::firstStream(copied, QStringLiteral("audio"))
                  .value(QStringLiteral("sample_rate"))
                  .toString(),
              QStringLiteral("44100"));
    EXPECT_NEAR(test::formatDuration(copied), 10, 1024.0 / 44100);
}

// Recordings as they come: Megamind.avi's last AC-3 frame is cut short, and its picture (MPEG-4
// Part 2 with B-frames) remuxed into MP4 carries the same sound; x264's B-frames with AAC. The
// whole of each sound, as an MP3 and as a stream copy, lasts the range asked and decodes whole.
TEST_F(ExtractionFolder, RecordingsWithACutLastFrameOrBFramesAreExtractedWhole) {
    for (const test::DocRecordings::Recording& row : test::DocRecordings::withBFrames()) {
        SCOPED_TRACE(row.name);
        // A recording without sound would be refused at inspection, so it is passed over.
        if (!row.hasSound)
            continue;
        const AudioExtractionSource source = inspected(row.path());
        ASSERT_FALSE(source.audioTracks().empty());
        const int stream = source.audioTracks().front().id;
        // The range runs to the duration the inspection gave, so the last frame, cut or not, falls
        // inside it.
        const double length = source.info.duration;
        for (const AudioExtractionFormat format :
             {AudioExtractionFormat::mp3, AudioExtractionFormat::original}) {
            const AudioExtractionRequest asked = request(source, stream, 0, length, format);
            const QString output = path(QStringLiteral("whole.") + asked.outputExtension());
            exportTo(asked, output);
            // The copy keeps the source's rate and the MP3 has its own, so the frames are divided
            // by the rate read from the output instead of a fixed 48,000.
            const double decoded = double(decodedFrames(output)) /
                                   test::firstStream(test::probe(output), QStringLiteral("audio"))
                                       .value(QStringLiteral("sample_rate"))
                                       .toString()
                                       .toDouble();
            // The MP3 is cut to the sample; a copy holds whole frames (AC-3's last one cut).
            EXPECT_NEAR(decoded, length, format == AudioExtractionFormat::mp3 ? 0.001 : 0.05);
            // The next recording may use the same name, and an old file left there could hide an
            // export that wrote nothing.
            QFile::remove(output);
        }
    }
    EXPECT_TRUE(stagedFiles(folder.path()).isEmpty());
}

// A download cut short at half its 10 s: the MP3 would be padded with silence to the length its
// header claims, a copy would end early. Both are refused with the time its data ends at; what
// it holds is still there to take.
TEST_F(ExtractionFolder, ASourceThatEndsEarlyIsRefusedWithTheTimeItEndsAt) {
    // Inspection succeeds here, because the shortened file still states its full duration; the
    // lack of data comes to light during the export.
    const AudioExtractionSource source = inspected(test::cutOffDownload(0.5));
    const int stream = source.audioTracks().front().id;
    for (const AudioExtractionFormat format :
         {AudioExtractionFormat::mp3, AudioExtractionFormat::original}) {
        // Starting at 1 s leaves about 4 s of real sound in the range, so the refusal is not due
        // to an empty result.
        const AudioExtractionRequest asked =
            request(source, stream, 1, source.info.duration, format);
        const QString output = path(QStringLiteral("sound.") + asked.outputExtension());
        const TruncatedSourceError error =
            failureOf<TruncatedSourceError>([&] { exportTo(asked, output); });
        // Half of 10 s is 5 s, and a second is allowed either way because a cut by size need not
        // fall at half the time.
        EXPECT_LT(error.dataEnd(), 6);
        EXPECT_GT(error.dataEnd(), 4);
        EXPECT_TRUE(error.errorDescription().contains(TimecodeFormatter::string(error.dataEnd())));
        EXPECT_FALSE(QFile::exists(output));
        EXPECT_TRUE(stagedFiles(folder.path()).isEmpty());

        // The reported time must be of use: a range that ends half a second before it, such as 1
        // to 4.5 s for data that ends at 5 s, has to pass with the same source and destination.
        exportTo(request(source, stream, 1, error.dataEnd() - 0.5, format), output);
        EXPECT_TRUE(QFile::exists(output));
    }
}

// A destination on a full disk names the user's file, never the staged one beside it; a full
// temporary folder, where the run's output is captured, says so. Neither leaves a file.
TEST_F(ExtractionFolder, AFullDiskAndAFullTemporaryFolderAreToldInRussian) {
    // Ten seconds of pink noise: an MP3 of far more than the disk's 64 KiB.
    const AudioExtractionSource source = inspected(test::ExtractionFixtures::threeStreams());
    // Inspected and requested before any disk is filled, so the failures below come from the
    // export.
    const AudioExtractionRequest mp3 = request(source, 3, 0, 10, AudioExtractionFormat::mp3);
    {
        const QString disk = path(QStringLiteral("disk"));
        // The inner block ends the life of the small disk before the temporary folder is filled,
        // which keeps the two conditions apart.
        const test::SmallDisk small(disk);
        if (!small.isMounted())
            GTEST_SKIP() << "cannot mount a small file system here: " << small.why().toStdString();
        const QString destination = disk + QStringLiteral("/Лекция.mp3");
        // Keeps the exception whatever its type, since this part checks the sentence the user gets
        // and not the class of the error.
        const std::exception_ptr failure = [&]() -> std::exception_ptr {
            try {
                exportTo(mp3, destination);
            } catch (...) {
                return std::current_exception();
            }
            return nullptr;
        }();
        ASSERT_TRUE(failure);
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            EXPECT_EQ(describeError(error, destination), test::SmallDisk::sentence(destination));
        }
        // The listing takes in hidden entries, so a staged file left on the disk would show up as
        // well as a partial destination.
        EXPECT_EQ(QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList());
    }
    // Stays in force to the end of the test, so the checks below run while the temporary folder is
    // still full.
    const test::FullTemporaryFolder full;
    if (!full.isMounted())
        GTEST_SKIP() << "cannot mount a small file system here: " << full.why().toStdString();
    const QString destination = path(QStringLiteral("Лекция.mp3"));
    // The destination's own folder is a usual one here, and the error type tells this case from a
    // full destination, so the user is not sent to free space in the wrong place.
    const TemporaryFolderError error =
        failureOf<TemporaryFolderError>([&] { exportTo(mp3, destination); });
    EXPECT_EQ(describeError(error, destination), full.sentence());
    EXPECT_FALSE(QFile::exists(destination));
    EXPECT_TRUE(stagedFiles(folder.path()).isEmpty());
    EXPECT_EQ(full.entries(), QStringList());
}

} // namespace
} // namespace morvane
