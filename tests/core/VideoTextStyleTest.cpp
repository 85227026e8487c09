/*
 * Checks the JSON form, limits, equality and hashing of text styles and their colours, and the
 * names and titles of two enumerations. Values go both ways: an object is written and compared
 * with golden text character by character, and the same text is decoded and compared with the
 * object. Broken documents must raise JsonError, in most tables with the path of the failing key.
 * Validity is checked apart from decoding, through isValid() on objects built in the test. The
 * constants and fullStyle() below are shared by several tests, so a change to a style's keys or
 * defaults must be carried into them.
 */
#include "core/VideoTextStyle.h"
#include "core/VideoRGBA.h"
#include "core/VideoTextBackgroundMode.h"
#include "core/VideoTextEnterAnimation.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace morvane;

namespace {

// NaN fails every ordered comparison, so a check of the form "below 0 or above 1" would let it
// through. It therefore needs its own rows beside infinity in the limit tables.
const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

// A JsonError can come from the parser or from the decoder here, so the test of malformed text
// calls parseJson() directly.
template <class T> T decodeText(const char* text) {
    return decode<T>(parseJson(text));
}

// The keys stand in alphabetical order and whole numbers have no decimal point, because the
// comparison is by exact text. There is no "fontName" key: an unset name is left out, not written
// as null. The single "padding" is written beside the two separate paddings.
constexpr const char* defaultStyleJson =
    R"({"backgroundBlurRadius":12,"backgroundColor":{"alpha":1,"blue":0,"green":0,"red":0},)"
    R"("backgroundEnabled":false,"backgroundMode":"color","backgroundOpacity":0.5,)"
    R"("blockOpacity":1,"bold":false,"cornerRadius":10,"fontSize":44,"italic":false,)"
    R"("padding":12,"paddingHorizontal":12,"paddingVertical":12,"strikethrough":false,)"
    R"("textColor":{"alpha":1,"blue":1,"green":1,"red":1},"underline":false})";

// "padding" is 8 although the vertical padding is 30, so a decoder that let it override the
// separate keys would not give fullStyle() back.
constexpr const char* fullStyleJson =
    R"({"backgroundBlurRadius":20.5,"backgroundColor":{"alpha":0.75,"blue":0.5,"green":0.25,"red":0.125},)"
    R"("backgroundEnabled":true,"backgroundMode":"blur","backgroundOpacity":0.3,)"
    R"("blockOpacity":0.9,"bold":true,"cornerRadius":16,"fontName":"PTSans-Bold","fontSize":60,)"
    R"("italic":true,"padding":8,"paddingHorizontal":8,"paddingVertical":30,"strikethrough":true,)"
    R"("textColor":{"alpha":1,"blue":0,"green":0.5,"red":1},"underline":true})";

// Each field gets a value other than its default. A key that the decoder skipped would fall back
// to the default and break the comparison with the golden document.
VideoTextStyle fullStyle() {
    VideoTextStyle style;
    style.fontName = QStringLiteral("PTSans-Bold");
    style.fontSize = 60;
    style.bold = style.italic = style.underline = style.strikethrough = true;
    style.textColor = {1, 0.5, 0, 1};
    style.backgroundEnabled = true;
    style.backgroundOpacity = 0.3;
    // Red, green, blue and alpha in that order. Four different values make swapped components
    // visible.
    style.backgroundColor = {0.125, 0.25, 0.5, 0.75};
    style.paddingHorizontal = 8;
    style.paddingVertical = 30;
    style.cornerRadius = 16;
    style.backgroundMode = VideoTextBackgroundMode::blur;
    style.backgroundBlurRadius = 20.5;
    style.blockOpacity = 0.9;
    return style;
}

} // namespace

