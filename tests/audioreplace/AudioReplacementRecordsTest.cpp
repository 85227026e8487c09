/*
 * Checks the small value types that carry audio replacement results: ranges, match states, files,
 * pieces and plans. Most tests run a table of hand-written values through the derived getters,
 * with stress on NaN, infinite, reversed and zero input, where a getter must still give a defined
 * answer. The file test also puts its rows into an AudioReplacementAnalysis, to check that the
 * files it reports as unresolved are the ones that cannot play.
 */
#include "audioreplace/AudioReplacementAnalysis.h"
#include "audioreplace/AudioReplacementFile.h"
#include "audioreplace/AudioReplacementMatch.h"
#include "audioreplace/AudioReplacementPiece.h"
#include "audioreplace/AudioReplacementPlan.h"
#include "audioreplace/AudioReplacementRange.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvane {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// A reversed range or a NaN end gives duration 0, yet the id still shows both ends as they were
// given. The id writes as many digits as the value needs: 4 stays "4", while 0.30000000000000004
// keeps all 17, without which it would read as the different number 0.3.
TEST(AudioReplacementRange, DurationIsNeverNegativeNorNotANumber) {
    struct Case {
        double start;
        double end;
        double duration;
        const char* id;
    };
    const Case cases[] = {
        {1.5, 4, 2.5, "1.5:4"},
        {4, 1.5, 0, "4:1.5"},
        {2, 2, 0, "2:2"},
        {nan, 3, 0, "nan:3"},
        {0, nan, 0, "0:nan"},
        {-infinity, infinity, infinity, "-inf:inf"},
        {0.1, 0.30000000000000004, 0.20000000000000004, "0.1:0.30000000000000004"},
        {1e-7, 1e21, 1e21, "1e-07:1e+21"},
    };
    for (const Case& c : cases) {
        const AudioReplacementRange range{c.start, c.end};
        EXPECT_EQ(range.duration(), c.duration) << c.id;
        EXPECT_EQ(range.id(), QString::fromLatin1(c.id));
    }
}

TEST(AudioReplacementMatch, NamesAndTitles) {
    struct Case {
        AudioReplacementMatch match;
        const char* raw;
        const char* title;
    };
    const Case cases[] = {
        {AudioReplacementMatch::matched, "matched", "Совпадение найдено"},
        {AudioReplacementMatch::ambiguous, "ambiguous", "Нужна проверка позиции"},
        {AudioReplacementMatch::unmatched, "unmatched", "Совпадение не найдено"},
        {AudioReplacementMatch::silent, "silent", "Только тишина"},
        {AudioReplacementMatch::failed, "failed", "Не удалось прочитать"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rawValue(c.match), QString::fromLatin1(c.raw));
        // The titles are Cyrillic and need fromUtf8; fromLatin1 would turn each byte into a
        // character of its own. It serves for the raw names because they are plain ASCII.
        EXPECT_EQ(title(c.match), QString::fromUtf8(c.title));
        EXPECT_EQ(audioReplacementMatchFromRawValue(QString::fromLatin1(c.raw)), c.match);
    }
    // Parsing is case-sensitive, and an unknown or null name gives an empty result instead of
    // falling back to one of the states.
    EXPECT_FALSE(audioReplacementMatchFromRawValue(QStringLiteral("Matched")));
    EXPECT_FALSE(audioReplacementMatchFromRawValue(QString()));
}

// The active range spans the whole recording, and the URL is the same for every row, so only
// status, position and length can decide whether a file is usable.
AudioReplacementFile recording(AudioReplacementMatch status, std::optional<double> alignedStart,
                               double sourceDuration) {
    AudioReplacementFile file;
    file.url = QUrl::fromLocalFile(QStringLiteral("/записи/дубль.2.wav"));
    file.status = status;
    file.alignedStart = alignedStart;
    file.sourceDuration = sourceDuration;
    file.activeRanges = {{0, sourceDuration}};
    return file;
}

