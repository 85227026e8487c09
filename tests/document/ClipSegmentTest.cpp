/*
 * Pins down how a fragment is read from and written to JSON, how it computes its duration, how its
 * name becomes an export file name, and when it asks for native effects export. The JSON tests
 * build the same fragment twice, as a value and as hand-written text, and compare in both
 * directions, so a change in coding shows up on one side. The behaviour tests run tables of cases,
 * with a fresh fragment for each case. Sample effect records and fixed ids come from the shared
 * test values.
 */
#include "document/ClipSegment.h"

#include "document/EditorTestValues.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

#include <gtest/gtest.h>

#include <limits>

using namespace morvane;
using namespace morvane::test;

namespace {

// Goes through the value's own JSON conversion and the compact writer, so the result can be
// compared byte for byte with text written by hand.
template <class T> std::string text(const T& value) {
    return JsonWriter::write(Json(value));
}

// Must stay the text form of id(1): minimalSegment() takes its id from that call while the
// documents below spell it with this constant.
const std::string segmentID = "00000000-0000-4000-8000-000000000001";

// Sets just the four members a document has to supply. The rest keep their C++ defaults, so
// comparing a decoded document with this value also checks the defaults the decoder fills in.
ClipSegment minimalSegment() {
    ClipSegment s;
    s.id = id(1);
    s.name = QStringLiteral("Фрагмент 1");
    s.start = 1.5;
    s.end = 4;
    return s;
}

// The fragment still runs from 1.5 to 4 although some records inside reach further, such as the
// blur that ends at 8.25. The coding tests expect those times to come back as they were, not cut
// to the fragment.
ClipSegment fullSegment() {
    return withEveryEffect(minimalSegment());
}

// The fragment's own members are written out here by hand; the records inside are each
// written by their own coding.
std::string fullDocument() {
    // Members stand in alphabetical order because the writer emits them so and the comparison is
    // exact. A new member of the fragment has to be added here at its sorted place, with its
    // comma.
    return R"({"audioClips":[)" + text(fullClip()) + R"(],"audioOnly":true,"autoZooms":[)" +
           text(fullZoom()) + R"(],"blurRegions":[)" + text(fullBlur()) + R"(],"end":4,"id":")" +
           segmentID + R"(","name":"Фрагмент 1","originalAudioMuted":true,"primaryAudioDucking":)" +
           text(fullDucking()) + R"(,"speedEffects":[)" + text(fullSpeed()) +
           R"(],"start":1.5,"subtitles":)" + text(fullSubtitles()) + R"(,"verticalReframe":)" +
           text(fullReframe()) + R"(,"videoDynamics":[)" + text(fullDynamic()) +
           R"(],"videoMedia":[)" + text(fullMedia()) + R"(],"videoTexts":[)" + text(fullText()) +
           "]}";
}

// Returns the path carried by the JsonError, or "no error" if decoding succeeds. An error at the
// document's root has an empty path, so the two results can't be confused. An exception of another
// type passes through and fails the test.
std::string decodeFailure(const std::string& document) {
    try {
        decode<ClipSegment>(parseJson(document));
        return "no error";
    } catch (const JsonError& e) {
        return e.path();
    }
}

} // namespace

// Reading may leave out flags and lists, but writing puts them in. The test therefore goes from
// the short form to the value, from the value to the long form, and back.
TEST(ClipSegmentJson, MinimalDocumentFillsFlagsAndLists) {
    const std::string input =
        R"({"id":")" + segmentID + R"(","name":"Фрагмент 1","start":1.5,"end":4})";
    // The members are not in sorted order here, which shows that reading does not depend on the
    // order the writer uses.
    EXPECT_EQ(decode<ClipSegment>(parseJson(input)), minimalSegment());

    // Flags and lists are always written, the optional records are not.
    const std::string written =
        R"({"audioClips":[],"audioOnly":false,"autoZooms":[],"blurRegions":[],"end":4,"id":")" +
        segmentID +
        R"(","name":"Фрагмент 1","originalAudioMuted":false,"speedEffects":[],"start":1.5,)"
        R"("videoDynamics":[],"videoMedia":[],"videoTexts":[]})";
    EXPECT_EQ(text(minimalSegment()), written);
    EXPECT_EQ(decode<ClipSegment>(parseJson(written)), minimalSegment());
}

// Checks both directions separately, since a member missing from the reader alone or the writer
// alone would break just one of them.
TEST(ClipSegmentJson, FullDocument) {
    const ClipSegment decoded = decode<ClipSegment>(parseJson(fullDocument()));
    EXPECT_EQ(decoded, fullSegment());
    EXPECT_EQ(text(fullSegment()), fullDocument());
}

// Null is tried on a flag, a list and an optional record, and each must act as if the member were
// absent. The unknown member holds nested values, so skipping it means skipping the whole subtree.
TEST(ClipSegmentJson, UnknownMembersAndNullsAreIgnored) {
    const std::string input =
        R"({"id":")" + segmentID +
        R"(","name":"Фрагмент 1","start":1.5,"end":4,"future":{"x":[1,2]},"audioOnly":null,)"
        R"("blurRegions":null,"subtitles":null})";
    EXPECT_EQ(decode<ClipSegment>(parseJson(input)), minimalSegment());
}