TEST(VideoRGBATest, GoldenDocumentAndConstants) {
    const VideoRGBA colour{1, 0, 0.25, 0.5};
    EXPECT_EQ(JsonWriter::write(colour), R"({"alpha":0.5,"blue":0.25,"green":0,"red":1})");
    EXPECT_EQ(decodeText<VideoRGBA>(R"({"alpha":0.5,"blue":0.25,"green":0,"red":1})"), colour);
    EXPECT_EQ(VideoRGBA::white, (VideoRGBA{1, 1, 1, 1}));
    EXPECT_EQ(VideoRGBA::black, (VideoRGBA{0, 0, 0, 1}));
}

// Unlike a style, a colour has no defaults for missing keys. Each round removes one key from a
// complete colour.
TEST(VideoRGBATest, EveryComponentIsRequired) {
    for (const char* missing : {"red", "green", "blue", "alpha"}) {
        Json j = VideoRGBA::white;
        j.erase(missing);
        try {
            decode<VideoRGBA>(j);
            // Reached only when decode() did not throw; without it a component that became
            // optional would pass unnoticed.
            ADD_FAILURE() << missing;
        } catch (const JsonError& e) {
            EXPECT_EQ(e.path(), missing);
        }
    }
    // A number in quotes is not converted.
    EXPECT_THROW(decodeText<VideoRGBA>(R"({"red":"1","green":0,"blue":0,"alpha":1})"), JsonError);
}

// Both ends of 0…1 are allowed. Negative zero is valid too, since it compares equal to 0.
TEST(VideoRGBATest, ComponentLimits) {
    const struct {
        double value;
        bool valid;
    } cases[] = {{0, true},           {-0.0, true},      {1, true},
                 {0.5, true},         {-0.0001, false},  {1.0001, false},
                 {notANumber, false}, {infinity, false}, {-infinity, false}};
    for (const auto& c : cases) {
        for (int component = 0; component < 4; ++component) {
            VideoRGBA colour = VideoRGBA::white;
            // Pointers to the four members let the loop change one component by index while the
            // other three stay at the valid 1 of white.
            double* fields[] = {&colour.red, &colour.green, &colour.blue, &colour.alpha};
            *fields[component] = c.value;
            EXPECT_EQ(colour.isValid(), c.valid) << c.value << " in component " << component;
        }
    }
}

// 0 and -0.0 compare equal but differ in their sign bit. Equal colours must have equal hashes, so
// hashing the raw bits would break lookups in unordered containers.
TEST(VideoRGBATest, NegativeZeroHashesLikeZero) {
    EXPECT_EQ(std::hash<VideoRGBA>{}(VideoRGBA{0, 0, 0, 1}),
              std::hash<VideoRGBA>{}(VideoRGBA{-0.0, 0, -0.0, 1}));
}

TEST(VideoTextStyleTest, EmptyObjectDecodesToDefaultAndDefaultEncodesGolden) {
    const VideoTextStyle decoded = decodeText<VideoTextStyle>("{}");
    EXPECT_EQ(decoded, VideoTextStyle{});
    // The name is unset here, which is not the same as set to an empty string; the validity test
    // rejects the latter.
    EXPECT_FALSE(decoded.fontName);
    EXPECT_EQ(decoded.fontSize, 44);
    EXPECT_EQ(decoded.textColor, VideoRGBA::white);
    EXPECT_EQ(decoded.backgroundColor, VideoRGBA::black);
    EXPECT_EQ(decoded.backgroundOpacity, 0.5);
    EXPECT_EQ(decoded.paddingHorizontal, 12);
    EXPECT_EQ(decoded.paddingVertical, 12);
    EXPECT_EQ(decoded.cornerRadius, 10);
    EXPECT_EQ(decoded.backgroundMode, VideoTextBackgroundMode::color);
    EXPECT_EQ(decoded.backgroundBlurRadius, 12);
    EXPECT_EQ(decoded.blockOpacity, 1);
    // Defaults are written out in full, not left out, so the empty object is accepted as input but
    // never produced from a default style.
    EXPECT_EQ(JsonWriter::write(VideoTextStyle{}), defaultStyleJson);
    EXPECT_EQ(decodeText<VideoTextStyle>(defaultStyleJson), VideoTextStyle{});
}

