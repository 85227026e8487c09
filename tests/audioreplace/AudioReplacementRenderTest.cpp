/*
 * Stitches replacement recordings into a video's sound with the real ffmpeg and checks the
 * samples, levels, error texts and leftover files. `steady` or a fixture gives a sound file,
 * `recording` places it and `analysisOf` joins the placements to the video; two tests take the
 * analyser's placements instead. `render` waits for the stitch, and `read` loads the result as a
 * `Sound` to be measured. A file must be in its final state before it is wrapped, because its
 * identity is taken then and compared when rendering starts. Every test writes its result in a
 * temporary folder of its own, so whatever stays behind can be listed.
 */
#include "ReplacementSignals.h"
#include "audio/AudioLoudnessNormalizer.h"
#include "audio/AudioReplacementError.h"
#include "audio/AudioReplacementService.h"
#include "audioreplace/AudioReplacementService.h"
#include "audioreplace/AudioReplacementStitch.h"
#include "platform/ErrorDescription.h"
#include "platform/PcmFile.h"
#include "platform/TemporaryFolder.h"
#include "support/AwaitTask.h"
#include "support/FullTemporaryFolder.h"
#include "support/LoggedFFmpeg.h"
#include "support/LoudnessMeter.h"
#include "support/MediaFixtures.h"
#include "support/SmallDisk.h"
#include "tools/ToolLocator.h"
#include "tools/TruncatedSourceError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <utime.h>

namespace morvane {
namespace {

using test::waitForTask;
namespace Signals = test::ReplacementSignals;

// The tests need an installed ffmpeg: the locator's result is dereferenced directly.
QString ffmpeg() {
    return *ToolLocator::locateMediaTools().ffmpeg;
}

// A steady level, so that fades and gains show plainly.
QString steady(const QString& name, int channels, double seconds) {
    // aevalsrc makes one channel for each expression between the bars, so two channels need
    // `0.25|0.25`.
    QString expression = QStringLiteral("0.25");
    for (int c = 1; c < channels; ++c)
        expression += QStringLiteral("|0.25");
    // The file name holds only `name`, not the channels or the length, so a name keeps one shape
    // throughout the tests: "video" is 2 channels for 5 s, "mono" 1 channel for 6 s, "stereo" 2
    // channels for 6 s.
    return test::MediaFixtures::make(
        QStringLiteral("replacement-render-") + name + QStringLiteral(".wav"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("aevalsrc=%1:s=48000:d=%2").arg(expression).arg(seconds),
         QStringLiteral("-c:a"), QStringLiteral("pcm_f32le")});
}

// A placement as a successful match would leave it, without running the analysis. `start` is in
// the video's time, while `ranges` are in the recording's own time: a take at 40 with the range
// {0, 20} covers the video from 40 to 60 s.
AudioReplacementFile recording(const QString& path, double start, double duration,
                               std::vector<AudioReplacementRange> ranges) {
    AudioReplacementFile file;
    file.url = QUrl::fromLocalFile(path);
    file.sourceDuration = duration;
    file.status = AudioReplacementMatch::matched;
    file.alignedStart = start;
    file.confidence = 0.9;
    file.activeRanges = std::move(ranges);
    // Taken from the file as it is now. A file rewritten after this call would be refused as
    // changed, so tests that copy or cut a file do it first.
    file.sourceIdentity = AudioReplacementService::identity(file.url);
    return file;
}

// `duration` sets the length of the result, whatever the recordings' lengths are: a 6 s take on a
// 5 s video gives 5 s of sound.
AudioReplacementAnalysis analysisOf(const QString& reference, double duration,
                                    std::vector<AudioReplacementFile> files) {
    AudioReplacementAnalysis analysis;
    analysis.referenceURL = QUrl::fromLocalFile(reference);
    analysis.referenceIdentity = AudioReplacementService::identity(analysis.referenceURL);
    analysis.duration = duration;
    analysis.files = std::move(files);
    return analysis;
}

// A whole file in memory, with its channels interleaved: in stereo, frame 3 of channel 1 is sample
// 3 * 2 + 1 = 7. `frames` divides by `channels`, so it needs a sound filled by `read`. `at` checks
// no range, and callers stay within `frames`.
struct Sound {
    int channels = 0;
    std::vector<float> samples;

