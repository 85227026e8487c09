/*
 * Writes real audio files into temporary folders, reads them back and compares samples, formats
 * and frame counts. PcmFile counts in frames, while its buffers are interleaved floats, so a
 * stereo buffer holds two values per frame. A file is written, closed and then opened again for
 * reading. The media decoder and ffprobe serve as independent readers, and failures to open arrive
 * as PcmFile::Error.
 */
#include "platform/PcmFile.h"

#include "platform/av/AudioReader.h"
#include "support/MediaFixtures.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

using namespace morvane;
using namespace morvane::test;

namespace {

// Frame f of channel c: a ramp distinct in every sample.
float rampSample(std::int64_t f, int c) {
    // Frame 47,999 gives 0.47999 in channel 0 and -0.02001 in channel 1, so swapped channels or a
    // slip of one frame would show.
    return float(f) / 100'000.0f + (c == 0 ? 0.0f : -0.5f);
}

TEST(PcmFile, WrittenRampReadsBackExactlyAndSeeksByFrame) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("ramp.caf"));
    constexpr std::int64_t frames = 100'000;
    std::vector<float> ramp(frames * 2);
    for (std::int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < 2; ++c)
            ramp[f * 2 + c] = rampSample(f, c);
    PcmFile written = PcmFile::createFloatCaf(path, 48'000, 2);
    // Two writes: the file grows block by block as the engine writes it.
    written.write(ramp.data(), 60'000);
    // The pointer moves by floats and the count is in frames: 120,000 floats are the 60,000 stereo
    // frames already written, and 40,000 frames remain.
    written.write(ramp.data() + 120'000, frames - 60'000);
    EXPECT_EQ(written.frameCount(), frames);
    written.close();

    PcmFile read = PcmFile::open(path);
    EXPECT_EQ(read.sampleRate(), 48'000);
    EXPECT_EQ(read.channels(), 2);
    ASSERT_EQ(read.frameCount(), frames);
    // Room for ten frames more than the file has. The read below asks for them and must return a
    // short count at the end of the file, not an error.
    std::vector<float> back(frames * 2 + 20);
    EXPECT_EQ(read.read(back.data(), frames + 10), frames);
    // Drops the spare room so that the comparison covers just the frames that were read.
    back.resize(frames * 2);
    EXPECT_EQ(back, ramp);

    // Seeking is by frame, not by sample. The read then runs on into frame 48,000, whose first
    // channel lands in sample[2].
    read.seek(47'999);
    float sample[4] = {};
    EXPECT_EQ(read.read(sample, 2), 2);
    EXPECT_EQ(sample[0], rampSample(47'999, 0));
    EXPECT_EQ(sample[1], rampSample(47'999, 1));
    EXPECT_EQ(sample[2], rampSample(48'000, 0));

    // A copy in the same format keeps container, rate and channels.
    const QString copyPath = folder.filePath(QStringLiteral("copy.caf"));
    PcmFile copy = PcmFile::createLike(copyPath, read);
    copy.write(sample, 2);
    copy.close();
    const PcmFile copied = PcmFile::open(copyPath);
    EXPECT_EQ(copied.sampleRate(), 48'000);
    EXPECT_EQ(copied.channels(), 2);
    EXPECT_EQ(copied.frameCount(), 2);
}

TEST(PcmFile, FfmpegCafMatchesTheMediaDecoder) {
    // The bar in the expression separates two channels with different tones, so mixed-up channels
    // cannot match. At 48,000 Hz, 1.5 seconds make 72,000 frames.
    const QString path = MediaFixtures::make(
        QStringLiteral("pcm-tone.caf"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("aevalsrc=0.5*sin(2*PI*1000*t)|0.25*sin(2*PI*440*t):s=48000:d=1.5"),
         QStringLiteral("-c:a"), QStringLiteral("pcm_f32le")});
    PcmFile file = PcmFile::open(path);
    // These checks stop the test on failure because the buffer below is sized for exactly this
    // channel and frame count.
    ASSERT_EQ(file.channels(), 2);
    ASSERT_EQ(file.frameCount(), 72'000);
    std::vector<float> ours(72'000 * 2);
    ASSERT_EQ(file.read(ours.data(), 72'000), 72'000);
    const std::vector<float> decoded = av::AudioReader(path).read(0, 72'000);
    // The loop indexes both vectors by the size of one, so the sizes have to agree first.
    ASSERT_EQ(decoded.size(), ours.size());
    float largest = 0;
    for (std::size_t i = 0; i < ours.size(); ++i)
        largest = std::max(largest, std::fabs(ours[i] - decoded[i]));
    EXPECT_LT(largest, 1e-6f);
}

// A float WAV stays an ordinary WAV while its sizes fit the header's 32 bits and becomes RF64
// beyond: 3.2 hours of 48 kHz stereo float are 4.4 GB.
TEST(PcmFile, AFloatWavTurnsIntoRf64PastFourGibibytes) {
    QTemporaryDir folder;
    // The first four bytes of the file name its container, which tells RIFF from RF64.
    const auto header = [](const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.read(4);
    };
    const QString small = folder.filePath(QStringLiteral("small.wav"));
    PcmFile written = PcmFile::createFloatWav(small, 48'000, 2);
    const std::vector<float> ramp{0.25f, -0.25f, 0.5f, -0.5f};
    written.write(ramp.data(), 2);
    written.close();
    EXPECT_EQ(header(small), QByteArray("RIFF"));
    PcmFile read = PcmFile::open(small);
    std::vector<float> back(4);
    ASSERT_EQ(read.read(back.data(), 2), 2);
    EXPECT_EQ(back, ramp);

    // 11,520 seconds of 48,000 frames at 8 bytes make 4,423,680,000 bytes, just over the
    // 4,294,967,296 that 32 bits can count.
    constexpr std::int64_t seconds = 11'520;
    const std::filesystem::space_info space =
        std::filesystem::space(QFile::encodeName(folder.path()).toStdString());
    // One second takes 384,000 bytes, and 2 GiB are kept free on top. The small-file checks above
    // have already run when the test is skipped here.
    if (space.available < std::uintmax_t(seconds) * 384'000 + (std::uintmax_t(2) << 30))
        GTEST_SKIP() << "too little free disk space for a file past 4 GiB";
    // The temporary folder deletes its contents when the test ends, so the large file does not
    // stay on the disk.
    const QString large = folder.filePath(QStringLiteral("large.wav"));
    PcmFile big = PcmFile::createFloatWav(large, 48'000, 2);
    const std::vector<float> second(48'000 * 2, 0.0f);
    for (std::int64_t s = 0; s < seconds; ++s)
        big.write(second.data(), 48'000);
    big.close();
    EXPECT_EQ(header(large), QByteArray("RF64"));
    QProcess probe;
    // These options make ffprobe print the bare duration in seconds, which can be converted to a
    // number directly.
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("format=duration"), QStringLiteral("-of"),
                 QStringLiteral("default=nw=1:nk=1"), large});
    ASSERT_TRUE(probe.waitForFinished(60'000));
    EXPECT_NEAR(probe.readAllStandardOutput().trimmed().toDouble(), double(seconds), 0.01);
    EXPECT_EQ(PcmFile::open(large).frameCount(), seconds * 48'000);
}

TEST(PcmFile, MissingAndTruncatedFilesAreRefusedWithTheirName) {
    QTemporaryDir folder;
    try {
        PcmFile::open(folder.filePath(QStringLiteral("нет.caf")));
        ADD_FAILURE() << "a missing file opened";
    } catch (const PcmFile::Error& error) {
        // Only the start of the message is compared, up to the colon. It must give the file's name
        // without its folder.
        EXPECT_TRUE(error.errorDescription().startsWith(
            QStringLiteral("Не удалось прочитать звуковой файл «нет.caf»: ")));
    }
    const QString path = folder.filePath(QStringLiteral("cut.caf"));
    PcmFile written = PcmFile::createFloatCaf(path, 48'000, 2);
    const std::vector<float> silence(2 * 10'000);
    written.write(silence.data(), 10'000);
    written.close();
    // Cuts off 800 bytes, the size of 100 stereo float frames. The refusal must come from open
    // itself, before any sample is read.
    QFile(path).resize(QFileInfo(path).size() - 800);
    EXPECT_THROW(PcmFile::open(path), PcmFile::Error);
}

} // namespace
