/*
 * Checks how colour ranges on a text change when a selection is coloured and when the text itself
 * is retyped. Both operations take an overlay and return a changed copy, and a request that cannot
 * be met gives back an equal overlay instead of an error. Locations and lengths count UTF-16
 * units, so an emoji takes two and no range may cut it in half. Results come out sorted, without
 * overlaps and with touching ranges of one colour merged, and a text holds at most 2048 of them.
 */
#include "text/VideoTextColorEditing.h"

#include "text/VideoTextOverlay.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace morvane {
namespace {

using Ranges = std::vector<VideoTextColorRange>;
using VideoTextColorEditing::applyingTextColor;
using VideoTextColorEditing::replacingText;

const VideoRGBA red{1, 0, 0, 1};
const VideoRGBA blue{0, 0, 1, 1};

VideoTextOverlay coloured(const QString& letters, Ranges ranges) {
    VideoTextOverlay text;
    text.text = letters;
    text.colorRanges = std::move(ranges);
    return text;
}

TEST(VideoTextColorEditing, LookupAndColouringASelection) {
    // A range is location, length and colour, and its end is exclusive: red covers offsets 0 to 2
    // and blue covers 5 and 6. Offsets 3, 4 and 7 therefore fall back to the style's colour, as
    // does the negative one.
    const VideoTextOverlay text = coloured("abcdefgh", {{0, 3, red}, {5, 2, blue}});
    struct Lookup {
        std::int64_t offset;
        VideoRGBA color;
    };
    for (const Lookup& row :
         {Lookup{2, red}, Lookup{3, text.style.textColor}, Lookup{4, text.style.textColor},
          Lookup{6, blue}, Lookup{7, text.style.textColor}, Lookup{-1, text.style.textColor}})
        EXPECT_EQ(VideoTextColorEditing::color(text, row.offset), row.color) << row.offset;

    // The old blue range is cut to (6, 1) and merges into the new one.
    EXPECT_EQ(applyingTextColor(text, blue, 2, 4).colorRanges, (Ranges{{0, 2, red}, {2, 5, blue}}));
    // Inside a range of the same colour nothing is left to split.
    EXPECT_EQ(applyingTextColor(text, red, 1, 1).colorRanges, (Ranges{{0, 3, red}, {5, 2, blue}}));
    // A different colour inside a range splits it in three.
    EXPECT_EQ(applyingTextColor(text, blue, 1, 1).colorRanges,
              (Ranges{{0, 1, red}, {1, 1, blue}, {2, 1, red}, {5, 2, blue}}));
}

TEST(VideoTextColorEditing, SelectionsThatCannotBeColouredChangeNothing) {
    // "a😀b": the emoji is the surrogate pair at 1…3.
    const VideoTextOverlay emoji = coloured(QString::fromUtf8("a\xF0\x9F\x98\x80"
                                                              "b"),
                                            {});
    ASSERT_EQ(emoji.text.size(), 4);
    // The whole pair can be coloured, so the two emoji rows below are refused only for where they
    // start or end.
    EXPECT_EQ(applyingTextColor(emoji, red, 1, 2).colorRanges, (Ranges{{1, 2, red}}));
    const VideoTextOverlay plain = coloured("abcdefgh", {{0, 3, red}});
    struct Row {
        const char* name;
        const VideoTextOverlay& text;
        VideoRGBA color;
        std::int64_t location;
        std::int64_t length;
    };
    // Large enough to run past the text, though not to overflow when added to 1. The row with
    // INT64_MAX twice does overflow if location and length are simply added.
    const std::int64_t huge = std::int64_t{1} << 62;
    for (const Row& row : {
             Row{"ending inside a surrogate pair", emoji, red, 0, 2},
             Row{"starting inside a surrogate pair", emoji, red, 2, 2},
             Row{"empty", plain, blue, 2, 0},
             Row{"negative length", plain, blue, 2, -1},
             Row{"negative location", plain, blue, -1, 2},
             Row{"past the end", plain, blue, 6, 3},
             Row{"a huge location", plain, blue, huge, 1},
             Row{"a huge length", plain, blue, 1, huge},
             Row{"both huge", plain, blue, INT64_MAX, INT64_MAX},
             Row{"an invalid colour", plain, VideoRGBA{2, 0, 0, 1}, 1, 2},
         })
        EXPECT_EQ(applyingTextColor(row.text, row.color, row.location, row.length), row.text)
            << row.name;

    // 2048 ranges are the most a text holds: one more is refused.
    Ranges many;
    // Ranges sit on the even offsets 0 to 4094 with one free unit between them, so none touch and
    // merging cannot lower the count.
    for (std::int64_t i = 0; i < 2048; ++i)
        many.push_back({2 * i, 1, i % 2 ? red : blue});
    const VideoTextOverlay full = coloured(QString(4100, u'x'), many);
    // Offset 4097 is inside the text but touches no range, so colouring it would need a 2049th
    // entry.
    EXPECT_EQ(applyingTextColor(full, red, 4097, 1), full);
    EXPECT_EQ(applyingTextColor(full, blue, 0, 1), full); // recolouring in place still fits
    // Changing the colour of an existing range replaces its entry. The next range starts at 2, so
    // the new red one at 0 touches nothing and the count stays at 2048.
    const VideoTextOverlay recoloured = applyingTextColor(full, red, 0, 1);
    EXPECT_EQ(recoloured.colorRanges.size(), 2048u);
    EXPECT_EQ(recoloured.colorRanges.front(), (VideoTextColorRange{0, 1, red}));
}

// The edit is what remains between the common start and the common end of the old and new text.
// For "abcdeXYhijk" these are "abcde" and "hijk", so "fg" became "XY"; blue began at g, loses that
// letter and keeps "hijk" at 7. Text typed at either edge of a range stays uncoloured, while text
// typed inside it takes its colour.
TEST(VideoTextColorEditing, ColoursFollowTyping) {
    const VideoTextOverlay five = coloured("abcde", {{0, 5, red}});
    const VideoTextOverlay eleven = coloured("abcdefghijk", {{6, 5, blue}});
    struct Row {
        const char* name;
        const VideoTextOverlay& text;
        QString replacement;
        Ranges expected;
    };
    for (const Row& row : {
             Row{"appended after a range", five, "abcdeX", {{0, 5, red}}},
             Row{"typed inside a range", five, "abXYcde", {{0, 7, red}}},
             Row{"typed before a range", five, "XYabcde", {{2, 5, red}}},
             Row{"replacing a whole range", eleven, "abcdefVWXYZ", {{6, 5, blue}}},
             Row{"deleting what comes before", eleven, "ghijk", {{0, 5, blue}}},
             Row{"replacing inside a range", eleven, "abcdefgXYjk", {{6, 5, blue}}},
             Row{"deleting inside a range", eleven, "abcdefgk", {{6, 2, blue}}},
             Row{"replaced across a range's start", eleven, "abcdeXYhijk", {{7, 4, blue}}},
             Row{"the empty text", eleven, "", {}},
         }) {
        const VideoTextOverlay result = replacingText(row.text, row.replacement);
        EXPECT_EQ(result.text, row.replacement) << row.name;
        EXPECT_EQ(result.colorRanges, row.expected) << row.name;
        // The expected lists are also run through the validity rule, so an edit cannot leave a
        // range that the text would refuse.
        EXPECT_TRUE(VideoTextColorRange::validList(result.colorRanges, result.text)) << row.name;
    }
    // Retyping the same text must leave the whole overlay equal, not just its ranges.
    EXPECT_EQ(replacingText(eleven, "abcdefghijk"), eleven);

    // An emoji typed after a same-coded emoji: the common part never ends inside a pair.
    const QString one = QString::fromUtf8("a\xF0\x9F\x98\x80"
                                          "b");
    const QString two = QString::fromUtf8("a\xF0\x9F\x98\x81"
                                          "b"); // shares the high surrogate
    // Unit 1 is equal in both texts and only unit 2 differs. The edit still has to count as units
    // 1 and 2 together, a whole emoji replaced by another, and so the blue range survives intact.
    const VideoTextOverlay result = replacingText(coloured(one, {{1, 2, blue}}), two);
    EXPECT_EQ(result.colorRanges, (Ranges{{1, 2, blue}}));
    EXPECT_TRUE(VideoTextColorRange::validList(result.colorRanges, result.text));
}

} // namespace
} // namespace morvane
