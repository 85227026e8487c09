/*
 * Checks how a list of sources becomes a merge plan: which lists are refused, whether streams are
 * copied or re-encoded, and what size, rate, container, sound and durations follow. The usual test
 * takes the matching pair from twoSources, alters a few fields in memory, then builds a
 * VideoMergePlan or asks incompatibilities for its reasons. Refusals arrive as exceptions, which
 * failure and mergeFailure turn into error cases that can be compared. The reason texts are shared
 * constants because the expected lists are compared word for word and in order.
 */
#include "merge/VideoMergePlan.h"

#include "HandMadeSource.h"
#include "core/MorvaneError.h"
#include "merge/VideoMergeError.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace morvane;
using morvane::test::h264Source;

namespace {

// Expected as soon as a source lacks "extradata_hash", even when all of them lack it: two absent
// hashes do not prove equal headers.
const QString noHashReason =
    QStringLiteral("Не удалось подтвердить совместимость заголовков видеокодека.");
// Expected when the video property maps differ in a value or in a key that only one of them has.
// The stream's position in the file does not count.
const QString videoReason = QStringLiteral(
    "Различаются параметры видео: кодек, размер, частота кадров, цвет или заголовки потока.");
// Expected when the chosen sounds differ or only part of the sources have one. A list in which no
// source has a chosen sound does not give it.
const QString soundReason =
    QStringLiteral("Различаются параметры выбранного звука или в части файлов нет аудио.");
// Expected for a "rotation" of 90 and also for a missing entry. Equal rotation in both files does
// not remove it, since it concerns the picture itself and not a difference.
const QString rotationReason = QStringLiteral("Поворот видео нужно применить к изображению.");
// Expected when audioIndex holds a number that no stream in the source's audio list carries.
const QString missingTrackReason = QStringLiteral("Выбранная аудиодорожка недоступна.");

// The baseline of the tests: unchanged, the pair gives no incompatibilities, so a reason found
// later comes from the test's own edit.
std::vector<MergeSource> twoSources() {
    return {h264Source(), h264Source(QStringLiteral("b.mp4"))};
}

// A null audio name drops only the choice of sound and leaves the stream in the list. With a name
// given, the source must have at least one audio stream, because front() on an empty vector is
// undefined.
void setCodecs(MergeSource& source, const char* video, const char* audio) {
    source.video.properties[QStringLiteral("codec_name")] = QString::fromLatin1(video);
    if (audio)
        source.audio.front().properties[QStringLiteral("codec_name")] = QString::fromLatin1(audio);
    else
        source.audioIndex.reset();
}

// Catches only the Error type asked for, so an exception of another type leaves the helper and
// fails the test. If nothing is thrown, the value-initialised Case returned might equal the
// expected one; the recorded failure still makes the test fail.
template <class Error, class Case> Case failure(const std::function<void()>& build) {
    try {
        build();
    } catch (const Error& error) {
        return error.errorCase();
    }
    ADD_FAILURE() << "the plan was built";
    return Case{};
}

// Takes its own copy of the list, as the plan is built from it by move. Loudness levelling is off
// here, so only the sources and the mode decide the outcome.
VideoMergeError::Case mergeFailure(std::vector<MergeSource> sources, VideoMergeMode mode) {
    return failure<VideoMergeError, VideoMergeError::Case>(
        [&] { VideoMergePlan(std::move(sources), mode, false); });
}

} // namespace

// The names are tested in both directions, and the lookup is exact: a capital letter, an empty
// text or a trailing space gives nullopt.
TEST(VideoMergeModeTest, RawValuesTitlesAndOrder) {
    // ASSERT stops the test here, because the next lines index the list up to 2.
    ASSERT_EQ(VideoMergeModes::allCases.size(), 3u);
    EXPECT_EQ(VideoMergeModes::allCases[0], VideoMergeMode::automatic);
    EXPECT_EQ(VideoMergeModes::allCases[1], VideoMergeMode::lossless);
    EXPECT_EQ(VideoMergeModes::allCases[2], VideoMergeMode::compatible);
    EXPECT_EQ(enumName(VideoMergeMode::automatic), "automatic");
    EXPECT_EQ(enumName(VideoMergeMode::lossless), "lossless");
    EXPECT_EQ(enumName(VideoMergeMode::compatible), "compatible");
    EXPECT_EQ(VideoMergeModes::title(VideoMergeMode::automatic), QStringLiteral("Автоматически"));
    EXPECT_EQ(VideoMergeModes::title(VideoMergeMode::lossless), QStringLiteral("Без потерь"));
    EXPECT_EQ(VideoMergeModes::title(VideoMergeMode::compatible),
              QStringLiteral("Совместимый MP4"));
    EXPECT_EQ(enumFromName<VideoMergeMode>("compatible"), VideoMergeMode::compatible);
    for (const char* other : {"Automatic", "", "precise", "lossless "})
        EXPECT_EQ(enumFromName<VideoMergeMode>(other), std::nullopt) << other;
}

