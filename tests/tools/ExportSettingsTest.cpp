/*
 * Checks that the two export settings keep their stored texts, their order and their visible
 * wording, and that MediaTools reports correctly which programs were found. A setting passes
 * through two routes: JSON decoding, where an unknown text throws JsonError, and raw-value
 * parsing, where it gives an empty result. The literal texts in the expectations are the stored
 * format, so renaming a case's raw value breaks settings already saved.
 */
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "tools/ExportMode.h"
#include "tools/FragmentExportMode.h"
#include "tools/MediaTools.h"

#include <gtest/gtest.h>

using namespace morvane;

namespace {

TEST(ExportSettings, StoredByRawValue) {
    const Json golden = parseJson(R"({"exportMode":"precise","fragmentExportMode":"joined"})");
    EXPECT_EQ(decode<ExportMode>(golden["exportMode"]), ExportMode::precise);
    EXPECT_EQ(decode<FragmentExportMode>(golden["fragmentExportMode"]), FragmentExportMode::joined);
    // The whole output text is compared below, so member order and the absence of spaces count as
    // well as the values.
    const Json written{{"exportMode", ExportMode::precise},
                       {"fragmentExportMode", FragmentExportMode::joined}};
    EXPECT_EQ(JsonWriter::write(written),
              R"({"exportMode":"precise","fragmentExportMode":"joined"})");
    EXPECT_EQ(JsonWriter::write(Json(ExportMode::lossless)), R"("lossless")");
    EXPECT_EQ(JsonWriter::write(Json(FragmentExportMode::separate)), R"("separate")");
}

TEST(ExportSettings, ParsesOnlyTheExactRawValues) {
    EXPECT_EQ(exportModeFromRawValue(QStringLiteral("lossless")), ExportMode::lossless);
    EXPECT_EQ(exportModeFromRawValue(QStringLiteral("precise")), ExportMode::precise);
    EXPECT_EQ(fragmentExportModeFromRawValue(QStringLiteral("separate")),
              FragmentExportMode::separate);
    EXPECT_EQ(fragmentExportModeFromRawValue(QStringLiteral("joined")), FragmentExportMode::joined);
    // Near misses: no change of case and no trimming is forgiven. "joined" is a valid text, but of
    // the other setting, so the two sets must not mix.
    for (const char* text : {"Lossless", " lossless", "lossless ", "", "Precise", "joined"})
        EXPECT_FALSE(exportModeFromRawValue(QString::fromUtf8(text))) << text;
    for (const char* text : {"Separate", " joined", "", "lossless"})
        EXPECT_FALSE(fragmentExportModeFromRawValue(QString::fromUtf8(text))) << text;
}

TEST(ExportSettings, DecodingAnUnknownTextFails) {
    // The last three are valid JSON of the wrong type. They must throw like an unknown string and
    // not fall back to a default mode.
    for (const char* text : {R"("Lossless")", R"(" precise")", R"("")", "1", "null", "true"}) {
        EXPECT_THROW(decode<ExportMode>(parseJson(text)), JsonError) << text;
        EXPECT_THROW(decode<FragmentExportMode>(parseJson(text)), JsonError) << text;
    }
    // Reading through ObjectReader adds the member's name to the error, which a bare decode of the
    // value cannot know.
    const Json document = parseJson(R"({"exportMode":"fast"})");
    try {
        ObjectReader(document).required<ExportMode>("exportMode");
        FAIL() << "an unknown mode was accepted";
    } catch (const JsonError& e) {
        EXPECT_EQ(e.path(), "exportMode");
    }
}

TEST(ExportSettings, TextsAndCaseOrder) {
    // Order matters here, not just membership. The extra parentheses keep the macro from splitting
    // the braced list at its comma.
    EXPECT_EQ(allExportModes, (std::array{ExportMode::lossless, ExportMode::precise}));
    EXPECT_EQ(allFragmentExportModes,
              (std::array{FragmentExportMode::separate, FragmentExportMode::joined}));
    EXPECT_EQ(rawValue(ExportMode::precise), QStringLiteral("precise"));
    EXPECT_EQ(rawValue(FragmentExportMode::joined), QStringLiteral("joined"));
    EXPECT_EQ(title(ExportMode::lossless), QStringLiteral("Без потерь"));
    EXPECT_EQ(title(ExportMode::precise), QStringLiteral("Точный срез"));
    EXPECT_EQ(
        detailText(ExportMode::lossless),
        QStringLiteral("Исходные кодеки и все дорожки. Начало по предыдущему ключевому кадру."));
    EXPECT_EQ(
        detailText(ExportMode::precise),
        QStringLiteral("Точные границы. H.264 / AAC в MP4, с перекодированием видео и аудио."));
    EXPECT_EQ(title(FragmentExportMode::separate), QStringLiteral("Отдельные файлы"));
    EXPECT_EQ(title(FragmentExportMode::joined), QStringLiteral("Один ролик"));
}

TEST(MediaTools, CompletenessAndMissingNames) {
    const QString ffmpeg = QStringLiteral("/usr/bin/ffmpeg");
    const QString ffprobe = QStringLiteral("/usr/bin/ffprobe");
    struct Case {
        MediaTools tools;
        bool complete;
        // Expected in the order ffmpeg, then ffprobe, when both are absent.
        QStringList missing;
    };
    const Case cases[] = {
        {{ffmpeg, ffprobe}, true, {}},
        {{std::nullopt, ffprobe}, false, {QStringLiteral("ffmpeg")}},
        {{ffmpeg, std::nullopt}, false, {QStringLiteral("ffprobe")}},
        {{}, false, {QStringLiteral("ffmpeg"), QStringLiteral("ffprobe")}},
    };
    for (const auto& c : cases) {
        // A row is complete exactly when its list of missing names is empty, so the two answers
        // must agree.
        EXPECT_EQ(c.tools.isComplete(), c.complete);
        EXPECT_EQ(c.tools.missingNames(), c.missing);
    }
}

TEST(MediaTools, EqualWhenBothLocationsAreEqual) {
    const QString ffmpeg = QStringLiteral("/usr/bin/ffmpeg");
    const QString ffprobe = QStringLiteral("/usr/bin/ffprobe");
    EXPECT_EQ((MediaTools{ffmpeg, ffprobe}), (MediaTools{ffmpeg, ffprobe}));
    // Two values with nothing located are equal: absent compares equal to absent.
    EXPECT_EQ(MediaTools{}, MediaTools{});
    EXPECT_NE((MediaTools{ffmpeg, std::nullopt}), (MediaTools{ffmpeg, ffprobe}));
    EXPECT_NE((MediaTools{ffmpeg, ffprobe}), (MediaTools{QStringLiteral("/opt/ffmpeg"), ffprobe}));
    // An empty location is still a location, unlike an absent one.
    EXPECT_NE((MediaTools{QString(), ffprobe}), (MediaTools{std::nullopt, ffprobe}));
}

} // namespace
