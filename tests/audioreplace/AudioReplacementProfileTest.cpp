#include "audio/AudioReplacementError.h"
#include "audioreplace/AudioReplacementServiceInternal.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace morvane {
namespace {

using AudioReplacementService::Profile;
using AudioReplacementService::profile;

constexpr int frame = Profile::frameLength;

// An analysis signal file of the samples, in a folder of the test.
class SignalFile {
public:
    explicit SignalFile(const std::vector<float>& samples) {
        path = folder.filePath(QStringLiteral("сигнал.f32"));
        write(QByteArray(reinterpret_cast<const char*>(samples.data()),
                         qsizetype(samples.size() * sizeof(float))));
    }
    explicit SignalFile(const QByteArray& bytes) {
        path = folder.filePath(QStringLiteral("сигнал.f32"));
        write(bytes);
    }

    QString path;

private:
    void write(const QByteArray& bytes) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir folder;
};

// `seconds` of digital silence with a constant 0.5 over the given frames [first, last].
std::vector<float> bursts(double seconds, std::vector<std::pair<int, int>> loud) {
    std::vector<float> samples(std::size_t(seconds * 4000), 0.0f);
    for (const auto& [first, last] : loud)
        std::fill(samples.begin() + first * frame, samples.begin() + (last + 1) * frame, 0.5f);
    return samples;
}

Profile profileOf(const std::vector<float>& samples, double maximumDuration) {
    const SignalFile file(samples);
    return profile(file.path, maximumDuration, *CancellationToken::create());
}

void expectNoSamples(const QString& path, double maximumDuration) {
    try {
        profile(path, maximumDuration, *CancellationToken::create());
        ADD_FAILURE() << "a profile of nothing";
    } catch (const AudioReplacementError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("В аудиофайле нет декодированных сэмплов."));
    }
}

TEST(AudioReplacementProfile, NothingToAnalyseIsAnError) {
    expectNoSamples(SignalFile(QByteArray(3, '\x01')).path, 10);
    expectNoSamples(SignalFile(std::vector<float>(400, 0.5f)).path, 0);
    QTemporaryDir folder;
    EXPECT_ANY_THROW(
        profile(folder.filePath(QStringLiteral("нет.f32")), 10, *CancellationToken::create()));
}

TEST(AudioReplacementProfile, TheLastFrameHoldsWhatIsLeft) {
    // 100 samples: a frame of 80 at 0.5 and one of 20 at −0.25, and a trailing part of a sample.
    std::vector<float> samples(100, 0.5f);
    std::fill(samples.begin() + 80, samples.end(), -0.25f);
    QByteArray bytes(reinterpret_cast<const char*>(samples.data()), 400);
    bytes.append(2, '\x7f');
    const SignalFile file(bytes);
    const Profile measured = profile(file.path, 60, *CancellationToken::create());
    ASSERT_EQ(measured.rms.size(), 2u);
    EXPECT_FLOAT_EQ(measured.rms[0], 0.5f);
    EXPECT_FLOAT_EQ(measured.rms[1], 0.25f);
    for (const auto& band : measured.bands) {
        ASSERT_EQ(band.size(), 2u);
        EXPECT_EQ(band[0], 0.0f);
        EXPECT_LE(std::abs(band[1]), 4.0f);
    }

    // The maximum duration cuts the signal before the frames are made: 0.021 s is 84 samples.
    EXPECT_EQ(profileOf(samples, 0.021).rms.size(), 2u);
    EXPECT_EQ(profileOf(samples, 0.02).rms.size(), 1u);
}

TEST(AudioReplacementProfile, SamplesThatAreNoNumbersCountAsSilence) {
    std::vector<float> samples(160, 0.5f);
    std::fill(samples.begin() + 80, samples.end(), std::numeric_limits<float>::quiet_NaN());
    samples[100] = std::numeric_limits<float>::infinity();
    const Profile measured = profileOf(samples, 60);
    EXPECT_EQ(measured.rms, (std::vector<float>{0.5f, 0.0f}));
    for (const auto& band : measured.bands)
        EXPECT_TRUE(std::isfinite(band[1]));
}