// The reasons follow a blank line and are separated from each other by one newline, with none
// after the last.
TEST(VideoMergeErrorTest, Messages) {
    EXPECT_EQ(VideoMergeError::incompatible({videoReason, rotationReason}).errorDescription(),
              QStringLiteral("Склейка без потерь недоступна. Выберите «Автоматически» или "
                             "«Совместимый MP4».\n\n") +
                  videoReason + u'\n' + rotationReason);
    EXPECT_EQ(VideoMergeError::changedSource(QStringLiteral("клип 1.mp4")).errorDescription(),
              QStringLiteral("Исходник «клип 1.mp4» изменился или недоступен. Удалите его из "
                             "списка и добавьте снова."));
    EXPECT_EQ(
        VideoMergeError(VideoMergeError::Case::invalidSources).errorDescription(),
        QStringLiteral("Добавьте не менее двух локальных видеофайлов с корректной длительностью."));
    EXPECT_EQ(VideoMergeError(VideoMergeError::Case::outputExists).errorDescription(),
              QStringLiteral("Файл с таким именем уже существует. Выберите другое имя."));
}

// Ten spoiled lists in three modes make 30 attempts, each of which must end in invalidSources.
// Compatible mode is no way round these checks, since they concern the list and not the likeness
// of its streams.
TEST(VideoMergePlanTest, ListsThatCannotBeJoinedAreRefusedInEveryMode) {
    const double inf = std::numeric_limits<double>::infinity();
    // NaN needs its own row: each ordered comparison with it is false, so a test such as "duration
    // <= 0" would let it pass.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* what;
        std::function<void(std::vector<MergeSource>&)> spoil;
    };
    // The bad value sits sometimes in the first source and sometimes in the second, so a check
    // that looked at only one of them would fail a row.
    const Row rows[] = {
        {"no source", [](auto& sources) { sources.clear(); }},
        {"one source", [](auto& sources) { sources.pop_back(); }},
        {"duration 0", [](auto& sources) { sources[1].info.duration = 0; }},
        {"duration -1", [](auto& sources) { sources[1].info.duration = -1; }},
        {"duration inf", [inf](auto& sources) { sources[0].info.duration = inf; }},
        {"duration NaN", [nan](auto& sources) { sources[1].info.duration = nan; }},
        {"width 0", [](auto& sources) { sources[1].info.width = 0; }},
        {"height 0", [](auto& sources) { sources[0].info.height = 0; }},
        {"a web address",
         [](auto& sources) { sources[1].url = QUrl(QStringLiteral("https://example.org/b.mp4")); }},
        // Checked before the chosen sound: the list is refused as a whole.
        {"one source with a missing sound",
         [](auto& sources) {
             sources.pop_back();
             // Alone, an index without a stream gives noAudioTrack; with too short a list as well,
             // invalidSources must win.
             sources[0].audioIndex = 7;
         }},
    };
    for (const Row& row : rows)
        for (const VideoMergeMode mode : VideoMergeModes::allCases) {
            // A new pair for each mode, so that no edit from an earlier round is carried over.
            std::vector<MergeSource> sources = twoSources();
            row.spoil(sources);
            EXPECT_EQ(mergeFailure(sources, mode), VideoMergeError::Case::invalidSources)
                << row.what << ", " << enumName(mode);
        }
}

// A choice that names no stream is an error of its own type, MorvaneError, and is raised in
// compatible mode too, where differing streams are otherwise accepted. Merely asking for the
// reasons does not throw: it lists the sound difference and the missing track.
TEST(VideoMergePlanTest, AChosenSoundTheFileLacksIsNoAudioTrack) {
    std::vector<MergeSource> sources = twoSources();
    sources[1].audioIndex = 2;
    EXPECT_EQ(VideoMergePlan::incompatibilities(sources),
              QStringList({soundReason, missingTrackReason}));
    for (const VideoMergeMode mode : VideoMergeModes::allCases)
        EXPECT_EQ((failure<MorvaneError, MorvaneError::Case>(
                      [&] { VideoMergePlan(sources, mode, false); })),
                  MorvaneError::Case::noAudioTrack)
            << enumName(mode);
}