    std::int64_t frames() const { return std::int64_t(samples.size()) / channels; }
    float at(std::int64_t frame, int channel = 0) const {
        return samples[std::size_t(frame * channels + channel)];
    }
    // Root mean square of the first channel over [from, to) seconds, in dB.
    double level(double from, double to) const {
        // The seconds are turned into frames at 48000 a second, the rate of the files measured
        // here. A steady 0.25 gives 10 * log10(0.0625), about -12 dB, and pure silence gives minus
        // infinity. The span must hold at least one frame, as the sum is divided by its length.
        double sum = 0;
        const auto a = std::int64_t(from * 48000);
        const auto b = std::int64_t(to * 48000);
        for (std::int64_t k = a; k < b; ++k)
            sum += double(at(k)) * at(k);
        return 10 * std::log10(sum / double(b - a));
    }
};

Sound read(const QString& path) {
    PcmFile file = PcmFile::open(path);
    Sound sound{file.channels(), {}};
    // Room for the interleaved samples of all channels, while `read` below counts in frames. A
    // short read fails the test but still returns the sound, its tail left at zero.
    sound.samples.resize(std::size_t(file.frameCount() * file.channels()));
    EXPECT_EQ(file.read(sound.samples.data(), file.frameCount()), file.frameCount());
    return sound;
}

// The stitch keeps its work in a folder beside the output, under a name that starts with a dot, so
// the listing has to ask for hidden entries. A folder that does not exist lists as empty.
QStringList leftovers(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral(".Morvane-AudioStitch-*")},
                                  QDir::AllEntries | QDir::Hidden);
}

// Blocks until the stitch ends and lets its errors out as exceptions, which the tests catch by
// type. The default token is created anew on each call, so cancelling one render cannot touch
// another. With `fill` the video's own sound plays where no recording does; without it such a gap
// is an error.
QUrl render(const AudioReplacementAnalysis& analysis, const QString& output,
            const QString& tool = ffmpeg(), bool fill = true,
            AudioReplacementService::Progress progress = {},
            CancellationTokenPtr token = CancellationToken::create()) {
    return waitForTask(AudioReplacementService::render(analysis, QUrl::fromLocalFile(output), fill,
                                                       tool, std::move(progress), token));
}

TEST(AudioReplacementRender, OnePieceIsTheVideosLengthWithFadedEnds) {
    QTemporaryDir folder;
    const QString video = steady(QStringLiteral("video"), 2, 5);
    const QString mono = steady(QStringLiteral("mono"), 1, 6);
    // The recording lasts a second longer than the video, so the piece has to be cut at 5 s.
    const auto analysis = analysisOf(video, 5, {recording(mono, 0, 6, {{0, 6}})});
    // The test does not create the subfolder: rendering has to make it.
    const QString output = folder.filePath(QStringLiteral("звук/Сшитый звук.wav"));
    test::LoggedFFmpeg logged;
    std::vector<std::pair<double, QString>> reports;
    EXPECT_EQ(render(analysis, output, logged.path(), false,
                     [&reports](double f, const QString& text) { reports.emplace_back(f, text); }),
              QUrl::fromLocalFile(output));

    const Sound sound = read(output);
    ASSERT_EQ(sound.channels, 2);
    ASSERT_EQ(sound.frames(), 240000);
    // Levelling changes the 0.25 of the source, so the full level is taken from the result itself,
    // at a frame well past the fade.
    const float full = sound.at(1000);
    EXPECT_GT(full, 0.1f);
    // The fade takes 144 frames, 3 ms at 48000 a second: it starts from exact silence, frame 143
    // is still below the full level and frame 144 has reached it. The last frame, 5 * 48000 - 1 =
    // 239999, is silent again.
    EXPECT_EQ(sound.at(0), 0.0f);
    EXPECT_LT(sound.at(143), full);
    EXPECT_FLOAT_EQ(sound.at(144), full);
    EXPECT_FLOAT_EQ(sound.at(144, 1), full);
    EXPECT_EQ(sound.at(239999), 0.0f);
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The intermediate files are CAF, but the result must be a WAV, which starts with these four
    // bytes.
    EXPECT_EQ(file.read(4), QByteArray("RIFF"));

    // The mono recording was spread to both channels.
    const auto runs = logged.runs();
    ASSERT_FALSE(runs.empty());
    // The exact count pins the whole command: an argument added to it or dropped from it fails
    // here.
    EXPECT_EQ(runs[0].size(), 16);
    // `contains` compares whole arguments, so the filter chain must match to the letter. The mono
    // channel is copied to both sides before resampling, and `first_pts=0` makes the stream start
    // at time 0, so that frame numbers can stand for times.
    EXPECT_TRUE(runs[0].contains(QStringLiteral(
        "pan=stereo|c0=c0|c1=c0,aresample=48000:first_pts=0,aformat=channel_layouts=stereo")));
    EXPECT_TRUE(leftovers(QFileInfo(output).path()).isEmpty());
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front(), std::make_pair(0.0, QStringLiteral("Выравниваю громкость 1 из 1…")));
    EXPECT_EQ(reports.back(), std::make_pair(1.0, QStringLiteral("Сшитый звук готов")));
}

