/*
 * Checks which sidechain sources a clip is offered and which Russian message, if any, explains
 * that its current source cannot be used. Each test builds a small clip list from numbered
 * helpers, passes it to the static rules and compares the result. Clip ids and track ids come from
 * one numbering, tracks shifted by 100, so an expectation can spell out the id it needs.
 */
#include "audio/editing/VideoAudioSidechainRules.h"

#include "audio/VideoAudioDuckingParameters.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace morvane {
namespace {

// The same number gives an equal id on every call. Track t uses number 100 + t, so track 7 is
// id(107), and clip numbers must stay below 100 to keep clear of tracks.
QUuid id(int n) {
    return QUuid(0x22220000u + unsigned(n), 0, 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 2);
}

// With no track given, trackID is left unset, and the tests then address the clip's track by the
// clip's own id, as in Source::track(id(4)).
VideoAudioClip clip(int n, std::optional<int> track = std::nullopt, bool enabled = true) {
    VideoAudioClip result;
    result.id = id(n);
    if (track)
        result.trackID = id(100 + *track);
    result.name = QStringLiteral("Клип %1").arg(n);
    result.enabled = enabled;
    return result;
}

// Only the id marks this entry as the primary row; its other fields keep their defaults.
VideoAudioClip primary() {
    VideoAudioClip result;
    result.id = VideoAudioClip::primaryMixID();
    return result;
}

// Takes the clip by value, so the list a test built is not touched. A clip whose source stays
// empty ducks under the main sound of the video.
VideoAudioClip duckedUnder(VideoAudioClip c, std::optional<VideoAudioDuckingSource> source) {
    c.ducking.source = source;
    return c;
}

TEST(VideoAudioSidechainRules, ChoicesNameEachOtherEnabledTrackOnceAfterItsFirstClip) {
    // Clips 1 and 2 share track 7, clip 3 is disabled, clip 4 is alone, the primary
    // reference closes the list.
    const std::vector<VideoAudioClip> clips{clip(1, 7), clip(2, 7), clip(3, std::nullopt, false),
                                            clip(4), primary()};
    using Source = VideoAudioDuckingSource;
    // clips[3] is clip 4. It must not be offered itself, and the disabled clip 3 must not appear
    // either.
    const std::vector<VideoAudioSidechainChoice> forFourth =
        VideoAudioSidechainRules::choices(clips[3], clips);
    // The vectors are compared in order: the primary mix comes first although it stands last in
    // the clip list, and clips 1 and 2 collapse into one entry for track 7.
    EXPECT_EQ(forFourth, (std::vector<VideoAudioSidechainChoice>{
                             {Source::primaryMix(), VideoAudioSidechainRules::primaryTitle},
                             {Source::track(id(107)), QStringLiteral("Клип 1 · вся дорожка")},
                         }));
    // A clip of track 7 does not see its own track; the primary row gets no primary entry.
    EXPECT_EQ(VideoAudioSidechainRules::choices(clips[1], clips),
              (std::vector<VideoAudioSidechainChoice>{
                  {Source::primaryMix(), VideoAudioSidechainRules::primaryTitle},
                  {Source::track(id(4)), QStringLiteral("Клип 4 · вся дорожка")},
              }));
    // Clip 4 has no track of its own, so its entry carries its clip id as the track id.
    EXPECT_EQ(VideoAudioSidechainRules::choices(primary(), clips),
              (std::vector<VideoAudioSidechainChoice>{
                  {Source::track(id(107)), QStringLiteral("Клип 1 · вся дорожка")},
                  {Source::track(id(4)), QStringLiteral("Клип 4 · вся дорожка")},
              }));
}

TEST(VideoAudioSidechainRules, IssuesNameEverySourceThatCannotBeUsed) {
    using Source = VideoAudioDuckingSource;
    // Clip 3 is the one being ducked in most cases. Clip 1 is the only clip of track 7, and clip 2
    // exists but is disabled.
    const std::vector<VideoAudioClip> clips{clip(1, 7), clip(2, std::nullopt, false), clip(3)};
    AudioTrack stream;
    // Stream 1 is the only stream of the video, so a source naming stream 5 has nothing to refer
    // to.
    stream.id = 1;
    const std::vector<AudioTrack> tracks{stream};
    const QString noMain =
        QStringLiteral("У видео нет основной аудиодорожки. Выберите другой источник сайдчейна.");
    const QString noStream = QStringLiteral(
        "Выбранная исходная аудиодорожка недоступна. Выберите другой источник сайдчейна.");
    // One text covers three situations: the source clip is disabled, is no longer in the list, or
    // is the ducked clip itself.
    const QString noClip = QStringLiteral("Источник сайдчейна удалён или отключён. Дорожка играет "
                                          "без приглушения; выберите другой источник.");
    const QString noTrack =
        QStringLiteral("Дорожка источника удалена или отключена. Выберите другой источник.");
    // An empty issue means the source can be used. hasSelectedTrack is false in a single case, the
    // one that asks for the main sound of a video without one.
    struct Case {
        const char* what;
        VideoAudioClip clip;
        bool hasSelectedTrack;
        std::optional<QString> issue;
    };
    // The same source can be fine for one clip and not for another: id(107) works for clip 3 but
    // is the own track of clip 1. No clip has id(9), which makes it the removed one.
    const Case cases[] = {
        {"the main sound of the video", clip(3), true, std::nullopt},
        {"the main sound without a track", clip(3), false, noMain},
        {"the primary row without a source", primary(), true,
         QStringLiteral("Выберите другую дорожку, по которой приглушать основной звук.")},
        {"an existing stream", duckedUnder(clip(3), Source::originalStream(1)), true, std::nullopt},
        {"a stream the video lacks", duckedUnder(clip(3), Source::originalStream(5)), true,
         noStream},
        {"an enabled clip", duckedUnder(clip(3), Source::audioClip(id(1))), true, std::nullopt},
        {"a disabled clip", duckedUnder(clip(3), Source::audioClip(id(2))), true, noClip},
        {"a removed clip", duckedUnder(clip(3), Source::audioClip(id(9))), true, noClip},
        {"the clip itself", duckedUnder(clip(3), Source::audioClip(id(3))), true, noClip},
        {"another track", duckedUnder(clip(3), Source::track(id(107))), true, std::nullopt},
        {"its own track", duckedUnder(clip(1, 7), Source::track(id(107))), true, noTrack},
        {"a track of disabled clips", duckedUnder(clip(3), Source::track(id(2))), true, noTrack},
        {"the primary soundtrack", duckedUnder(clip(3), Source::primaryMix()), true, std::nullopt},
        {"the primary row under itself", duckedUnder(primary(), Source::primaryMix()), true,
         QStringLiteral("Основная дорожка не может приглушать сама себя.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VideoAudioSidechainRules::issue(c.clip, clips, tracks, c.hasSelectedTrack),
                  c.issue);
    }
}

// The clip's own source is valid here, so an issue can come only from a span of its timeline.
TEST(VideoAudioSidechainRules, PerSpanSettingsReportTheFirstEnabledSpansIssue) {
    const std::vector<VideoAudioClip> clips{clip(1), clip(2)};
    VideoAudioDuckingParameters fine;
    fine.enabled = true;
    fine.source = VideoAudioDuckingSource::audioClip(id(1));
    VideoAudioDuckingParameters broken = fine;
    broken.source = VideoAudioDuckingSource::audioClip(id(9));
    // Differs from broken in the enabled flag alone, so the two checks below isolate the effect of
    // that flag.
    VideoAudioDuckingParameters brokenOff = broken;
    brokenOff.enabled = false;
    VideoAudioClip spanned = clip(2);
    spanned.ducking.source = VideoAudioDuckingSource::audioClip(id(1));
    spanned.ducking.timeline = CowVector<VideoAudioDuckingSpan>(
        std::vector<VideoAudioDuckingSpan>{{0, 1, fine}, {1, 2, brokenOff}});
    EXPECT_FALSE(VideoAudioSidechainRules::issue(spanned, clips, {}, true))
        << "a switched-off span is not examined";
    // The same spans with the second one switched on: now the absent clip 9 has to be reported,
    // although the first span is fine.
    spanned.ducking.timeline = CowVector<VideoAudioDuckingSpan>(
        std::vector<VideoAudioDuckingSpan>{{0, 1, fine}, {1, 2, broken}});
    EXPECT_TRUE(VideoAudioSidechainRules::issue(spanned, clips, {}, true));
}

} // namespace
} // namespace morvane
