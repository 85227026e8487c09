#include "ReplacementSignals.h"
#include "audioreplace/AudioReplacementServiceInternal.h"
#include "audioreplace/AudioReplacementSignal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace morvane {
namespace {

using AudioReplacementService::align;
using AudioReplacementService::Match;
using AudioReplacementService::Profile;
using AudioReplacementService::waveformMatch;
using AudioReplacementService::webcamAgreement;
namespace Signals = test::ReplacementSignals;

Profile profileOf(const QString& signal, double maximumDuration) {
    return AudioReplacementService::profile(signal, maximumDuration, *CancellationToken::create());
}

// A recording's analysis signal with the offset at which it was cut.
struct Recording {
    const char* what;
    QString signal;
    double offset;
};

// The video's sound and its profile, made once for every test of the program.
class AudioReplacementMatching : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        video = Signals::analysis(Signals::videoSound());
        videoProfile = profileOf(video, 60);
    }

    static QString cut(const QString& name, int fromSample, double seconds,
                       const QString& filter = QStringLiteral("anull")) {
        return Signals::analysis(
            Signals::cut(Signals::videoSound(), name, fromSample, seconds, filter));
    }

    static inline QString video;
    static inline Profile videoProfile;
};

TEST_F(AudioReplacementMatching, ShiftedFilteredAndInvertedRecordingsAreFoundToTheSample) {
    const Recording recordings[] = {
        // Its first fine anchor lies in the 3 s that the video lacks: two anchors of three
        // score it.
        {"began 3 s before the video", Signals::analysis(Signals::earlyRecording()), -3},
        {"began 12.34 s after the video", cut(QStringLiteral("late"), 592320, 20), 12.34},
        {"another equaliser, from 25.5 s",
         cut(QStringLiteral("equalised"), 1224000, 20,
             QStringLiteral("equalizer=f=400:t=o:w=2:g=-6,equalizer=f=1500:t=o:w=2:g=5")),
         25.5},
        {"inverted, from 40.1 s",
         cut(QStringLiteral("inverted"), 1924800, 18, QStringLiteral("aeval=-val(0)")), 40.1},
    };
    std::printf("recording                        coarse: found offset score margin"
                "  fine: found offset score margin\n");
    for (const Recording& r : recordings) {
        const Profile candidate = profileOf(r.signal, 20);
        const Match coarse = align(videoProfile, candidate, *CancellationToken::create());
        const Match fine =
            waveformMatch(video, r.signal, 60, candidate, *CancellationToken::create());
        ASSERT_TRUE(coarse.offset && fine.offset) << r.what;
        std::printf("%-32s %s %+9.4f %.3f %.3f  %s %+10.5f %.3f %.3f\n", r.what,
                    coarse.score >= coarse.minimumScore ? "yes" : "no ", *coarse.offset,
                    coarse.score, coarse.margin, fine.score >= fine.minimumScore ? "yes" : "no ",
                    *fine.offset, fine.score, fine.margin);
        EXPECT_NEAR(*coarse.offset, r.offset, 0.02) << r.what;
        EXPECT_GE(coarse.score, Match::coarseMinimumScore) << r.what;
        EXPECT_EQ(coarse.minimumScore, 0.4);
        EXPECT_NEAR(*fine.offset, r.offset, 0.00025) << r.what;
        EXPECT_GE(fine.score, Match::fineMinimumScore) << r.what;
        EXPECT_EQ(fine.minimumScore, 0.72);
        EXPECT_GT(fine.margin, 0.055) << r.what;
    }
}

TEST_F(AudioReplacementMatching, AnInvertedRecordingScoresAsTheUpright) {
    const QString upright = cut(QStringLiteral("upright"), 1924800, 18);
    const QString inverted =
        cut(QStringLiteral("inverted"), 1924800, 18, QStringLiteral("aeval=-val(0)"));
    const Match a =
        waveformMatch(video, upright, 60, profileOf(upright, 18), *CancellationToken::create());
    const Match b =
        waveformMatch(video, inverted, 60, profileOf(inverted, 18), *CancellationToken::create());
    ASSERT_TRUE(a.offset && b.offset);
    EXPECT_EQ(*a.offset, *b.offset);
    EXPECT_NEAR(a.score, b.score, 1e-6);
}

TEST(AudioReplacementMatchingTwice, ASentenceSaidTwiceLeavesNoMargin) {
    const QString twiceSound = Signals::saidTwice();
    const QString twice = Signals::analysis(twiceSound);
    // 1.5 s … 7 s holds the first saying only: it lies at 1.5 s and at 9.5 s.
    const QString once = Signals::analysis(
        Signals::cut(twiceSound, QStringLiteral("once"), 72000, 5.5, QStringLiteral("anull")));
    const Profile candidate = profileOf(once, 5.5);
    const Match coarse = align(profileOf(twice, 16), candidate, *CancellationToken::create());
    const Match fine = waveformMatch(twice, once, 16, candidate, *CancellationToken::create());
    for (const Match& match : {coarse, fine}) {
        ASSERT_TRUE(match.offset);
        EXPECT_LT(std::min(std::abs(*match.offset - 1.5), std::abs(*match.offset - 9.5)), 0.02);
        EXPECT_GE(match.score, match.minimumScore);
        EXPECT_LT(match.margin, 0.055);
    }
}