TEST(AudioReplacementRender, PiecesOfOneSourceDecodeItOnce) {
    QTemporaryDir folder;
    const QString video = steady(QStringLiteral("video"), 2, 5);
    const QString stereo = steady(QStringLiteral("stereo"), 2, 6);
    // The two ranges leave 2 to 3 s uncovered and the second runs past the video's end, so the
    // plan is the take for 0 to 2, the video for 2 to 3 and the take again for 3 to 5.
    const auto analysis = analysisOf(video, 5, {recording(stereo, 0, 6, {{0, 2}, {3, 6}})});
    ASSERT_EQ(analysis.plan().pieces.size(), 3u);
    test::LoggedFFmpeg logged;
    render(analysis, folder.filePath(QStringLiteral("out.wav")), logged.path());

    int decodes = 0;
    int cuts = 0;
    // A run that names the recording itself decodes it; a run that reads the levelled copy only
    // cuts a piece from it. Decoding once per piece would still give the right length, so only the
    // logged commands show the difference.
    for (const QStringList& run : logged.runs()) {
        if (run.contains(stereo)) {
            ++decodes;
            // A stereo recording needs no `pan` step, unlike the mono one in the test above.
            EXPECT_EQ(run.at(run.indexOf(QStringLiteral("-af")) + 1),
                      QStringLiteral("aresample=48000:first_pts=0,aformat=channel_layouts=stereo"));
        }
        // The number of arguments and the place of the input tell a cut from the other runs that
        // may name the same levelled file.
        if (run.size() == 15 && run.at(5).endsWith(QStringLiteral("/levelled-0.caf")))
            ++cuts;
    }
    EXPECT_EQ(decodes, 1);
    EXPECT_EQ(cuts, 2);
    EXPECT_EQ(read(folder.filePath(QStringLiteral("out.wav"))).frames(), 240000);
}

TEST(AudioReplacementRender, WhatCannotBeStitchedIsRefusedBeforeAnyWork) {
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString video = dir.filePath(QStringLiteral("видео.wav"));
    const QString take = dir.filePath(QStringLiteral("дубль 2.wav"));
    ASSERT_TRUE(QFile::copy(steady(QStringLiteral("video"), 2, 5), video));
    ASSERT_TRUE(QFile::copy(steady(QStringLiteral("stereo"), 2, 6), take));
    const QString existing = dir.filePath(QStringLiteral("занято.wav"));
    // Leaves an empty file under the name: the temporary `QFile` closes at the end of the
    // statement.
    QFile(existing).open(QIODevice::WriteOnly);

    AudioReplacementFile unusable = recording(take, 0, 6, {{0, 6}});
    unusable.status = AudioReplacementMatch::unmatched;
    const auto covering = analysisOf(video, 5, {recording(take, 0, 6, {{0, 6}})});
    const auto gapped = analysisOf(video, 5, {recording(take, 0, 6, {{0, 2}})});
    // The files stay as they are and only the recorded identity is altered, which looks the same
    // to the comparison as a file replaced after the analysis.
    auto changedTake = covering;
    changedTake.files[0].sourceIdentity += u'x';
    auto changedVideo = covering;
    changedVideo.referenceIdentity += u'x';
    // Each case breaks one condition. An analysis with no recordings is refused even with `fill`
    // set, so the video's sound alone is no reason to stitch. The message about a changed take
    // names it by its file name without the extension: "дубль 2.wav" becomes «дубль 2».
    const struct {
        AudioReplacementAnalysis analysis;
        bool fill;
        QString output;
        QString message;
    } cases[] = {
        {covering, true, existing,
         QStringLiteral("Файл результата уже существует. Выберите другое имя.")},
        {gapped, false, dir.filePath(QStringLiteral("a.wav")),
         QStringLiteral("Есть непокрытые участки. Добавьте записи или подтвердите использование "
                        "исходного звука.")},
        {analysisOf(video, 5, {unusable}), false, dir.filePath(QStringLiteral("a.wav")),
         QStringLiteral("Нет подтверждённых записей для сшивки.")},
        {analysisOf(video, 5, {}), true, dir.filePath(QStringLiteral("a.wav")),
         QStringLiteral("Нет подтверждённых записей для сшивки.")},
        {changedTake, true, dir.filePath(QStringLiteral("a.wav")),
         QStringLiteral("Запись «дубль 2» изменилась. Повторите анализ.")},
        {changedVideo, true, dir.filePath(QStringLiteral("a.wav")),
         QStringLiteral("Исходный звук изменился. Повторите сопоставление.")},
    };
    test::LoggedFFmpeg logged;
    for (const auto& c : cases) {
        try {
            render(c.analysis, c.output, logged.path(), c.fill);
            // Reached only when nothing was thrown; the expected message tells which case passed.
            ADD_FAILURE() << c.message.toStdString();
        } catch (const AudioReplacementError& error) {
            EXPECT_EQ(error.message(), c.message);
        }
    }
    EXPECT_TRUE(logged.runs().empty());
    // The three entries are the video, the take and the occupied name, so no refused case left a
    // result or a work folder. The occupied file is still empty, which shows that it was not
    // written over.
    EXPECT_EQ(dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(), 3);
    EXPECT_EQ(QFileInfo(existing).size(), 0);
}