TEST(AudioReplacementFile, OnlyAMatchedFileWithAFinitePositionAndALengthCanPlay) {
    struct Case {
        const char* what;
        AudioReplacementFile file;
        bool canUse;
    };
    // The usable row must stay first and be the only one: the check of the unresolved files below
    // relies on it. The rows after the length check have a good position and length and fail by
    // status alone.
    const Case cases[] = {
        {"matched", recording(AudioReplacementMatch::matched, -2, 30), true},
        {"no position", recording(AudioReplacementMatch::matched, std::nullopt, 30), false},
        {"infinite position", recording(AudioReplacementMatch::matched, infinity, 30), false},
        {"position not a number", recording(AudioReplacementMatch::matched, nan, 30), false},
        {"not probed", recording(AudioReplacementMatch::matched, 0, 0), false},
        {"ambiguous", recording(AudioReplacementMatch::ambiguous, 4, 30), false},
        {"unmatched", recording(AudioReplacementMatch::unmatched, 4, 30), false},
        {"silent", recording(AudioReplacementMatch::silent, 4, 30), false},
        {"failed", recording(AudioReplacementMatch::failed, 4, 30), false},
    };
    AudioReplacementAnalysis analysis;
    analysis.duration = 60;
    for (const Case& c : cases) {
        EXPECT_EQ(c.file.canUse(), c.canUse) << c.what;
        EXPECT_EQ(c.file.name(), QStringLiteral("дубль.2")) << c.what;
        analysis.files.push_back(c.file);
    }
    const std::vector<AudioReplacementFile> unresolved = analysis.unresolvedFiles();
    // Stops the test on a wrong count, since a longer list would make the loop read past the end
    // of cases. unresolved[i] pairs with cases[i + 1] because the usable first row is skipped and
    // the order is kept. Ids are compared because every row has the same name.
    ASSERT_EQ(unresolved.size(), std::size(cases) - 1);
    for (std::size_t i = 0; i < unresolved.size(); ++i)
        EXPECT_EQ(unresolved[i].id, cases[i + 1].file.id) << cases[i + 1].what;
}

// Only the part after the last dot goes, so "дубль.2.wav" keeps its ".2", and a leading dot does
// not count as the start of an extension. The percent sign checks that the name comes back
// decoded, as URLs store it escaped.
TEST(AudioReplacementFile, NameIsTheFileNameWithoutItsLastExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/записи/дубль.2.wav", "дубль.2"},
        {"/записи/петличка", "петличка"},
        {"/записи/.скрытая", ".скрытая"},
        {"/записи/голос 100%.m4a", "голос 100%"},
    };
    for (const auto& [path, name] : cases) {
        AudioReplacementFile file;
        file.url = QUrl::fromLocalFile(QString::fromUtf8(path));
        EXPECT_EQ(file.name(), QString::fromUtf8(name)) << path;
    }
}

TEST(AudioReplacementPiece, IdNamesTheSourceOrTheVideosOwnSound) {
    const QUuid id = QUuid::fromString(QStringLiteral("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
    // The id is written in upper case without braces, although the UUID was parsed from lower
    // case. The offset, 2 here, is not part of it.
    EXPECT_EQ((AudioReplacementPiece{id, 0, 12.5, 2}).id(),
              QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F:0:12.5"));
    const AudioReplacementPiece own{std::nullopt, 5, 2, 5};
    EXPECT_EQ(own.id(), QStringLiteral("original:5:2"));
    // Unlike a range, a reversed piece is not held at zero: 2 − 5 gives −3.
    EXPECT_EQ(own.duration(), -3);
}

TEST(AudioReplacementPlan, CoverageAndReplacement) {
    const QUuid id = QUuid::createUuid();
    struct Case {
        const char* what;
        AudioReplacementPlan plan;
        double coverage;
        bool hasReplacement;
    };
    // Coverage is the share of the video outside the gaps, held between 0 and 1: a 2 s gap in 8 s
    // gives 6 / 8 = 0.75, and 9 s of gaps in a 4 s video give 0, not −1.25. hasReplacement depends
    // on a piece with a source id and not on the length, so the plan of −5 s has coverage 0 and
    // still reports a replacement.
    const Case cases[] = {
        {"empty", {0, {}, {}}, 0, false},
        {"duration not a number", {nan, {}, {{0, 1}}}, 0, false},
        {"negative duration", {-5, {{id, 0, 1, 0}}, {}}, 0, true},
        {"no gaps", {10, {{id, 0, 10, 0}}, {}}, 1, true},
        {"a quarter uncovered",
         {8, {{std::nullopt, 0, 2, 0}, {id, 2, 8, 0}}, {{0, 2}}},
         0.75,
         true},
        {"gaps longer than the video", {4, {{std::nullopt, 0, 4, 0}}, {{0, 4}, {4, 9}}}, 0, false},
        {"reversed gap counts nothing", {4, {{id, 0, 4, 0}}, {{3, 1}}}, 1, true},
        {"only the video's own sound",
         {6, {{std::nullopt, 0, 3, 0}, {std::nullopt, 3, 6, 3}}, {{0, 6}}},
         0,
         false},
    };
    for (const Case& c : cases) {
        // The expected shares 0, 0.75 and 1 are exact in binary, so they can be compared without a
        // tolerance; a row with a share such as 1/3 might need one.
        EXPECT_EQ(c.plan.coverage(), c.coverage) << c.what;
        EXPECT_EQ(c.plan.hasReplacement(), c.hasReplacement) << c.what;
    }
}

} // namespace
} // namespace morvane