// A take of the second microphone: `seconds` of the video's sound from `from` s.
struct Take {
    const char* what;
    double from;
    double seconds;
};

// Takes of a second microphone against a camera's 10 s (the video's sound from 14 s) that
// began and ended before, inside or after it. At the true offset the anchors of a longer take
// that lie before the camera's start or past its end are outside its sound; the anchors placed
// inside it find the take.
TEST(AudioReplacementMatchingCamera, ATakeLongerThanTheCameraAtEitherEndIsFound) {
    const QString camera = Signals::analysis(Signals::cameraClip());
    const Profile cameraProfile = profileOf(camera, 10);
    const Take takes[] = {
        {"4 s before the camera to 6 s after it", 10, 20},
        {"9 s before the camera to 11 s after it", 5, 30},
        {"3 s before the camera to 1 s before its end", 11, 12},
        {"1 s after the camera's start to 5 s after its end", 15, 14},
        {"2 s after the camera's start to 2 s before its end", 16, 6},
    };
    std::printf("take                                               coarse: offset score margin"
                "  fine: offset score margin\n");
    for (const Take& take : takes) {
        const QString recording =
            Signals::analysis(Signals::secondMicrophone(take.from, take.seconds));
        const double offset = take.from - 14;
        const Profile candidate = profileOf(recording, take.seconds);
        const Match coarse = align(cameraProfile, candidate, *CancellationToken::create());
        const Match fine =
            waveformMatch(camera, recording, 10, candidate, *CancellationToken::create());
        ASSERT_TRUE(coarse.offset && fine.offset) << take.what;
        std::printf("%-50s %+9.4f %.3f %.3f  %+10.5f %.3f %.3f\n", take.what, *coarse.offset,
                    coarse.score, coarse.margin, *fine.offset, fine.score, fine.margin);
        EXPECT_NEAR(*coarse.offset, offset, 0.02) << take.what;
        EXPECT_GE(coarse.score, Match::coarseMinimumScore) << take.what;
        EXPECT_GT(coarse.margin, 0.055) << take.what;
        EXPECT_NEAR(*fine.offset, offset, 0.00025) << take.what;
        EXPECT_GE(fine.score, Match::fineMinimumScore) << take.what;
        EXPECT_GT(fine.margin, 0.055) << take.what;
    }
}

// Takes of the same room that share nothing, or only a second at one end, with the camera:
// a window that does not hold the same sound scores far below the minimums even where it is the
// only one placed inside the camera's sound.
TEST(AudioReplacementMatchingCamera, ATakeSharingTooLittleWithTheCameraIsNotPlaced) {
    const QString camera = Signals::analysis(Signals::cameraClip());
    const Profile cameraProfile = profileOf(camera, 10);
    const Take takes[] = {
        {"20 s from 8 s after the camera's end", 32, 20},
        {"the 15 s up to 1 s after the camera's start", 0, 15},
        {"the 20 s from 1 s before the camera's end", 23, 20},
    };
    for (const Take& take : takes) {
        const QString recording =
            Signals::analysis(Signals::secondMicrophone(take.from, take.seconds));
        const Profile candidate = profileOf(recording, take.seconds);
        const Match coarse = align(cameraProfile, candidate, *CancellationToken::create());
        const Match fine =
            waveformMatch(camera, recording, 10, candidate, *CancellationToken::create());
        EXPECT_LT(coarse.score, Match::coarseMinimumScore) << take.what;
        EXPECT_LT(fine.score, Match::fineMinimumScore) << take.what;
    }
}

// The first `frames` frames of a profile, with the active ranges that lie in them.
Profile firstFrames(const Profile& profile, std::size_t frames) {
    Profile part;
    for (int k = 0; k < 4; ++k)
        part.bands[k].assign(profile.bands[k].begin(), profile.bands[k].begin() + frames);
    part.rms.assign(profile.rms.begin(), profile.rms.begin() + frames);
    part.activeRanges = {{0, double(frames) / Profile::framesPerSecond}};
    return part;
}