TEST(VideoTextStyleTest, FullGoldenDocument) {
    EXPECT_EQ(JsonWriter::write(fullStyle()), fullStyleJson);
    EXPECT_EQ(decodeText<VideoTextStyle>(fullStyleJson), fullStyle());
}

// One "padding" value stands for both directions, but a separate key wins over it: 20 with a
// vertical 5 gives 20 and 5.
TEST(VideoTextStyleTest, LegacyPaddingFillsMissingPaddings) {
    const VideoTextStyle both = decodeText<VideoTextStyle>(R"({"padding":20})");
    EXPECT_EQ(both.paddingHorizontal, 20);
    EXPECT_EQ(both.paddingVertical, 20);
    const VideoTextStyle mixed =
        decodeText<VideoTextStyle>(R"({"padding":20,"paddingVertical":5})");
    EXPECT_EQ(mixed.paddingHorizontal, 20);
    EXPECT_EQ(mixed.paddingVertical, 5);

    VideoTextStyle style;
    style.setPadding(7);
    EXPECT_EQ(style.paddingHorizontal, 7);
    EXPECT_EQ(style.paddingVertical, 7);
    style.paddingVertical = 30;
    style.paddingHorizontal = 8;
    EXPECT_EQ(style.padding(), 8);
    const Json written = style;
    EXPECT_EQ(written["padding"], 8);
    EXPECT_EQ(written["paddingHorizontal"], 8);
    EXPECT_EQ(written["paddingVertical"], 30);
    // The written document holds padding 8 and vertical 30 together. The round trip works only
    // because the separate keys take precedence.
    EXPECT_EQ(decode<VideoTextStyle>(written), style);
}

// The path names the key at fault, with a dot between levels. A colour inside a style must still
// be complete: leaving out alpha fails at "textColor.alpha" and does not fall back to the default
// colour.
TEST(VideoTextStyleTest, WrongTypesAndUnknownModeFail) {
    const struct {
        const char* document;
        const char* path;
    } cases[] = {
        {R"({"backgroundMode":"glass"})", "backgroundMode"},
        {R"({"fontSize":"44"})", "fontSize"},
        {R"({"bold":1})", "bold"},
        {R"({"fontName":12})", "fontName"},
        {R"({"padding":true})", "padding"},
        {R"({"textColor":{"red":1,"green":1,"blue":1}})", "textColor.alpha"},
    };
    for (const auto& c : cases) {
        try {
            decodeText<VideoTextStyle>(c.document);
            ADD_FAILURE() << c.document;
        } catch (const JsonError& e) {
            EXPECT_EQ(e.path(), c.path) << c.document;
        }
    }
    EXPECT_THROW(decodeText<VideoTextStyle>("[]"), JsonError);
    // The closing brace is missing, so this fails in the parser before any style is decoded.
    EXPECT_THROW(parseJson(R"({"fontSize":4)"), JsonError);
}