// Breaks one member per document and expects the error to name it. The early cases are whole
// documents because they damage one of the four required members; the later ones add a bad
// optional member to a valid start.
TEST(ClipSegmentJson, MalformedMembersFailWithTheirPath) {
    // Ends with a comma and without a closing brace, so a case must add one member and close the
    // object itself.
    const std::string head = R"({"id":")" + segmentID + R"(","name":"n","start":0,"end":1,)";
    struct Case {
        std::string document;
        std::string path;
    };
    // Nothing is converted between types: 1 and "true" are not flags, {} is not a list and [] is
    // not a record. The speed effect without an id shows the form of a nested path, list index
    // included.
    const Case cases[] = {
        {R"({"name":"n","start":0,"end":1})", "id"},
        {R"({"id":"not-a-uuid","name":"n","start":0,"end":1})", "id"},
        {R"({"id":")" + segmentID + R"(","start":0,"end":1})", "name"},
        {R"({"id":")" + segmentID + R"(","name":5,"start":0,"end":1})", "name"},
        {R"({"id":")" + segmentID + R"(","name":"n","start":"0","end":1})", "start"},
        {R"({"id":")" + segmentID + R"(","name":"n","start":0})", "end"},
        {head + R"("audioOnly":1})", "audioOnly"},
        {head + R"("originalAudioMuted":"true"})", "originalAudioMuted"},
        {head + R"("blurRegions":{}})", "blurRegions"},
        {head + R"("speedEffects":[{"start":0}]})", "speedEffects[0].id"},
        {head + R"("primaryAudioDucking":[]})", "primaryAudioDucking"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeFailure(c.document), c.path) << c.document;
    // The document is valid JSON but its root is not an object, so no member can be named and the
    // path is empty.
    EXPECT_EQ(decodeFailure("[]"), "");
}

// JSON has no notation for NaN or infinity, so writing has to throw. NaN goes through the compact
// writer and infinity through the indented one, which covers both.
TEST(ClipSegmentJson, NonFiniteTimeCannotBeWritten) {
    ClipSegment s = minimalSegment();
    s.end = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(JsonWriter::write(Json(s)), JsonError);
    s.end = std::numeric_limits<double>::infinity();
    EXPECT_THROW(JsonWriter::writePretty(Json(s)), JsonError);
}

// Reversed or NaN times must give 0, not a negative length or NaN. Order matters in such a clamp:
// std::max(end - start, 0.0) returns its first argument when the comparison is false, and so would
// hand NaN back.
TEST(ClipSegment, Duration) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double start, end, duration;
    };
    const Case cases[] = {{1.5, 4, 2.5}, {4, 1.5, 0}, {2, 2, 0}, {nan, 3, 0}, {0, nan, 0}};
    for (const Case& c : cases) {
        ClipSegment s;
        s.start = c.start;
        s.end = c.end;
        EXPECT_EQ(s.duration(), c.duration) << c.start << " " << c.end;
    }
}

// The name is limited by its length in UTF-8 bytes, and the cut must not fall inside a character
// as the reader sees it. The limit shown by the cases is 180 bytes.
TEST(ClipSegment, ExportFileStem) {
    // This letter takes two bytes in UTF-8, so 180 bytes hold 90 of the 200 letters.
    const QString cyrillic200(200, QChar(0x0436));
    const QString ascii180(180, QLatin1Char('a'));
    const QString ascii181(181, QLatin1Char('a'));
    // Two emoji outside the Basic Multilingual Plane joined by U+200D ZERO WIDTH JOINER.
    const QString family = QString::fromUtf8("\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");
    // U+E0001 LANGUAGE TAG is a format character beyond the BMP; U+1F600 is a picture.
    const QString tagThenFace = QString::fromUtf8("x\xF3\xA0\x80\x81y\xF0\x9F\x98\x80");
    // "é" as e + U+0301 COMBINING ACUTE ACCENT: three bytes that must not be split.
    const QString combining = QString(179, QLatin1Char('a')) + QString::fromUtf8("e\xCC\x81");
    struct Case {
        QString name;
        QString stem;
    };
    // Replacement comes before trimming, and an empty result falls back to a fixed name. Dots and
    // spaces go from the ends but stay inside, as in "v1.2 final". The tag character is two UTF-16
    // units yet yields a single "_", so names are handled by code point. In the last case 179
    // letters plus the three-byte "é" make 182 bytes, so the whole "é" is dropped and 179 remain.
    const Case cases[] = {
        {QStringLiteral("a/b:c\\d"), QStringLiteral("a_b_c_d")},
        {QStringLiteral("  .. Интервью ..  "), QStringLiteral("Интервью")},
        {QStringLiteral("v1.2 final"), QStringLiteral("v1.2 final")},
        {QStringLiteral("...."), QStringLiteral("Фрагмент")},
        {QStringLiteral("   "), QStringLiteral("Фрагмент")},
        {QString(), QStringLiteral("Фрагмент")},
        // Control characters become "_" before trimming, so they are not trimmed away.
        {QStringLiteral("\tимя\n"), QStringLiteral("_имя_")},
        {QString::fromUtf8("\xE2\x80\xA8 x \xE3\x80\x80"), QStringLiteral("x")},
        {family, QString::fromUtf8("\xF0\x9F\x91\xA9_\xF0\x9F\x91\xA7")},
        {tagThenFace, QString::fromUtf8("x_y\xF0\x9F\x98\x80")},
        {cyrillic200, cyrillic200.left(90)},
        {ascii180, ascii180},
        {ascii181, ascii180},
        {combining, QString(179, QLatin1Char('a'))},
    };
    for (const Case& c : cases) {
        ClipSegment s;
        s.name = c.name;
        EXPECT_EQ(s.exportFileStem(), c.stem) << c.name.toStdString();
    }
}