TEST(AudioReplacementRender, AStitchThatComesOutWrongIsRefused) {
    QTemporaryDir folder;
    const QString result = folder.filePath(QStringLiteral("result.wav"));
    const CancellationTokenPtr token = CancellationToken::create();
    try {
        // No pieces give no frames, while 48000 are asked for: the total is checked even when
        // there was nothing to copy.
        AudioReplacementStitch::stitch(result, {}, 48000, *token);
        ADD_FAILURE() << "an empty stitch passed for a second";
    } catch (const AudioReplacementError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Сшитый звук не совпал с длительностью видео."));
    }
    const QString piece = folder.filePath(QStringLiteral("cut-0.caf"));
    PcmFile file = PcmFile::createFloatCaf(piece, 48000, 2);
    // 2000 samples in two channels are 1000 frames, the count `write` takes.
    const std::vector<float> samples(2000, 0.5f);
    file.write(samples.data(), 1000);
    // The stitch opens the piece by its path, so the file has to be finished first.
    file.close();
    // The piece holds 1000 frames. Asking for 1001 has to fail, since one frame is missing; asking
    // for 999 succeeds, and the extra frame is left out of the result. Both turns use the same
    // result path, so a refused stitch must not block the next one.
    for (const std::int64_t frames : {std::int64_t(1001), std::int64_t(999)}) {
        try {
            AudioReplacementStitch::stitch(result, {{piece, frames, 0, true, true}}, frames,
                                           *token);
            // Reached only when the stitch succeeded, which is right for 999 alone; the handler
            // below holds the opposite rule for 1001.
            EXPECT_EQ(frames, 999) << "a short piece passed";
            EXPECT_EQ(read(result).frames(), 999);
        } catch (const AudioReplacementError& error) {
            EXPECT_EQ(frames, 1001);
            EXPECT_EQ(error.message(),
                      QStringLiteral("Длительность нормализованного участка не совпала с планом."));
        }
    }
}

TEST(AudioReplacementRender, ACancelledStitchLeavesNothingBehind) {
    QTemporaryDir folder;
    // Four minutes make the writing long enough to be caught in the act: at 8 bytes for a frame of
    // float stereo the result grows to about 92 MB.
    const QString video = test::MediaFixtures::make(
        QStringLiteral("replacement-render-minutes.wav"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("anoisesrc=d=240:c=pink:r=48000:a=0.1"), QStringLiteral("-c:a"),
         QStringLiteral("pcm_f32le")});
    // With `fill` set, an unmatched recording does not stop the stitch, as an empty list would:
    // the video's own sound plays the whole length, and no take has to be prepared.
    AudioReplacementFile unusable = recording(video, 0, 240, {});
    unusable.status = AudioReplacementMatch::unmatched;
    const QString output = folder.filePath(QStringLiteral("out.wav"));
    const CancellationTokenPtr token = CancellationToken::create();
    // Atomic because the watcher writes it while the test's thread may read it.
    std::atomic<bool> seen = false;
    std::thread watcher;
    const auto progress = [&](double, const QString&) {
        // The first report starts the watcher and later ones find it running. Assigning a new
        // thread to one that is still joinable would end the program.
        if (watcher.joinable())
            return;
        // Cancels as soon as the result is being written.
        watcher = std::thread([&] {
            // At 200 µs or more a turn this gives up after 40 s at the earliest. It then cancels
            // all the same, so that the test ends, and `seen` stays false to show that the writing
            // was never observed.
            for (int i = 0; i < 200000 && !seen; ++i) {
                for (const QString& work : leftovers(folder.path()))
                    if (QFileInfo::exists(folder.filePath(work + QStringLiteral("/result.wav"))))
                        seen = true;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            token->cancel();
        });
    };
    EXPECT_THROW(
        render(analysisOf(video, 240, {unusable}), output, ffmpeg(), true, progress, token),
        CancelledError);
    // The watcher uses the folder, the token and the flag by reference, so it has to end before
    // they go out of scope. Joining also makes its last write to `seen` visible below.
    watcher.join();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(QFileInfo::exists(output));
    EXPECT_TRUE(leftovers(folder.path()).isEmpty());
}

// 10 s of the video's speech, 5 s of room tone 60 dB down, 10 s of speech.
QString takeWithAPause() {
    // Each cut gets its timestamps restarted from 0, because concat expects every segment to begin
    // there. The fixed seed makes the same noise each time, and an amplitude of 0.001 is the 60 dB
    // below full scale.
    return test::MediaFixtures::make(
        QStringLiteral("replacement-render-pause.wav"),
        {QStringLiteral("-i"), Signals::videoSound(), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), QStringLiteral("anoisesrc=d=5:c=pink:r=48000:a=0.001:seed=3"),
         QStringLiteral("-filter_complex"),
         QStringLiteral("[0:a]atrim=1:11,asetpts=N/SR/TB[a];[0:a]atrim=15:25,asetpts=N/SR/TB[b];"
                        "[a][1:a][b]concat=n=3:v=0:a=1"),
         QStringLiteral("-c:a"), QStringLiteral("pcm_f32le")});
}