TEST(VideoMergePlanTest, IdenticalSourcesAreCopiedWithTheFirstOnesSizeAndRate) {
    std::vector<MergeSource> sources = twoSources();
    // Facts outside the compared streams do not matter for a copy.
    sources[1].info.width = 640;
    // Only info is changed here. The comparison reads video.properties, where both sources still
    // agree, so the copy stays possible.
    sources[1].info.height = 480;
    sources[1].info.nominalFrameRate = 25;
    sources[1].info.duration = 7;
    EXPECT_TRUE(VideoMergePlan::incompatibilities(sources).isEmpty());

    const VideoMergePlan plan(sources, VideoMergeMode::automatic, false);
    EXPECT_EQ(plan.sources, sources);
    // A plan asked for as automatic holds the mode that was settled on, here lossless.
    EXPECT_EQ(plan.mode, VideoMergeMode::lossless);
    EXPECT_EQ(plan.width, 320);
    EXPECT_EQ(plan.height, 240);
    EXPECT_EQ(plan.frameRate, 30);
    EXPECT_TRUE(plan.hasAudio);
    EXPECT_FALSE(plan.normalizeAudio);
    EXPECT_EQ(plan.outputExtension, QStringLiteral("mp4"));
    // The second source gives 7 of the 10 seconds, so the first lasts 3.
    EXPECT_EQ(plan.duration(), 10);
    // Asking for levelled sound does not turn a lossless join into a compatible one.
    EXPECT_EQ(VideoMergePlan(sources, VideoMergeMode::lossless, true).mode,
              VideoMergeMode::lossless);
}

// Each row compares the complete list, so a surplus, missing or misplaced reason fails it. The
// order is header hash, video, sound, rotation, missing track.
TEST(VideoMergePlanTest, ReasonsKeepTheirOrderAndNeverStopEachOther) {
    const auto rotate = [](MergeSource& source) {
        source.video.properties[QStringLiteral("rotation")] = QStringLiteral("90");
    };
    struct Row {
        const char* what;
        std::function<void(std::vector<MergeSource>&)> change;
        QStringList reasons;
    };
    const Row rows[] = {
        {"both rotated 90",
         [&](auto& sources) {
             // Both maps change alike, so the video reason stays out; with only the second source
             // turned, the next row expects it too.
             rotate(sources[0]);
             rotate(sources[1]);
         },
         {rotationReason}},
        {"the second rotated 90",
         [&](auto& sources) { rotate(sources[1]); },
         {videoReason, rotationReason}},
        {"no rotation entry",
         [](auto& sources) {
             // A source without the entry is not taken as upright, so inspection has to write "0"
             // for a file that is not turned.
             for (MergeSource& source : sources)
                 source.video.properties.erase(QStringLiteral("rotation"));
         },
         {rotationReason}},
        {"no header hash in identical files",
         [](auto& sources) {
             for (MergeSource& source : sources)
                 source.video.properties.erase(QStringLiteral("extradata_hash"));
         },
         {noHashReason}},
        {"no header hash in the second",
         [](auto& sources) { sources[1].video.properties.erase(QStringLiteral("extradata_hash")); },
         {noHashReason, videoReason}},
        {"another level",
         [](auto& sources) { sources[1].video.properties[QStringLiteral("level")] = "31"; },
         {videoReason}},
        {"a field only the second has",
         [](auto& sources) { sources[1].video.properties[QStringLiteral("color_range")] = "tv"; },
         {videoReason}},
        {"other stream positions",
         [](auto& sources) {
             sources[1].video.index = 1;
             sources[1].audio.front().index = 0;
             // The choice has to move along with the stream's index; left at the old number it
             // would name no stream and add two reasons.
             sources[1].audioIndex = 0;
         },
         {}},
        {"another sample rate",
         [](auto& sources) {
             sources[1].audio.front().properties[QStringLiteral("sample_rate")] = "44100";
         },
         {soundReason}},
        {"the first without sound",
         [](auto& sources) { sources[0].audioIndex.reset(); },
         {soundReason}},
        {"neither with sound",
         [](auto& sources) {
             // The first source keeps its audio stream and the second has none. They still match,
             // because only the chosen sound is compared.
             sources[0].audioIndex.reset();
             sources[1].audio.clear();
             sources[1].audioIndex.reset();
         },
         {}},
        {"every reason",
         [&](auto& sources) {
             // Three edits give five reasons: the erased hash brings the first and, as the maps
             // now differ, the second; the rotation brings the fourth; index 5 brings the sound
             // and missing track reasons.
             sources[0].video.properties.erase(QStringLiteral("extradata_hash"));
             rotate(sources[1]);
             sources[1].audioIndex = 5;
         },
         {noHashReason, videoReason, soundReason, rotationReason, missingTrackReason}},
    };
    for (const Row& row : rows) {
        std::vector<MergeSource> sources = twoSources();
        row.change(sources);
        EXPECT_EQ(VideoMergePlan::incompatibilities(sources), row.reasons) << row.what;
    }
    // An empty list yields no reasons, so an empty answer alone does not mean that a plan can be
    // built.
    EXPECT_TRUE(VideoMergePlan::incompatibilities({}).isEmpty());
}

