#include "audio/AudioLoudnessNormalizer.h"
#include "core/MorvaneError.h"
#include "platform/CancellationToken.h"
#include "support/AwaitTask.h"
#include "support/ExportTestSupport.h"
#include "support/FakeProgram.h"
#include "support/LoggedFFmpeg.h"
#include "support/LoudnessMeter.h"
#include "support/MediaFixtures.h"
#include "tools/ToolLocator.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace morvane {
namespace {

using test::waitForTask;

// 4 s of picture with two sounds: a 440 Hz tone near -30 LUFS, then silence.
QString quietAndSilent() {
    // The order of the -map options fixes the stream numbers that the two-sound test relies on:
    // picture 0:0, tone 0:1, silence 0:2.
    return test::MediaFixtures::make(
        QStringLiteral("loudness-quiet-silent.mkv"),
        {"-f",       "lavfi",
         "-i",       "testsrc2=s=160x120:r=25:d=4",
         "-f",       "lavfi",
         "-i",       "sine=frequency=440:sample_rate=48000:duration=4,volume=-12dB",
         "-f",       "lavfi",
         "-i",       "anullsrc=r=48000:cl=stereo:d=4",
         "-map",     "0:v",
         "-map",     "1:a",
         "-map",     "2:a",
         "-c:v",     "libx264",
         "-pix_fmt", "yuv420p",
         "-c:a",     "pcm_s16le",
         "-t",       "4"});
}

// Returns the case of the MorvaneError that the call throws. An exception of another type is not
// caught here and fails the test by itself.
MorvaneError::Case failureOf(const auto& call) {
    try {
        call();
    } catch (const MorvaneError& error) {
        return error.errorCase();
    }
    // ADD_FAILURE does not leave the function, so a value must still be returned. invalidRange
    // differs from the malformedProbeOutput its caller expects, so the comparison fails as well.
    ADD_FAILURE() << "no MorvaneError";
    return MorvaneError::Case::invalidRange;
}

// Builds the log text of a measuring run, with a prefix line ahead of the JSON object, so a reader
// has to find the object first. The values are put in as quoted text, which lets a case pass
// "-inf", a stray blank or a word. The remaining fields stay fixed.
QString measurement(const QString& i, const QString& tp, const QString& thresh) {
    return QStringLiteral("[Parsed_loudnorm_2 @ 0x55] \n{\n\t\"input_i\" : \"%1\",\n"
                          "\t\"input_tp\" : \"%2\",\n\t\"input_lra\" : \"4.30\",\n"
                          "\t\"input_thresh\" : \"%3\",\n\t\"output_i\" : \"-16.2\",\n"
                          "\t\"normalization_type\" : \"dynamic\",\n"
                          "\t\"target_offset\" : \"0.30\"\n}\n")
        .arg(i, tp, thresh);
}

TEST(AudioLoudnessNormalizer, MeasurementBecomesTheSecondPassFilter) {
    // The limit 0.812831 is about -1.8 dB, a little under the -1.5 dB target peak. The limiter
    // works at 192 kHz, four times the output rate, so that it also sees peaks lying between the
    // 48 kHz samples.
    const QString limiter = QStringLiteral(",aresample=192000,alimiter=limit=0.812831:attack=5:"
                                           "release=50:level=false:latency=true,aresample=48000");
    // The gain is -16 minus the measured loudness, and the limiter joins when peak plus gain
    // passes its ceiling. In the first case -16 + 23.54 = 7.54 dB, which lifts the peak from -7.96
    // to -0.42 dB, so it is limited. With a gain of 14 dB, a peak of -15.50 lands on -1.5, above
    // -1.8, and is limited too, while -15.90 lands on -1.9 and gets the plain volume filter.
    const struct {
        const char* name;
        QString measurement;
        QString filter;
    } cases[] = {
        {"the gain would take the peak past the target: limited",
         measurement("-23.54", "-7.96", "-34.05"), QStringLiteral("volume=7.540000dB") + limiter},
        {"the peak stays under the target with the gain", measurement("-30.00", "-20.00", "-40.00"),
         QStringLiteral("volume=14.000000dB")},
        {"at the target peak, past the limiter's ceiling under it",
         measurement("-30.00", "-15.50", "-40.00"), QStringLiteral("volume=14.000000dB") + limiter},
        {"just under the limiter's ceiling", measurement("-30.00", "-15.90", "-40.00"),
         QStringLiteral("volume=14.000000dB")},
        {"too loud", measurement("-10.00", "-0.50", "-20.00"),
         QStringLiteral("volume=-6.000000dB")},
        // A silent stream is passed through; one without integrated loudness gets the dynamic
        // pass.
        {"silent", measurement("-inf", "-inf", "-inf"), QStringLiteral("anull")},
        {"no integrated loudness", measurement("-inf", "-40.00", "-inf"),
         AudioLoudnessNormalizer::target},
        // Text after the object still reads when it holds no braces.
        {"text after the object",
         measurement("-inf", "-inf", "-inf") + QStringLiteral("[out#0] video:0kB audio:0kB\n"),
         QStringLiteral("anull")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AudioLoudnessNormalizer::filter(c.measurement), c.filter) << c.name;
}

TEST(AudioLoudnessNormalizer, MalformedMeasurementsAreRefused) {
    const QString good = measurement("-23.54", "-7.96", "-34.05");
    QString unclosed = good;
    // Cuts from the last closing brace onwards, so the fields stay complete and only the end of
    // the object is lost.
    unclosed.truncate(unclosed.lastIndexOf(u'}'));
    QString missingPeak = good;
    // The search text must match the line built by measurement() exactly, tab and newline
    // included. If that layout or the -7.96 above changes, nothing is removed and the case turns
    // into a valid measurement.
    missingPeak.replace(QStringLiteral("\t\"input_tp\" : \"-7.96\",\n"), QString());
    // A peak of -inf is refused only beside a finite loudness: the previous test accepts both as
    // -inf and reads them as silence.
    const std::vector<std::pair<const char*, QString>> cases{
        {"no closing brace", unclosed},
        {"closing brace before the last opening one", QStringLiteral("} {")},
        {"no object at all", QStringLiteral("loudnorm said nothing")},
        {"finite loudness with a -inf peak", measurement("-23.54", "-inf", "-34.05")},
        {"a value with a leading blank", measurement(" -23.54", "-7.96", "-34.05")},
        {"a value that is no number", measurement("-23.54", "loud", "-34.05")},
        {"the peak missing", missingPeak},
        {"a value that is no text", QStringLiteral("{\"input_i\": -23.54}")},
    };
    for (const auto& [name, text] : cases)
        EXPECT_EQ(failureOf([&] { AudioLoudnessNormalizer::filter(text); }),
                  MorvaneError::Case::malformedProbeOutput)
            << name;
}

TEST(AudioLoudnessNormalizer, FileWithoutSoundIsCopiedWithoutFfmpeg) {
    QTemporaryDir folder;
    // Any run of this program would record its arguments.
    test::FakeProgram program;
    // A run would therefore also fail the task, besides leaving the arguments file checked at the
    // end.
    program.exitCode = 1;
    const QString ffmpeg = program.write(folder.path(), QStringLiteral("ffmpeg"));
    const QString input = test::MediaFixtures::noAudio();
    const QString output = folder.filePath(QStringLiteral("normalized.mkv"));
    std::vector<double> progress;
    waitForTask(AudioLoudnessNormalizer::normalize(
        ffmpeg, input, output, 3, [&](double p) { progress.push_back(p); },
        CancellationToken::create()));
    QFile copy(output);
    QFile original(input);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), original.readAll());
    // Exactly one report, the final 1.0, since a copy has no measuring or correcting steps to
    // report.
    EXPECT_EQ(progress, std::vector<double>{1.0});
    EXPECT_FALSE(QFile::exists(ffmpeg + QStringLiteral(".args")));
}