// The pause of a take with a pause is played by the video's own sound, and neither it nor the
// speech changes its level against the rest.
TEST(AudioReplacementRender, EverySourceKeepsItsOwnLevelsAcrossItsPieces) {
    QTemporaryDir folder;
    const QDir dir(folder.path());
    const QString take = takeWithAPause();
    const QString video = dir.filePath(QStringLiteral("video.wav"));
    // The video is a copy of the take, so a single `before` serves as the reference both for the
    // take's pieces and for the one filled from the video.
    ASSERT_TRUE(QFile::copy(take, video));
    // The ranges leave out the pause from 10 to 15 s, which becomes the middle piece and comes
    // from the other source.
    const auto analysis = analysisOf(video, 25, {recording(take, 0, 25, {{0, 10}, {15, 25}})});
    ASSERT_EQ(analysis.plan().pieces.size(), 3u);
    const QString output = dir.filePath(QStringLiteral("out.wav"));
    render(analysis, output);

    const Sound before = read(take);
    const Sound after = read(output);
    // Each difference is the gain a stretch received. The windows stay at least a second away from
    // 10 and 15 s, so that the fades at the boundaries do not count.
    const double first = after.level(2, 8) - before.level(2, 8);
    const double second = after.level(17, 23) - before.level(17, 23);
    const double pause = after.level(11, 14) - before.level(11, 14);
    // Both speech pieces come from one source and must share its gain closely. The pause has a
    // gain found for another source, hence the wider tolerance of 1 dB.
    EXPECT_NEAR(first, second, 0.1);
    EXPECT_NEAR(pause, first, 1);
    EXPECT_LT(after.level(11, 14), after.level(2, 8) - 25) << "the pause was raised";
}

// The same take played whole: levelling speech to the target takes its peak limiter, and the
// take's gain holds through the pause, where nothing is limited, as it does through the speech:
// the room tone is not raised towards the loudness of speech.
TEST(AudioReplacementRender, TheGainHoldsThroughATakesPause) {
    QTemporaryDir folder;
    const QString take = takeWithAPause();
    const QString video = folder.filePath(QStringLiteral("video.wav"));
    ASSERT_TRUE(QFile::copy(take, video));
    const QString output = folder.filePath(QStringLiteral("out.wav"));
    // One range covers the whole take and `fill` is off, so there is a single piece and the pause
    // cannot come from the video.
    render(analysisOf(video, 25, {recording(take, 0, 25, {{0, 25}})}), output, ffmpeg(), false);

    const Sound before = read(take);
    const Sound after = read(output);
    // Infinities of opposite sign let the first window set both bounds.
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -std::numeric_limits<double>::infinity();
    // Nine windows of half a second, from 10.25 to 14.75 s, stay a quarter of a second inside the
    // pause at both ends, clear of the speech.
    for (double at = 10.25; at < 14.7; at += 0.5) {
        const double gain = after.level(at, at + 0.5) - before.level(at, at + 0.5);
        lowest = std::min(lowest, gain);
        highest = std::max(highest, gain);
    }
    EXPECT_LT(highest - lowest, 0.1) << "the gain moved through the pause";
    // In the pause nothing is limited, so its gain is the take's plain gain. Speech may fall below
    // it by what the limiter takes from the peaks, up to 1 dB, but may not rise above it beyond
    // the 0.05 dB left for measuring. Were the pause levelled by itself, its gain would lie far
    // above that of the speech.
    for (const double from : {1.0, 16.0}) {
        const double speech = after.level(from, from + 8) - before.level(from, from + 8);
        EXPECT_LE(speech, lowest + 0.05) << "the pause was raised against the speech at " << from;
        EXPECT_GT(speech, lowest - 1) << "the limiter took more than the peaks at " << from;
    }
}