// The same pair goes through two modes: automatic falls back to re-encoding, while an explicit
// lossless request is refused with the reason in its text.
TEST(VideoMergePlanTest, RotatedFilesAreReencodedAndRefusedForACopy) {
    std::vector<MergeSource> sources = twoSources();
    for (MergeSource& source : sources)
        source.video.properties[QStringLiteral("rotation")] = QStringLiteral("90");

    const VideoMergePlan plan(sources, VideoMergeMode::automatic, false);
    EXPECT_EQ(plan.mode, VideoMergeMode::compatible);
    EXPECT_EQ(plan.outputExtension, QStringLiteral("mp4"));
    // Written out instead of using mergeFailure because the message is checked along with the
    // case.
    try {
        VideoMergePlan(sources, VideoMergeMode::lossless, false);
        ADD_FAILURE() << "a copy of rotated files was planned";
    } catch (const VideoMergeError& error) {
        EXPECT_EQ(error.errorCase(), VideoMergeError::Case::incompatible);
        EXPECT_EQ(error.errorDescription(),
                  QStringLiteral("Склейка без потерь недоступна. Выберите «Автоматически» или "
                                 "«Совместимый MP4».\n\nПоворот видео нужно применить к "
                                 "изображению."));
    }
}

TEST(VideoMergePlanTest, ASourceWithoutSoundMakesTheJoinAReencodeWithSound) {
    std::vector<MergeSource> sources = twoSources();
    sources[1].audio.clear();
    sources[1].audioIndex.reset();
    EXPECT_EQ(VideoMergePlan::incompatibilities(sources), QStringList{soundReason});
    const VideoMergePlan plan(sources, VideoMergeMode::automatic, false);
    EXPECT_EQ(plan.mode, VideoMergeMode::compatible);
    // One source with sound is enough for the joined file to have a sound track.
    EXPECT_TRUE(plan.hasAudio);
}

// Both sources get the same codecs, so they stay compatible and a lossless plan can be built for
// each such row.
TEST(VideoMergePlanTest, TheContainerFollowsTheFirstFilesCodecs) {
    struct Row {
        const char* video;
        const char* audio; // none: no sound chosen
        bool normalize;
        VideoMergeMode mode;
        const char* extension;
    };
    // "opus" alone moves "hevc" from mp4 to mkv, "vp9" does so with any sound or none, and the
    // compatible row gives mp4 even for "vp9" with "opus".
    const Row rows[] = {
        {"h264", "aac", false, VideoMergeMode::lossless, "mp4"},
        {"mpeg4", "mp3", false, VideoMergeMode::lossless, "mp4"},
        {"av1", "alac", false, VideoMergeMode::lossless, "mp4"},
        {"hevc", "opus", false, VideoMergeMode::lossless, "mkv"},
        // Levelled sound is re-encoded, so only the picture has to suit MP4.
        {"hevc", "opus", true, VideoMergeMode::lossless, "mp4"},
        {"vp9", nullptr, false, VideoMergeMode::lossless, "mkv"},
        {"vp9", "aac", true, VideoMergeMode::lossless, "mkv"},
        {"h264", nullptr, true, VideoMergeMode::lossless, "mp4"},
        {"vp9", "opus", false, VideoMergeMode::compatible, "mp4"},
    };
    for (const Row& row : rows) {
        std::vector<MergeSource> sources = twoSources();
        for (MergeSource& source : sources)
            setCodecs(source, row.video, row.audio);
        const VideoMergePlan plan(sources, row.mode, row.normalize);
        EXPECT_EQ(plan.outputExtension, QString::fromLatin1(row.extension))
            << row.video << " " << (row.audio ? row.audio : "no sound") << " " << row.normalize;
    }
}