namespace {

// A fragment over [0, 10) with one enabled video overlay over [2, 6) and a region blurring it.
ClipSegment fragmentWithMediaBlur() {
    ClipSegment s;
    s.start = 0;
    s.end = 10;
    VideoMediaOverlay media;
    media.id = id(60);
    media.kind = VideoMediaKind::video;
    media.sourceDuration = 20;
    media.sourceWidth = 1280;
    media.sourceHeight = 720;
    media.start = 2;
    media.end = 6;
    s.videoMedia = {media};
    VideoBlurRegion region;
    region.id = id(30);
    region.start = 0;
    region.end = 10;
    region.box = SubjectBox{0.25, 0.25, 0.5, 0.5};
    // This id is the link between region and overlay. The cases below break it either by removing
    // it or by pointing it at id(61), which no overlay here has.
    region.targetMediaID = id(60);
    s.blurRegions = {region};
    return s;
}

// The rate keeps its default, so the cases turn on the enabled flag alone.
VideoSpeedEffect speed(bool enabled) {
    VideoSpeedEffect effect;
    effect.start = 1;
    effect.end = 2;
    effect.enabled = enabled;
    return effect;
}

} // namespace

// The base fragment already needs the export, as the first case confirms with an empty change.
// Most other cases take away one condition and expect false, so each shows that its condition is
// necessary.
TEST(ClipSegment, RequiresNativeEffectsExport) {
    struct Case {
        const char* what;
        std::function<void(ClipSegment&)> change;
        bool expected;
    };
    // Audio only rules out the blur but not an enabled speed effect. The last two cases test
    // touching ranges: a fragment or region ending at 2 meets the overlay starting at 2 but shares
    // no time with it.
    const Case cases[] = {
        {"blur on an inserted video inside the fragment", [](ClipSegment&) {}, true},
        {"audio only", [](ClipSegment& s) { s.audioOnly = true; }, false},
        {"audio only with an enabled speed effect",
         [](ClipSegment& s) {
             s.audioOnly = true;
             // The disabled effect comes first, so looking at the first entry alone would give the
             // wrong answer.
             s.speedEffects = {speed(false), speed(true)};
         },
         true},
        {"only disabled speed effects, no blur",
         [](ClipSegment& s) {
             // The base fragment's blur must go, or it would make the answer true by itself.
             s.blurRegions.clear();
             s.speedEffects = {speed(false)};
         },
         false},
        {"region on the main video",
         [](ClipSegment& s) { s.blurRegions.mutate()[0].targetMediaID.reset(); }, false},
        {"target not in the fragment's list",
         [](ClipSegment& s) { s.blurRegions.mutate()[0].targetMediaID = id(61); }, false},
        {"target is a picture",
         [](ClipSegment& s) { s.videoMedia.mutate()[0].kind = VideoMediaKind::image; }, false},
        {"target disabled", [](ClipSegment& s) { s.videoMedia.mutate()[0].enabled = false; },
         false},
        {"target picture hidden",
         [](ClipSegment& s) { s.videoMedia.mutate()[0].webcamImageHidden = true; }, false},
        {"region disabled", [](ClipSegment& s) { s.blurRegions.mutate()[0].enabled = false; },
         false},
        {"region without visible effect",
         [](ClipSegment& s) { s.blurRegions.mutate()[0].blurEnabled = false; }, false},
        {"colour correction only",
         [](ClipSegment& s) {
             // With the blur off, the changed saturation is what makes the region count. The case
             // before has the blur off and no correction, and expects false.
             s.blurRegions.mutate()[0].blurEnabled = false;
             s.blurRegions.mutate()[0].saturation = 0.5;
         },
         true},
        {"target after the fragment", [](ClipSegment& s) { s.end = 2; }, false},
        {"region before the target", [](ClipSegment& s) { s.blurRegions.mutate()[0].end = 2; },
         false},
    };
    // The changes edit the fragment in place, so a new one is built for each case and none
    // inherits an earlier change.
    for (const Case& c : cases) {
        ClipSegment s = fragmentWithMediaBlur();
        c.change(s);
        EXPECT_EQ(s.requiresNativeEffectsExport(), c.expected) << c.what;
    }
}