// Each sound measured on its own, both corrected by one run: the quiet tone reaches -16 LUFS
// (measured by an independent meter), the silent one stays silent, the picture is copied.
TEST(AudioLoudnessNormalizer, TwoSoundsAreMeasuredApartAndCorrectedTogether) {
    QTemporaryDir folder;
    test::LoggedFFmpeg ffmpeg;
    const QString output = folder.filePath(QStringLiteral("normalized.mkv"));
    std::vector<double> progress;
    waitForTask(AudioLoudnessNormalizer::normalize(
        ffmpeg.path(), quietAndSilent(), output, 4, [&](double p) { progress.push_back(p); },
        CancellationToken::create()));

    const std::vector<QStringList> runs = ffmpeg.runs();
    // Two measurements and one correction. This is an assertion because the lines below index into
    // the list.
    ASSERT_EQ(runs.size(), 3u);
    for (int k = 0; k < 2; ++k) {
        const QStringList& run = runs[static_cast<std::size_t>(k)];
        // Stream 0 is the picture, so sound k is stream k + 1. If the option were absent, indexOf
        // would give -1 and the comparison would fall on the first argument, failing without
        // reading out of range.
        EXPECT_EQ(run[run.indexOf(QStringLiteral("-map")) + 1], QStringLiteral("0:%1").arg(k + 1));
        // The measurement runs through the same preparation as the correction, so the measured
        // values hold for the signal that the gain is applied to.
        EXPECT_EQ(run[run.indexOf(QStringLiteral("-af")) + 1],
                  AudioLoudnessNormalizer::preparation + u',' + AudioLoudnessNormalizer::target +
                      QStringLiteral(":print_format=json"));
    }
    const QStringList& correction = runs[2];
    // The number in -filter:a:0 counts only the sounds of the output, unlike the 0:1 used for
    // mapping above. Here 0 is the tone and 1 the silence.
    const QString first = correction[correction.indexOf(QStringLiteral("-filter:a:0")) + 1];
    // Only the start is compared, because the gain depends on what ffmpeg measured.
    EXPECT_TRUE(first.startsWith(AudioLoudnessNormalizer::preparation + QStringLiteral(",volume=")))
        << first.toStdString();
    // apad fills a short sound with silence up to 4 seconds and atrim cuts a long one there, so
    // both end at the duration given to normalize().
    EXPECT_TRUE(first.endsWith(QStringLiteral(",apad=whole_dur=4.000000,atrim=duration=4.000000")));
    EXPECT_EQ(correction[correction.indexOf(QStringLiteral("-filter:a:1")) + 1],
              AudioLoudnessNormalizer::preparation +
                  QStringLiteral(",anull,apad=whole_dur=4.000000,atrim=duration=4.000000"));
    EXPECT_EQ(correction.last(), output);

    ASSERT_FALSE(progress.empty());
    // Progress must not fall back when one run ends and the next begins; equal neighbours are
    // allowed.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GE(progress.front(), 0.0);
    EXPECT_EQ(progress.back(), 1.0);

    const test::Loudness levelled = test::loudness(test::decodedSound(output, 2, 48000, 0));
    EXPECT_NEAR(levelled.integrated, -16, 0.5);
    EXPECT_LE(levelled.truePeak, -1.0);
    const std::vector<float> silent = test::decodedSound(output, 2, 48000, 1);
    // 4 seconds at 48000 frames of 2 channels make 384000 samples.
    EXPECT_EQ(silent.size(), std::size_t{4 * 48000 * 2});
    // Compares by magnitude, so a negative sample counts as much as a positive one, and demands
    // exact zeros.
    EXPECT_EQ(*std::max_element(silent.begin(), silent.end(),
                                [](float a, float b) { return std::abs(a) < std::abs(b); }),
              0.0f);
    EXPECT_NEAR(test::soundFrequency(output), 440, 1);
}