// Only the first source is altered, since it sets the plan's size and rate.
TEST(VideoMergePlanTest, FrameSizeIsRaisedToEvenAndTheRateLimited) {
    struct Row {
        int width, height;
        double rate;
        int planWidth, planHeight;
        double planRate;
    };
    // An odd side grows by one pixel, as 1279 to 1280 and 1 to 2. A rate of zero, below zero or
    // NaN becomes 30; others are held between 1 and 120, so 0.5 gives 1 and both 240 and infinity
    // give 120.
    const Row rows[] = {
        {1279, 719, 0, 1280, 720, 30},
        {1920, 1080, 240, 1920, 1080, 120},
        {1, 1, 0.5, 2, 2, 1},
        {640, 360, std::numeric_limits<double>::quiet_NaN(), 640, 360, 30},
        {640, 360, -25, 640, 360, 30},
        {640, 360, std::numeric_limits<double>::infinity(), 640, 360, 120},
        {640, 360, 30000.0 / 1001, 640, 360, 30000.0 / 1001},
    };
    for (const Row& row : rows) {
        std::vector<MergeSource> sources = twoSources();
        sources[0].info.width = row.width;
        sources[0].info.height = row.height;
        sources[0].info.nominalFrameRate = row.rate;
        const VideoMergePlan plan(sources, VideoMergeMode::compatible, false);
        EXPECT_EQ(plan.width, row.planWidth) << row.width;
        EXPECT_EQ(plan.height, row.planHeight) << row.height;
        // Compared exactly: 30000/1001, about 29.97, must come through without rounding.
        EXPECT_EQ(plan.frameRate, row.planRate) << row.rate;
    }
}

// The plan's normalizeAudio is the request combined with hasAudio. Dropping the choices is enough
// to make the join silent, although the audio streams stay listed.
TEST(VideoMergePlanTest, LoudnessIsLevelledOnlyWhenThereIsSound) {
    std::vector<MergeSource> sources = twoSources();
    const VideoMergePlan withSound(sources, VideoMergeMode::automatic, true);
    EXPECT_TRUE(withSound.hasAudio);
    EXPECT_TRUE(withSound.normalizeAudio);

    for (MergeSource& source : sources)
        source.audioIndex.reset();
    const VideoMergePlan silent(sources, VideoMergeMode::automatic, true);
    EXPECT_FALSE(silent.hasAudio);
    EXPECT_FALSE(silent.normalizeAudio);
}

TEST(VideoMergePlanTest, AReencodeRoundsDurationsUpToWholeFrames) {
    std::vector<MergeSource> sources = twoSources();
    sources[0].info.duration = 10.01;
    sources[1].info.duration = 10.00000002;
    MergeSource third = h264Source(QStringLiteral("c.mp4"));
    third.info.duration = 10.0000001;
    sources.push_back(third);

    const VideoMergePlan compatible(sources, VideoMergeMode::compatible, false);
    EXPECT_EQ(compatible.frameRate, 30);
    EXPECT_DOUBLE_EQ(compatible.duration(sources[0]), 301.0 / 30);
    EXPECT_EQ(compatible.duration(sources[1]), 10);
    EXPECT_DOUBLE_EQ(compatible.duration(sources[2]), 301.0 / 30);
    // The total is the sum of the rounded parts, not the rounded sum: each file is filled up to a
    // whole frame by itself.
    EXPECT_DOUBLE_EQ(compatible.duration(), 301.0 / 30 + 10 + 301.0 / 30);

    // A copy keeps each duration as inspected, with no rounding to frames.
    const VideoMergePlan lossless(sources, VideoMergeMode::lossless, false);
    for (const MergeSource& source : sources)
        EXPECT_EQ(lossless.duration(source), source.info.duration);
    EXPECT_DOUBLE_EQ(lossless.duration(), 10.01 + 10.00000002 + 10.0000001);
}