// Three takes of the video's speech at the levels and peaks of ordinary recordings, the last
// quiet speech with loud clicks: one gain brings none of them to -16 LUFS without passing the
// -1.5 dBTP ceiling. The stitched sound reaches the target loudness in each take's stretch and
// as a whole, measured by a meter of its own, with its true peak under the ceiling.
TEST(AudioReplacementRender, SpeechAtAnyLevelIsStitchedAtTheTargetLoudness) {
    QTemporaryDir folder;
    const QString video = Signals::videoSound();
    // The takes start at 0, 20 and 40 s and last 20 s each, so they cover the 60 s without gaps.
    // In the last filter a click is three samples long and comes every 110400 frames; the offset
    // of 55200 puts the first one at 1.15 s. The comma is escaped because a bare one would end the
    // filter.
    const struct {
        int from;
        QString filter;
    } takes[] = {
        // About -24.3 LUFS with its peak at -6.3 dBTP.
        {0, QStringLiteral("volume=0.54")},
        // About -19.7 LUFS, -2.0 dBTP.
        {20, QStringLiteral("volume=0.81")},
        // About -28.6 LUFS, with a click to -6 dBFS every 2.3 s.
        {40, QStringLiteral("volume=0.29,aeval=val(0)+0.5*lt(mod(n+55200\\,110400)\\,3):c=same")},
    };
    std::vector<AudioReplacementFile> files;
    for (const auto& take : takes) {
        const QString path =
            Signals::cut(video, QStringLiteral("level-%1").arg(take.from), take.from * 48000, 20,
                         take.filter + QStringLiteral(",pan=stereo|c0=c0|c1=c0"));
        const test::Loudness own = test::loudness(path, 0, 20);
        // Makes sure that the take is a hard case. The target allows a peak of -1.5 + 16 = 14.5 dB
        // above the loudness, and the first take has about 18: the 8.3 dB that bring it from -24.3
        // to -16 LUFS would lift its peak from -6.3 to +2 dBTP. Without this check a plain gain
        // could pass the test.
        ASSERT_GT(own.truePeak - own.integrated,
                  AudioLoudnessNormalizer::targetPeak - AudioLoudnessNormalizer::targetLoudness)
            << "one gain would reach the target at " << take.from;
        files.push_back(recording(path, take.from, 20, {{0, 20}}));
    }
    const QString output = folder.filePath(QStringLiteral("Сшитый звук.wav"));
    render(analysisOf(video, 60, files), output, ffmpeg(), false);

    const test::Loudness whole = test::loudness(output, 0, 60);
    EXPECT_NEAR(whole.integrated, AudioLoudnessNormalizer::targetLoudness, 1);
    EXPECT_LE(whole.truePeak, AudioLoudnessNormalizer::targetPeak);
    // Measured one by one as well, since a loud take could make up for a quiet one in the loudness
    // of the whole.
    for (const auto& take : takes)
        EXPECT_NEAR(test::loudness(output, take.from, 20).integrated,
                    AudioLoudnessNormalizer::targetLoudness, 1)
            << "the take at " << take.from;
}

// The lag, within ±2 ms, at which `sound` from `at` seconds best matches `original` over 1 s.
int lag(const Sound& sound, const Sound& original, double at) {
    // A cross-correlation of the first channels, tried at each shift from -96 to 96 frames. A
    // positive result means that `sound` plays the original's content early: if its frame 1000
    // holds the original's frame 1010, the answer is 10. The original is read up to 96 frames
    // beyond the second on both sides, so `at` must leave that room.
    const auto from = std::int64_t(at * 48000);
    int best = 0;
    // Silence scores 0 at every shift, which beats -1 once, at the first: the answer is then -96,
    // outside the bound the test below allows, so a missing sound cannot pass for an aligned one.
    double bestScore = -1;
    for (int shift = -96; shift <= 96; ++shift) {
        double score = 0;
        for (std::int64_t k = from; k < from + 48000; ++k)
            score += double(sound.at(k)) * original.at(k + shift);
        if (score > bestScore) {
            bestScore = score;
            best = shift;
        }
    }
    return best;
}

