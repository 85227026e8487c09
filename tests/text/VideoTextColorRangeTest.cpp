/*
 * Covers the JSON form of one colour range and the rule that decides whether a list of ranges fits
 * a text. Decoding checks only the shape of a record; whether its numbers make sense is judged
 * later by validList, which needs the text to find its length and character borders.
 */
#include "text/VideoTextColorRange.h"

#include "core/VideoRGBA.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

using namespace morvane;

namespace {

template <class T> T decodeText(const char* text) {
    return decode<T>(parseJson(text));
}

} // namespace

TEST(VideoTextColorRangeTest, GoldenDocumentAndRequiredKeys) {
    const VideoTextColorRange range{3, 4, {1, 0, 0, 1}};
    const char* golden =
        R"({"color":{"alpha":1,"blue":0,"green":0,"red":1},"length":4,"location":3})";
    EXPECT_EQ(JsonWriter::write(range), golden);
    EXPECT_EQ(decodeText<VideoTextColorRange>(golden), range);
    // The end is exclusive: 3 + 4 = 7 is the first unit after the range.
    EXPECT_EQ(range.end(), 7);
    for (const char* missing : {"location", "length", "color"}) {
        Json j = parseJson(golden);
        j.erase(missing);
        EXPECT_THROW(decode<VideoTextColorRange>(j), JsonError) << missing;
    }
    // A fractional length is refused, not rounded.
    EXPECT_THROW(
        decodeText<VideoTextColorRange>(
            R"({"color":{"alpha":1,"blue":0,"green":0,"red":1},"length":4.5,"location":3})"),
        JsonError);
}

TEST(VideoTextColorRangeTest, ListValidityAgainstText) {
    const VideoRGBA red{1, 0, 0, 1};
    const QString text = QStringLiteral("Привет мир"); // 10 UTF-16 units
    // "a😀e\u0301b": a, surrogate pair at 1–2, e with a combining accent at 3–4, b at 5.
    const QString composed = QString::fromUtf8("a😀e\u0301b");
    using List = std::vector<VideoTextColorRange>;
    // Ranges may touch but not overlap: 0 to 6 followed by a start at 6 passes, a start at 5 does
    // not. The huge length starts at 1, so computing its end with a plain addition would overflow.
    // In the composed text, borders must also respect an accent joined to its letter, so a range
    // over e alone is refused.
    const struct {
        const char* name;
        List ranges;
        const QString& text;
        bool valid;
    } cases[] = {
        {"empty", {}, text, true},
        {"whole text", {{0, 10, red}}, text, true},
        {"touching", {{0, 6, red}, {6, 4, red}}, text, true},
        {"overlapping", {{0, 6, red}, {5, 4, red}}, text, false},
        {"unsorted", {{6, 4, red}, {0, 6, red}}, text, false},
        {"zero length", {{2, 0, red}}, text, false},
        {"negative location", {{-1, 2, red}}, text, false},
        {"past the end", {{8, 3, red}}, text, false},
        {"huge length", {{1, std::numeric_limits<std::int64_t>::max(), red}}, text, false},
        {"invalid colour", {{0, 1, {2, 0, 0, 1}}}, text, false},
        {"surrogate pair whole", {{1, 2, red}}, composed, true},
        {"inside surrogate pair", {{2, 1, red}}, composed, false},
        {"inside composed character", {{3, 1, red}}, composed, false},
        {"composed character whole", {{3, 2, red}}, composed, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VideoTextColorRange::validList(c.ranges, c.text), c.valid) << c.name;

    // The text has room for far more than 2049 units, so the last check can fail only on the
    // number of ranges. Touching ranges of one colour are accepted here without being merged.
    const QString longText(4096, u'x');
    List many;
    for (std::int64_t i = 0; i < 2048; ++i)
        many.push_back({i, 1, red});
    EXPECT_TRUE(VideoTextColorRange::validList(many, longText));
    many.push_back({2048, 1, red});
    EXPECT_FALSE(VideoTextColorRange::validList(many, longText));
}