TEST(AudioReplacementProfile, ActiveRanges) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> loud;
        std::vector<AudioReplacementRange> ranges;
    };
    const Case cases[] = {
        {"digital silence", {}, {}},
        {"two loud frames", {{10, 11}}, {}},
        {"three loud frames", {{10, 12}}, {{0.14, 0.36}}},
        {"a run at the start is not widened before 0", {{0, 4}}, {{0, 0.2}}},
        {"a run at the end stops at the maximum duration", {{145, 149}}, {{2.84, 3}}},
        // The padded ranges lie 0.54 s apart.
        {"bursts 0.7 s apart become one", {{10, 19}, {55, 64}}, {{0.14, 1.4}}},
        // The padded ranges lie 0.74 s apart.
        {"bursts 0.9 s apart stay two", {{10, 19}, {65, 74}}, {{0.14, 0.5}, {1.24, 1.6}}},
    };
    for (const Case& c : cases) {
        const Profile measured = profileOf(bursts(3, c.loud), 3);
        ASSERT_EQ(measured.rms.size(), 150u) << c.what;
        ASSERT_EQ(measured.activeRanges.size(), c.ranges.size()) << c.what;
        for (std::size_t i = 0; i < c.ranges.size(); ++i) {
            EXPECT_NEAR(measured.activeRanges[i].start, c.ranges[i].start, 1e-12) << c.what;
            EXPECT_NEAR(measured.activeRanges[i].end, c.ranges[i].end, 1e-12) << c.what;
        }
    }
}

TEST(AudioReplacementProfile, BandChangesAreLimitedToFour) {
    const Profile measured = profileOf(bursts(1, {{10, 12}}), 1);
    for (const auto& band : measured.bands) {
        // From digital silence (the 1e-14 floor) into a loud frame: far more than 4.
        EXPECT_EQ(band[10], 4.0f);
        EXPECT_EQ(band[5], 0.0f);
        for (const float change : band)
            EXPECT_LE(std::abs(change), 4.0f);
    }
}

// After 10 s of digital silence the filters hold nothing of the past, so a passage that follows
// such a pause is measured the same wherever it lies. Eight minutes are measured in parts at
// once, and the parts begin inside the later passages, some in their steady stretch, where
// filters that begin afresh there settle a little apart from those that come through the
// passage.
TEST(AudioReplacementProfile, APassageAfterAPauseIsMeasuredTheSameWhereverItLies) {
    constexpr int passageFrames = 2350;
    constexpr int pauseFrames = 500;
    std::minstd_rand random(7);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    std::vector<float> passage(std::size_t(passageFrames * frame));
    // 3 s of noise, 20 ms at 0.6 and 20 s at a steady 0.3, which filters coming from above
    // and from below settle on apart, and noise again.
    for (std::size_t i = 0; i < passage.size(); ++i)
        passage[i] = i < 150 * frame || i >= 1151 * frame ? noise(random)
                     : i < 151 * frame                    ? 0.6f
                                                          : 0.3f;
    std::vector<float> samples;
    while (samples.size() < std::size_t(8 * 60 * 4000)) {
        samples.insert(samples.end(), passage.begin(), passage.end());
        samples.resize(samples.size() + std::size_t(pauseFrames * frame), 0.0f);
    }
    const Profile measured = profileOf(samples, double(samples.size()) / 4000);
    const std::size_t repeats = samples.size() / std::size_t((passageFrames + pauseFrames) * frame);
    ASSERT_EQ(measured.rms.size(), repeats * (passageFrames + pauseFrames));
    for (std::size_t k = 1; k < repeats; ++k) {
        const std::size_t first = k * (passageFrames + pauseFrames);
        // Frame 0 of a passage changes from the pause before it, the first one from nothing.
        for (std::size_t j = 1; j < passageFrames; ++j) {
            ASSERT_EQ(measured.rms[first + j], measured.rms[j])
                << "passage " << k << ", frame " << j;
            for (const auto& band : measured.bands)
                ASSERT_EQ(band[first + j], band[j]) << "passage " << k << ", frame " << j;
        }
    }
}

TEST(AudioReplacementProfile, ACancelledTokenStopsIt) {
    const SignalFile file(bursts(10, {{10, 200}}));
    const CancellationTokenPtr token = CancellationToken::create();
    token->cancel();
    EXPECT_THROW(profile(file.path, 10, *token), CancelledError);
}

} // namespace
} // namespace morvane