// Three recordings of the video's speech, at three levels, analysed and stitched with the
// video's own sound in the gaps: the result lies on the video's sound to the sample, and no
// boundary changes the level by more than the original changes there.
TEST(AudioReplacementRender, ThreeRecordingsAreStitchedInPlaceWithoutJumps) {
    QTemporaryDir folder;
    const QString video = Signals::videoSound();
    // The takes cover 2 to 20, 22 to 38 and 41 to 60 s, and the video fills the rest. Left
    // unlevelled, the take at half volume would be 6 dB off the video at its boundaries.
    const std::vector<QUrl> takes{
        QUrl::fromLocalFile(Signals::cut(video, QStringLiteral("stitch-1"), 2 * 48000, 18,
                                         QStringLiteral("volume=0.5"))),
        QUrl::fromLocalFile(Signals::cut(video, QStringLiteral("stitch-2"), 22 * 48000, 16,
                                         QStringLiteral("volume=1.5"))),
        QUrl::fromLocalFile(Signals::cut(video, QStringLiteral("stitch-3"), 41 * 48000, 19,
                                         QStringLiteral("anull")))};
    // The takes are handed over without their positions, so the placements rendered below are the
    // analyser's own.
    const auto analysis = waitForTask(AudioReplacementService::analyze(
        QUrl::fromLocalFile(video), 0, 60, takes, ffmpeg(),
        *ToolLocator::locateMediaTools().ffprobe, folder.filePath(QStringLiteral("signals")), {},
        CancellationToken::create()));
    for (const AudioReplacementFile& file : analysis.files)
        ASSERT_TRUE(file.canUse()) << file.issue.value_or(QString()).toStdString();
    const QString output = folder.filePath(QStringLiteral("Сшитый звук.wav"));
    render(analysis, output);

    const Sound original = read(video);
    const Sound sound = read(output);
    ASSERT_EQ(sound.frames(), 60 * 48000);
    // Two spots inside each take, none in the gaps, where the video's own sound would match itself
    // anyway. The bound of 48 frames is 1 ms.
    for (const double at : {5.0, 12.0, 25.0, 33.0, 45.0, 55.0})
        EXPECT_LE(std::abs(lag(sound, original, at)), 48) << at;
    for (const AudioReplacementPiece& piece : analysis.plan().pieces) {
        // The piece at the start has nothing before it to compare with.
        if (piece.start < 0.2)
            continue;
        const double b = piece.start;
        // Compares 80 ms on either side, leaving out the 20 ms next to the boundary. Speech may
        // itself rise or fall there, so the same step is taken in the original: where that falls
        // by 6 dB, the result may fall by 5 to 7.
        const double change = sound.level(b + 0.02, b + 0.1) - sound.level(b - 0.1, b - 0.02);
        const double own = original.level(b + 0.02, b + 0.1) - original.level(b - 0.1, b - 0.02);
        EXPECT_NEAR(change, own, 1) << "at " << b;
    }
}

// A real film with AC3 sound in its second stream, and a mono 44.1 kHz recording of a part of
// it; a film without sound is no recording.
TEST(AudioReplacementRender, ARealFilmsSoundIsReplacedByARecordingOfIt) {
    const QString film = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/Megamind.avi");
    const QString mute = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/vtest.avi");
    if (!QFileInfo::exists(film) || !QFileInfo::exists(mute))
        GTEST_SKIP() << "the OpenCV sample films are not installed";
    // The take is the film's sound from 3 to 9 s, which sets both the expected start and the span
    // in which it must be heard.
    const QString take = test::MediaFixtures::make(
        QStringLiteral("replacement-render-film-take.wav"),
        {QStringLiteral("-ss"), QStringLiteral("3"), QStringLiteral("-t"), QStringLiteral("6"),
         QStringLiteral("-i"), film, QStringLiteral("-vn"), QStringLiteral("-ac"),
         QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("44100")});
    QTemporaryDir folder;
    const auto analysis = waitForTask(AudioReplacementService::analyze(
        QUrl::fromLocalFile(film), 1, 11, {QUrl::fromLocalFile(take), QUrl::fromLocalFile(mute)},
        ffmpeg(), *ToolLocator::locateMediaTools().ffprobe,
        folder.filePath(QStringLiteral("signals")), {}, CancellationToken::create()));
    // Each recording given gets an entry, in the order given, even one that cannot be used. The
    // failed film keeps its reason in its entry and does not prevent the stitch below.
    ASSERT_EQ(analysis.files.size(), 2u);
    const AudioReplacementFile& placed = analysis.files[0];
    EXPECT_TRUE(placed.canUse()) << placed.issue.value_or(QString()).toStdString();
    ASSERT_TRUE(placed.alignedStart);
    EXPECT_NEAR(*placed.alignedStart, 3, 0.05);
    EXPECT_EQ(analysis.files[1].status, AudioReplacementMatch::failed);
    EXPECT_EQ(analysis.files[1].issue,
              QStringLiteral("В файле не найдена аудиодорожка с доступной длительностью."));

    const QString output = folder.filePath(QStringLiteral("Сшитый звук.wav"));
    render(analysis, output);
    const Sound sound = read(output);
    EXPECT_EQ(sound.channels, 2);
    EXPECT_EQ(sound.frames(), 11 * 48000);
    // The window from 4 to 8 s lies inside the take, a second away from both of its ends.
    EXPECT_GT(sound.level(4, 8), -40) << "the recording is heard";
}