// Two seconds of a quiet hum with a click every half second (none on the first sample): one gain
// to -16 LUFS would take the clicks far past the ceiling. The result reaches the target under
// the ceiling, to the sample as long as the input.
TEST(AudioLoudnessNormalizer, AShortSoundWithClicksReachesTheTargetUnderTheCeiling) {
    // At 48 kHz, 24000 samples are half a second, and the offset of 12000 puts the first click at
    // 0.25 s. Samples 12000, 36000, 60000 and 84000 each start a click two samples long. The
    // backslashes keep ffmpeg from reading the commas as separators between filters.
    const QString clicks = test::MediaFixtures::make(
        QStringLiteral("loudness-clicks.wav"),
        {"-f", "lavfi", "-i",
         "aevalsrc=0.03*sin(2*PI*220*t)+0.6*lt(mod(n+12000\\,24000)\\,2):s=48000:d=2", "-c:a",
         "pcm_f32le"});
    const test::Loudness before = test::loudness(test::decodedSound(clicks, 2, 48000, 0));
    // Makes sure the source is hard enough: with the plain gain its peak would end more than 10 dB
    // above the target, so the result cannot pass without limiting.
    ASSERT_GT(before.truePeak + AudioLoudnessNormalizer::targetLoudness - before.integrated,
              AudioLoudnessNormalizer::targetPeak + 10);
    QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("normalized.caf"));
    waitForTask(AudioLoudnessNormalizer::normalize(*ToolLocator::locateMediaTools().ffmpeg, clicks,
                                                   output, 2, {}, CancellationToken::create()));

    const std::vector<float> sound = test::decodedSound(output, 2, 48000, 0);
    EXPECT_EQ(sound.size(), std::size_t{2 * 48000 * 2});
    const test::Loudness levelled = test::loudness(sound);
    EXPECT_NEAR(levelled.integrated, AudioLoudnessNormalizer::targetLoudness, 1);
    EXPECT_LE(levelled.truePeak, AudioLoudnessNormalizer::targetPeak);
}

