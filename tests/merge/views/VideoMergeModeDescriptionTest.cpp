#include "merge/views/VideoMergeModeDescription.h"

#include "../HandMadeSource.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace morvane {
namespace {

using Tone = VideoMergeModeDescription::Tone;

const QString soundLine =
    QStringLiteral("Одна выбранная аудиодорожка, стерео 48 кГц. Если звука нет — тишина. Главы и "
                   "встроенные дорожки субтитров не переносятся.");

// Two sources of `width` × `height` at `rate`; the second one differs in its video when
// `different`.
std::vector<MergeSource> pair(int width, int height, double rate, bool different) {
    MergeSource first = test::h264Source(QStringLiteral("a.mp4"));
    first.info.width = width;
    first.info.height = height;
    first.info.nominalFrameRate = rate;
    MergeSource second = test::h264Source(QStringLiteral("b.mp4"));
    if (different)
        second.video.properties[QStringLiteral("width")] = QStringLiteral("640");
    return {first, second};
}

VideoMergeModeDescription describe(const std::vector<MergeSource>& sources, VideoMergeMode mode,
                                   bool normalize = false) {
    std::optional<VideoMergePlan> plan;
    try {
        plan = VideoMergePlan(sources, mode, normalize);
    } catch (...) {
    }
    return VideoMergeModeDescription::make(sources.size(), plan, mode,
                                           VideoMergePlan::incompatibilities(sources));
}

// The cases the window's own tests do not reach with real files: levelled stream copy, a
// re-encode asked for by name (no reason line), a large frame and a fractional rate under a
// locale that groups digits and writes a decimal comma.
TEST(VideoMergeModeDescription, NumbersAndLinesFollowThePlanNotTheLocale) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));

    const VideoMergeModeDescription levelled =
        describe(pair(320, 240, 30, false), VideoMergeMode::automatic, true);
    EXPECT_EQ(levelled.symbol, QStringLiteral("checkmark.shield"));
    EXPECT_EQ(
        levelled.lines,
        (std::vector<VideoMergeModeDescription::Line>{
            {QStringLiteral("Видео без перекодирования · звук с выравниванием громкости · MP4"),
             Tone::accent}}));

    const VideoMergeModeDescription named =
        describe(pair(3840, 2160, 23.976, true), VideoMergeMode::compatible);
    EXPECT_TRUE(named.symbol.isEmpty());
    EXPECT_EQ(named.lines, (std::vector<VideoMergeModeDescription::Line>{
                               {QStringLiteral("H.264 / AAC · 3840 × 2160 · 23.98 fps по первому "
                                               "видео. Другие пропорции вписываются с полями."),
                                Tone::primary},
                               {soundLine, Tone::secondary}}));

    const VideoMergeModeDescription automatic =
        describe(pair(3840, 2160, 23.976, true), VideoMergeMode::automatic);
    ASSERT_EQ(automatic.lines.size(), 3u);
    EXPECT_EQ(automatic.lines[2].text, VideoMergePlan::incompatibilities(pair(1, 1, 1, true))[0]);

    QLocale::setDefault(previous);
}

} // namespace
} // namespace morvane