// A recording whose header promises 6 s but whose data ends at half: its pieces would be padded
// with silence. The stitch is refused with the time the recording ends at, and leaves nothing.
TEST(AudioReplacementRender, ARecordingThatEndsEarlyIsRefusedWithTheTimeItEndsAt) {
    QTemporaryDir folder;
    const QString video = steady(QStringLiteral("video"), 2, 5);
    const QString whole = steady(QStringLiteral("mono"), 1, 6);
    const QString cut = folder.filePath(QStringLiteral("запись.wav"));
    {
        // The header is copied unchanged from the start of the file, so it still promises 6 s
        // while the data stops near 3 s. The block closes both files, which puts the bytes on disk
        // before the recording is wrapped and read.
        QFile from(whole);
        QFile to(cut);
        ASSERT_TRUE(from.open(QIODevice::ReadOnly) && to.open(QIODevice::WriteOnly));
        to.write(from.read(from.size() / 2));
    }
    // The identity is taken from the file already cut, so it matches when rendering starts and the
    // refusal comes from the missing data, not from a changed file.
    const auto analysis = analysisOf(video, 5, {recording(cut, 0, 6, {{0, 6}})});
    const QString output = folder.filePath(QStringLiteral("звук/Сшитый звук.wav"));
    test::LoggedFFmpeg logged;
    try {
        render(analysis, output, logged.path());
        ADD_FAILURE() << "the stitch succeeded";
    } catch (const TruncatedSourceError& error) {
        EXPECT_EQ(error.path(), cut);
        // Half of the file also halves the header's few bytes, so the data ends slightly off 3 s,
        // well within the tolerance.
        EXPECT_NEAR(error.dataEnd(), 3, 0.01);
    }
    // The shortage is found before ffmpeg is started at all.
    EXPECT_TRUE(logged.runs().empty());
    EXPECT_FALSE(QFile::exists(output));
    EXPECT_TRUE(leftovers(QFileInfo(output).absolutePath()).isEmpty());
}

// The stitched file's disk full: its name is told, not the work file the decoding wrote. A full
// temporary folder, where each run's output is captured, says so. Neither leaves a file.
TEST(AudioReplacementRender, AFullDiskAndAFullTemporaryFolderAreToldInRussian) {
    QTemporaryDir folder;
    const QString video = steady(QStringLiteral("video"), 2, 5);
    const QString mono = steady(QStringLiteral("mono"), 1, 6);
    const auto analysis = analysisOf(video, 5, {recording(mono, 0, 6, {{0, 6}})});
    {
        const QString disk = folder.filePath(QStringLiteral("disk"));
        // The block ends this disk's life before the second half begins. If it cannot be mounted,
        // the skip leaves the whole test, the second half included.
        const test::SmallDisk small(disk);
        if (!small.isMounted())
            GTEST_SKIP() << "cannot mount a small file system here: " << small.why().toStdString();
        // Five seconds of float stereo are almost 2 MB.
        const QString output = disk + QStringLiteral("/Сшитый звук.wav");
        try {
            render(analysis, output);
            ADD_FAILURE() << "the stitch succeeded";
        } catch (const std::exception& error) {
            // The type of the error does not matter here, only the sentence the user would read,
            // which must name the output.
            EXPECT_EQ(describeError(error, output), test::SmallDisk::sentence(output));
        }
        EXPECT_EQ(QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList());
    }
    const QString output = folder.filePath(QStringLiteral("Сшитый звук.wav"));
    // Made only after the fixtures and the analysis, so that the rendering alone meets the full
    // folder. The output goes to `folder`, which still has room.
    const test::FullTemporaryFolder full;
    if (!full.isMounted())
        GTEST_SKIP() << "cannot mount a small file system here: " << full.why().toStdString();
    try {
        render(analysis, output);
        ADD_FAILURE() << "the stitch succeeded";
    } catch (const TemporaryFolderError& error) {
        EXPECT_EQ(describeError(error, output), full.sentence());
    }
    EXPECT_FALSE(QFile::exists(output));
    EXPECT_TRUE(leftovers(folder.path()).isEmpty());
    // Nothing that the failed run began to write may stay in the temporary folder either.
    EXPECT_EQ(full.entries(), QStringList());
}

} // namespace
} // namespace morvane