// The sound of Megamind.avi, whose last AC-3 frame is cut short: decoding it is an error, which
// every player conceals. The file is levelled whole, to its own length.
TEST(AudioLoudnessNormalizer, ASoundWhoseLastFrameIsCutIsLevelled) {
    const QString megamind = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/Megamind.avi");
    if (!QFile::exists(megamind))
        GTEST_SKIP() << "opencv-doc is not installed";
    // Copying the stream keeps the cut frame as it is; encoding it again would write whole frames
    // and the test would lose its subject.
    const QString cut = test::MediaFixtures::make(QStringLiteral("megamind-sound.mka"),
                                                  {"-i", megamind, "-map", "0:1", "-c", "copy"});
    QTemporaryDir folder;
    const QString output = folder.filePath(QStringLiteral("normalized.mkv"));
    waitForTask(AudioLoudnessNormalizer::normalize(*ToolLocator::locateMediaTools().ffmpeg, cut,
                                                   output, 11.261261, {},
                                                   CancellationToken::create()));

    const std::vector<float> sound = test::decodedSound(output, 2, 48000, 0);
    // The file's own length, which Matroska keeps to the millisecond.
    EXPECT_NEAR(static_cast<double>(sound.size()) / 2 / 48000, 11.261261, 0.005);
    EXPECT_NEAR(test::loudness(sound).integrated, -16, 1);
}

TEST(AudioLoudnessNormalizer, FailedMeasurementNamesTheProgram) {
    QTemporaryDir folder;
    test::FakeProgram program;
    program.standardError = QStringLiteral("broken");
    program.exitCode = 3;
    // The unusual name shows that the message takes the program's name from the path it was given,
    // not from a fixed "ffmpeg".
    const QString ffmpeg = program.write(folder.path(), QStringLiteral("ffmpeg-old"));
    try {
        waitForTask(AudioLoudnessNormalizer::normalize(ffmpeg, quietAndSilent(),
                                                       folder.filePath(QStringLiteral("out.mkv")),
                                                       4, {}, CancellationToken::create()));
        // Reached only when normalize() does not throw; the checks in the handler would otherwise
        // be skipped and the test would pass.
        ADD_FAILURE() << "the failed run was not reported";
    } catch (const MorvaneError& error) {
        EXPECT_EQ(error.errorCase(), MorvaneError::Case::processFailed);
        EXPECT_TRUE(error.errorDescription().contains(QStringLiteral("ffmpeg-old")))
            << error.errorDescription().toStdString();
    }
    // A failed measurement must not leave an output that could be taken for a finished one.
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("out.mkv"))));
}

} // namespace
} // namespace morvane
