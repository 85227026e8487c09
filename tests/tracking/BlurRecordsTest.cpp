/*
 * Pins the JSON form and the validity limits of the blur records, and the behaviour of the cache
 * for mask PNG checks. A record's golden text is decoded, compared with a value and written back,
 * so the written text must match to the byte: keys in alphabetical order, no spaces. Reading takes
 * keys in another order too. Decoding and validity are separate steps: errorPath() names the field
 * at which decoding fails, while isValid() judges values that decoded well.
 */
#include "BlurTestSupport.h"

#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "platform/Uuid.h"
#include "tracking/BlurManualKey.h"
#include "tracking/VideoBlurMaskSample.h"
#include "tracking/VideoBlurMaskValidation.h"
#include "tracking/VideoBlurMediaAnchor.h"
#include "tracking/VideoBlurMode.h"

#include <gtest/gtest.h>

#include <limits>

namespace morvane {
namespace {

// The golden documents spell out the same id, so a change here must be made there as well.
const QUuid keyID = *Uuid::parse("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");

// Returns the path of the field that made decoding fail. The two markers in angle brackets keep an
// error without a path and a document that decoded apart from a real field name, so a failed
// comparison says which case occurred.
template <class T> std::string errorPath(const std::string& document) {
    try {
        decode<T>(parseJson(document));
    } catch (const JsonError& e) {
        return e.path().empty() ? "<root>" : e.path();
    }
    return "<decoded>";
}

TEST(VideoBlurMode, NamesAndTitles) {
    // Pins the stored names and the order of the list; the titles below are display text and play
    // no part in the JSON.
    EXPECT_EQ(JsonWriter::write(Json(allVideoBlurModes)), R"(["rectangle","object","text"])");
    EXPECT_EQ(title(VideoBlurMode::rectangle), QStringLiteral("Область"));
    EXPECT_EQ(title(VideoBlurMode::object), QStringLiteral("Объект"));
    EXPECT_EQ(title(VideoBlurMode::text), QStringLiteral("Текст"));
    EXPECT_EQ(decode<VideoBlurMode>(Json("text")), VideoBlurMode::text);
    // Stored names are case-sensitive.
    EXPECT_THROW(decode<VideoBlurMode>(Json("Object")), JsonError);
}

TEST(BlurManualKey, GoldenDocument) {
    // Whole numbers are written without a decimal part, as in "y":0.
    const std::string golden = R"({"box":{"height":0.5,"width":0.25,"x":0.125,"y":0},)"
                               R"("id":"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9","time":2.5})";
    const BlurManualKey key{keyID, 2.5, {0.125, 0, 0.25, 0.5}};
    EXPECT_EQ(decode<BlurManualKey>(parseJson(golden)), key);
    EXPECT_EQ(JsonWriter::write(Json(key)), golden);

    EXPECT_EQ(errorPath<BlurManualKey>(R"({"time":1,"box":{"x":0,"y":0,"width":1,"height":1}})"),
              "id");
    EXPECT_EQ(
        errorPath<BlurManualKey>(
            R"({"id":"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9","box":{"x":0,"y":0,"width":1,"height":1}})"),
        "time");
    // A failure in a nested record reports the way down to it, joined by a dot.
    EXPECT_EQ(
        errorPath<BlurManualKey>(
            R"({"id":"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9","time":1,"box":{"x":0,"y":0,"width":1}})"),
        "box.height");
    EXPECT_EQ(errorPath<BlurManualKey>(
                  R"({"id":"not-a-uuid","time":1,"box":{"x":0,"y":0,"width":1,"height":1}})"),
              "id");
}

// Allowing boxes outside the canvas loosens only the position and size limits. The time must still
// lie in 0 to 31536000, both ends included, and the box must stay finite with a width above zero.
TEST(BlurManualKey, Validity) {
    struct Case {
        double time;
        SubjectBox box;
        bool inCanvas;
        bool outsideAllowed;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // The second box ends at 0.5 + 0.5000005, a rounding-sized overshoot that still counts as
    // inside; the third ends at 1.000002 and does not. Outside the canvas, coordinates reach -4096
    // and 4096 and a width of 4096 passes, while -4096.5 and a width of 4097 fail.
    const Case cases[] = {
        {0, {0, 0, 1, 1}, true, true},
        {-0.0, {0.5, 0.5, 0.5000005, 0.5}, true, true},
        {31536000, {0.5, 0.5, 0.500002, 0.5}, false, true},
        {31536000.5, {0, 0, 1, 1}, false, false},
        {-1, {0, 0, 1, 1}, false, false},
        {std::nan(""), {0, 0, 1, 1}, false, false},
        {1, {-0.5, 1.2, 0.3, 0.3}, false, true},
        {1, {-4096, 4096, 4096, 4096}, false, true},
        {1, {-4096.5, 0, 1, 1}, false, false},
        {1, {0, 0, 4097, 1}, false, false},
        {1, {0, 0, 0, 1}, false, false},
        {1, {0, inf, 1, 1}, false, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const BlurManualKey key{keyID, cases[i].time, cases[i].box};
        EXPECT_EQ(key.isValid(), cases[i].inCanvas) << "case " << i;
        // Leaving the argument out must mean the same as passing false.
        EXPECT_EQ(key.isValid(false), cases[i].inCanvas) << "case " << i;
        EXPECT_EQ(key.isValid(true), cases[i].outsideAllowed) << "case " << i;
    }
}

TEST(VideoBlurMediaAnchor, GoldenValidityAndMatching) {
    // The writer escapes the slash, so the golden text holds a backslash before it and the decoded
    // value does not.
    const std::string golden = R"({"sourceDelta":-1.5,"sourceIdentity":"abc\/def"})";
    const VideoBlurMediaAnchor anchor{QStringLiteral("abc/def"), -1.5};
    EXPECT_EQ(decode<VideoBlurMediaAnchor>(parseJson(golden)), anchor);
    EXPECT_EQ(JsonWriter::write(Json(anchor)), golden);
    EXPECT_EQ(errorPath<VideoBlurMediaAnchor>(R"({"sourceIdentity":"a"})"), "sourceDelta");
    EXPECT_EQ(errorPath<VideoBlurMediaAnchor>(R"({"sourceDelta":0})"), "sourceIdentity");

    EXPECT_TRUE(anchor.isValid());
    EXPECT_FALSE((VideoBlurMediaAnchor{QString(), 0}.isValid()));
    EXPECT_TRUE((VideoBlurMediaAnchor{QString(16384, u'a'), 0}.isValid()));
    EXPECT_FALSE((VideoBlurMediaAnchor{QString(16385, u'a'), 0}.isValid()));
    // 8,192 Cyrillic letters are 16,384 UTF-8 bytes; one more is too long.
    EXPECT_TRUE((VideoBlurMediaAnchor{QString(8192, u'ж'), 0}.isValid()));
    EXPECT_FALSE((VideoBlurMediaAnchor{QString(8193, u'ж'), 0}.isValid()));
    // Unlike a key's time, a delta may be negative; the limit applies to its size.
    EXPECT_TRUE((VideoBlurMediaAnchor{"a", -31536000}.isValid()));
    EXPECT_FALSE((VideoBlurMediaAnchor{"a", 31536000.5}.isValid()));
    EXPECT_FALSE((VideoBlurMediaAnchor{"a", std::nan("")}.isValid()));

    // Deltas are compared with a tolerance: 0.0000009 apart still matches, 0.000001 apart does
    // not.
    EXPECT_TRUE((VideoBlurMediaAnchor{"a", 2.0}.matches({"a", 2.0000009})));
    EXPECT_FALSE((VideoBlurMediaAnchor{"a", 2.0}.matches({"a", 2.000001})));
    EXPECT_FALSE((VideoBlurMediaAnchor{"a", 2.0}.matches({"b", 2.0})));
    // NaN does not equal itself, so an anchor with such a delta matches nothing, not even its own
    // copy.
    EXPECT_FALSE((VideoBlurMediaAnchor{"a", std::nan("")}.matches({"a", std::nan("")})));
}

// Decoding asks only that the PNG field be Base64 text: three bytes that are no picture decode
// here. Whether the bytes are a usable mask is left to isValid().
TEST(VideoBlurMaskSample, GoldenDocuments) {
    const QByteArray png = test::greyPng(4, 4);
    // A sample without a picture is written without the key, not with null.
    const std::string minimal = R"({"needsReview":false,"time":0.5})";
    EXPECT_EQ(decode<VideoBlurMaskSample>(parseJson(minimal)),
              (VideoBlurMaskSample{0.5, {}, false}));
    EXPECT_EQ(JsonWriter::write(Json(VideoBlurMaskSample{0.5, {}, false})), minimal);

    const std::string full =
        R"({"needsReview":true,"png":")" + png.toBase64().toStdString() + R"(","time":1})";
    const VideoBlurMaskSample sample{1, png, true};
    EXPECT_EQ(decode<VideoBlurMaskSample>(parseJson(full)), sample);
    EXPECT_EQ(JsonWriter::write(Json(sample)), full);

    // Short Base64 text pinned by hand: "AAEC" holds the bytes 0, 1, 2.
    EXPECT_EQ(
        decode<VideoBlurMaskSample>(parseJson(R"({"time":0,"png":"AAEC","needsReview":false})"))
            .png,
        QByteArray("\x00\x01\x02", 3));
    // On reading, null means the same as a missing key.
    EXPECT_EQ(
        decode<VideoBlurMaskSample>(parseJson(R"({"time":0,"png":null,"needsReview":false})")),
        (VideoBlurMaskSample{0, {}, false}));

    EXPECT_EQ(errorPath<VideoBlurMaskSample>(R"({"time":0})"), "needsReview");
    EXPECT_EQ(errorPath<VideoBlurMaskSample>(R"({"needsReview":true})"), "time");
    EXPECT_EQ(errorPath<VideoBlurMaskSample>(R"({"time":0,"png":"***","needsReview":true})"),
              "png");
    EXPECT_EQ(errorPath<VideoBlurMaskSample>(R"({"time":0,"png":[1,2],"needsReview":true})"),
              "png");
    // A number in quotes is refused, not converted.
    EXPECT_EQ(errorPath<VideoBlurMaskSample>(R"({"time":"0","needsReview":true})"), "time");
}

// The CRC-32 that PNG stores after each chunk, worked out bit by bit. A reader may reject a chunk
// whose sum is wrong, so animated() needs a correct one.
std::uint32_t crc32(const QByteArray& bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (const char byte : bytes) {
        // The cast to an unsigned byte matters: where char is signed, a byte from 0x80 up would
        // otherwise spread ones into the upper 24 bits.
        crc ^= static_cast<std::uint8_t>(byte);
        // Subtracting the low bit from 0 gives all ones or zero, so the polynomial is applied only
        // when the bit shifted out was 1.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores numbers with the highest byte first: 2 becomes 0, 0, 0, 2.
void appendBigEndian(QByteArray& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(static_cast<char>((value >> shift) & 0xff));
}

// An animated PNG: an "acTL" chunk announcing `frames` frames inserted after the header chunk.
QByteArray animated(const QByteArray& png, std::uint32_t frames) {
    // The chunk type is part of the body because the checksum covers type and data together.
    QByteArray body("acTL");
    appendBigEndian(body, frames);
    appendBigEndian(body, 0); // plays forever
    QByteArray chunk;
    // The length counts the two 4-byte numbers alone, without type or checksum.
    appendBigEndian(chunk, 8);
    chunk.append(body);
    appendBigEndian(chunk, crc32(body));
    QByteArray result = png;
    // The chunk must come before the image data for the file to count as animated, and offset 33
    // is the first place after the header.
    result.insert(8 + 25, chunk); // signature, then IHDR (4 + 4 + 13 + 4 bytes)
    return result;
}

TEST(VideoBlurMaskSample, PngChecks) {
    QByteArray jpeg("\xFF\xD8\xFF\xE0", 4);
    // Filled up to 1,024 bytes, so the length alone gives no reason to refuse it.
    jpeg.append(QByteArray(1020, 'j'));
    QByteArray broken = test::greyPng(64, 64);
    // Takes off the 12-byte end chunk and 8 bytes of what comes before it.
    broken.truncate(broken.size() - 20);
    QByteArray bigNoise;
    // One byte over the limit. The product peaks at 262,144 * 7919 = 2,075,918,336, which still
    // fits a 32-bit int; a much longer loop would overflow.
    for (int i = 0; i < 262145; ++i)
        bigNoise.append(static_cast<char>(i * 7919 % 251));

    struct Case {
        const char* name;
        std::optional<QByteArray> png;
        bool valid;
    };
    // The size limit holds for each side, not the area: 512 × 512 passes and 513 × 10 does not. An
    // animation chunk is no reason to refuse by itself, as the one-frame case shows; more than one
    // frame is.
    const Case cases[] = {
        {"no PNG", std::nullopt, true},
        {"64 × 64", test::greyPng(64, 64), true},
        {"1 × 512", test::greyPng(1, 512), true},
        {"512 × 512", test::greyPng(512, 512), true},
        {"513 × 10", test::greyPng(513, 10), false},
        {"15 bytes", test::greyPng(4, 4).left(15), false},
        {"JPEG", jpeg, false},
        {"truncated", broken, false},
        {"two frames", animated(test::greyPng(8, 8), 2), false},
        {"one frame", animated(test::greyPng(8, 8), 1), true},
        {"over 262,144 bytes", bigNoise, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ((VideoBlurMaskSample{1, c.png, false}.isValid()), c.valid) << c.name;

    EXPECT_TRUE((VideoBlurMaskSample{31536000, {}, false}.isValid()));
    EXPECT_FALSE((VideoBlurMaskSample{-1, {}, false}.isValid()));
    EXPECT_FALSE((VideoBlurMaskSample{std::nan(""), {}, false}.isValid()));
}

TEST(VideoBlurMaskValidation, CachesAnswersAndEvictsByCount) {
    // A cache of its own, so the first lookup and the count start from empty.
    VideoBlurMaskValidation cache;
    const QByteArray good = test::greyPng(20, 20);
    // A well-formed PNG, refused because it is wider than 512.
    const QByteArray bad = test::greyPng(600, 2);
    // Asking with contains() must not run the check or add an entry, or the later lookups would
    // prove nothing.
    EXPECT_FALSE(cache.contains(good));
    EXPECT_TRUE(cache.isValidPng(good));
    EXPECT_TRUE(cache.contains(good));
    EXPECT_TRUE(cache.isValidPng(good));
    EXPECT_FALSE(cache.isValidPng(bad));
    EXPECT_TRUE(cache.contains(bad)); // a negative answer is kept too
    EXPECT_FALSE(cache.isValidPng(bad));

    // Each number gives different bytes, so this adds as many new entries as the cache may hold.
    // They are no PNGs, but negative answers take up room too, and the earlier entries are pushed
    // out.
    for (int i = 0; i < VideoBlurMaskValidation::countLimit; ++i)
        cache.isValidPng(QByteArray::number(i));
    EXPECT_EQ(cache.count(), VideoBlurMaskValidation::countLimit);
    EXPECT_FALSE(cache.contains(good));

    // The shared cache answers like a fresh check.
    EXPECT_TRUE(VideoBlurMaskValidation::shared().isValidPng(good));
    // The shared cache outlives this test, so nothing is asserted about its contents before the
    // call.
    EXPECT_TRUE(VideoBlurMaskValidation::shared().contains(good));
}

} // namespace
} // namespace morvane