TEST_F(AudioReplacementMatching, TooLittleSoundGivesNoPosition) {
    const Match coarseNone{std::nullopt, 0, 0, 0.4};
    const auto token = CancellationToken::create();
    const Profile late = firstFrames(videoProfile, 500);
    EXPECT_EQ(align(videoProfile, firstFrames(videoProfile, 24), *token), coarseNone);
    EXPECT_EQ(align(firstFrames(videoProfile, 24), late, *token), coarseNone);
    Profile unheard = late;
    unheard.activeRanges.clear();
    EXPECT_EQ(align(videoProfile, unheard, *token), coarseNone);
    // 20 loud frames in silence: a window under 25 frames.
    Profile shortSound = late;
    std::fill(shortSound.rms.begin(), shortSound.rms.end(), 0.0f);
    std::fill(shortSound.rms.begin() + 100, shortSound.rms.begin() + 120, 0.5f);
    EXPECT_EQ(align(videoProfile, shortSound, *token), coarseNone);

    const Match fineNone{std::nullopt, 0, 0, 0.72};
    const AudioReplacementSignal reference = AudioReplacementSignal::read(video);
    const auto samples = reference.samples();
    const auto candidate = samples.subspan(40000, 40000);
    // 25 loud frames leave 17 inside the 80 ms edges: 1,360 samples, under 1,600.
    std::vector<float> rms(500, 0.0f);
    std::fill(rms.begin() + 100, rms.begin() + 125, 0.5f);
    EXPECT_EQ(waveformMatch(samples, candidate, rms, *token), fineNone);
    // 29 loud frames leave 21: 1,680 samples are enough.
    std::fill(rms.begin() + 125, rms.begin() + 129, 0.5f);
    const Match found = waveformMatch(samples, candidate, rms, *token);
    ASSERT_TRUE(found.offset);
    EXPECT_NEAR(*found.offset, 10, 0.00025);
    EXPECT_EQ(waveformMatch(samples, candidate, std::vector<float>(500, 0.0f), *token), fineNone);
    EXPECT_EQ(waveformMatch(samples, candidate, {}, *token), fineNone);
}

// A long reference is searched in parts at once, split near its quarters, thirds or half by
// the number of cores: 6-second pieces of it, each short enough to make a single anchor, are
// found to the frame at every position around those places and at both ends.
TEST(AudioReplacementMatchingLong, APieceOfALongReferenceIsFoundWhereverItLies) {
    constexpr int frames = 60300;
    constexpr int pieceFrames = 300;
    std::minstd_rand random(3);
    std::normal_distribution<float> changes(0, 1);
    Profile reference;
    reference.rms.assign(frames, 0.3f);
    for (auto& band : reference.bands)
        for (int i = 0; i < frames; ++i)
            band.push_back(std::clamp(changes(random), -4.0f, 4.0f));
    reference.activeRanges = {{0, double(frames) / Profile::framesPerSecond}};
    std::vector<int> starts{0, frames - pieceFrames};
    for (const int place : {15000, 20000, 30000, 40000, 45000})
        for (int start = place - 8; start <= place + 2; ++start)
            starts.push_back(start);
    const auto token = CancellationToken::create();
    for (const int start : starts) {
        Profile piece;
        for (int k = 0; k < 4; ++k)
            piece.bands[k].assign(reference.bands[k].begin() + start,
                                  reference.bands[k].begin() + start + pieceFrames);
        piece.rms.assign(pieceFrames, 0.3f);
        piece.activeRanges = {{0, double(pieceFrames) / Profile::framesPerSecond}};
        const Match found = align(reference, piece, *token);
        ASSERT_TRUE(found.offset) << start;
        EXPECT_NEAR(*found.offset, double(start) / Profile::framesPerSecond, 1e-9) << start;
        EXPECT_GT(found.score, 0.99) << start;
    }
}

TEST_F(AudioReplacementMatching, ProfilesAgreeOnlyAtTheTrueOffsetInsideTheReference) {
    const QString late = cut(QStringLiteral("late"), 592320, 20);
    const Profile candidate = profileOf(late, 20);
    EXPECT_TRUE(webcamAgreement(videoProfile, candidate, 12.34));
    EXPECT_TRUE(webcamAgreement(videoProfile, candidate, 12.345));
    EXPECT_FALSE(webcamAgreement(videoProfile, candidate, 20));
    // Windows before the reference's start or past its end.
    EXPECT_FALSE(webcamAgreement(videoProfile, candidate, -0.5));
    EXPECT_FALSE(webcamAgreement(videoProfile, candidate, 40.5));
    EXPECT_FALSE(webcamAgreement(videoProfile, candidate, std::nan("")));

    Profile silentReference;
    silentReference.rms.assign(400, 0.0f);
    for (auto& band : silentReference.bands)
        band.assign(400, 0.0f);
    const Profile silentCandidate = firstFrames(silentReference, 100);
    EXPECT_FALSE(webcamAgreement(silentReference, silentCandidate, 1));
    EXPECT_FALSE(webcamAgreement(silentReference, firstFrames(silentReference, 24), 1));
}

TEST_F(AudioReplacementMatching, ACancelledSearchStops) {
    const QString late = cut(QStringLiteral("late"), 592320, 20);
    const Profile candidate = profileOf(late, 20);
    const auto token = CancellationToken::create();
    token->cancel();
    EXPECT_THROW(align(videoProfile, candidate, *token), CancelledError);
    EXPECT_THROW(waveformMatch(video, late, 60, candidate, *token), CancelledError);
}

} // namespace
} // namespace morvane