TEST(VideoTextStyleTest, ValidityLimits) {
    // Starts from a fresh default style for each call, so an invalid result can come only from the
    // one change passed in.
    const auto with = [](auto change) {
        VideoTextStyle style;
        change(style);
        return style.isValid();
    };
    EXPECT_TRUE(with([](VideoTextStyle&) {}));
    // Sets the optional name to an empty string, which is invalid, while the untouched default
    // with no name is valid.
    EXPECT_FALSE(with([](VideoTextStyle& s) { s.fontName = QString(); }));
    EXPECT_TRUE(with([](VideoTextStyle& s) { s.fontName = QString(256, u'Ж'); }));
    EXPECT_FALSE(with([](VideoTextStyle& s) { s.fontName = QString(257, u'Ж'); }));
    // Characters, not code units: 256 emoji of two UTF-16 units each are 256 characters.
    EXPECT_TRUE(with([](VideoTextStyle& s) { s.fontName = QString::fromUtf8("😀").repeated(256); }));
    EXPECT_TRUE(with([](VideoTextStyle& s) { s.fontName = QString::fromUtf8("é").repeated(256); }));

    // Pointers to members let one loop cover all the numeric fields. The upper limits belong to
    // the valid range: 400 passes and 400.5 fails. Font size must be above 0, so 0 fails and
    // 0.000001 passes, whereas an opacity of 0 is allowed.
    const struct {
        double VideoTextStyle::*field;
        double value;
        bool valid;
    } cases[] = {
        {&VideoTextStyle::fontSize, 400, true},
        {&VideoTextStyle::fontSize, 400.5, false},
        {&VideoTextStyle::fontSize, 0, false},
        {&VideoTextStyle::fontSize, 0.000001, true},
        {&VideoTextStyle::fontSize, infinity, false},
        {&VideoTextStyle::fontSize, notANumber, false},
        {&VideoTextStyle::backgroundOpacity, 0, true},
        {&VideoTextStyle::backgroundOpacity, 1.0001, false},
        {&VideoTextStyle::paddingHorizontal, 200, true},
        {&VideoTextStyle::paddingHorizontal, 200.5, false},
        {&VideoTextStyle::paddingVertical, -0.1, false},
        {&VideoTextStyle::paddingVertical, 200, true},
        {&VideoTextStyle::cornerRadius, 300, true},
        {&VideoTextStyle::cornerRadius, 300.5, false},
        {&VideoTextStyle::backgroundBlurRadius, 64, true},
        {&VideoTextStyle::backgroundBlurRadius, 64.5, false},
        {&VideoTextStyle::blockOpacity, 1, true},
        {&VideoTextStyle::blockOpacity, notANumber, false},
    };
    for (const auto& c : cases) {
        VideoTextStyle style;
        style.*c.field = c.value;
        EXPECT_EQ(style.isValid(), c.valid) << c.value;
    }
    // A style is valid only if its colours are, so one bad component in either colour is enough to
    // reject it.
    EXPECT_FALSE(with([](VideoTextStyle& s) { s.textColor.red = 1.0001; }));
    EXPECT_FALSE(with([](VideoTextStyle& s) { s.backgroundColor.alpha = notANumber; }));
}

// The two styles are built separately. Only equal hashes for equal styles are required; different
// styles may collide, so their hashes are not compared.
TEST(VideoTextStyleTest, EqualStylesHashAlike) {
    EXPECT_EQ(std::hash<VideoTextStyle>{}(fullStyle()), std::hash<VideoTextStyle>{}(fullStyle()));
    EXPECT_NE(fullStyle(), VideoTextStyle{});
}

TEST(VideoTextEnumerationsTest, NamesTitlesAndOrder) {
    EXPECT_EQ(Json(VideoTextBackgroundMode::blur), "blur");
    EXPECT_EQ(title(VideoTextBackgroundMode::color), QStringLiteral("Цвет"));
    EXPECT_EQ(title(VideoTextBackgroundMode::blur), QStringLiteral("Размытие"));
    EXPECT_EQ(allVideoTextBackgroundModes[0], VideoTextBackgroundMode::color);

    // Both arrays follow the order of allVideoTextEnterAnimations and are indexed by its size, so
    // a new animation needs an entry in each of them.
    const char* names[] = {"none", "scale", "bounce", "blurFade"};
    const char* titles[] = {"Без анимации", "Увеличение", "Увеличение с отскоком",
                            "Проявление из размытия"};
    for (std::size_t i = 0; i < allVideoTextEnterAnimations.size(); ++i) {
        EXPECT_EQ(Json(allVideoTextEnterAnimations[i]), names[i]);
        EXPECT_EQ(decode<VideoTextEnterAnimation>(Json(names[i])), allVideoTextEnterAnimations[i]);
        EXPECT_EQ(title(allVideoTextEnterAnimations[i]), QString::fromUtf8(titles[i]));
    }
    // An unknown name gives an empty result here, while decode() throws for it. Names are
    // case-sensitive: "BlurFade" is not "blurFade".
    EXPECT_FALSE(enumFromName<VideoTextEnterAnimation>("fade"));
    EXPECT_THROW(decode<VideoTextEnterAnimation>(Json("BlurFade")), JsonError);
}
