/*
 * Checks how a VideoBlurRegion is read from JSON and written back. The expected texts are put
 * together from shared string pieces, and fullRegion() builds by hand the region that the longest
 * text describes, so text and builder have to change together. Written text is compared character
 * by character, which fixes the key order, the number format and which absent fields are left out.
 * Documents that must be refused go through errorPath(), which turns a JsonError into the path it
 * carries, so a table of cases can compare it.
 */
#include "tracking/VideoBlurRegion.h"

#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "platform/Uuid.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

const QUuid regionID = *Uuid::parse("11111111-2222-4333-8444-555555555555");
// The hex digits are upper case here and in the expected text below, so the exact comparison also
// fixes the letter case the writer uses for ids.
const QUuid keyID = *Uuid::parse("0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9");
const QUuid mediaID = *Uuid::parse("99999999-8888-4777-8666-555555555555");

// Gives one string for each outcome: the path of the JsonError, "<root>" when that path is empty,
// or "<decoded>" when nothing was thrown. A case that wrongly decodes therefore shows up as a
// readable mismatch. Parsing is inside the try as well, and an exception of another type passes
// through to the test.
std::string errorPath(const std::string& document) {
    try {
        decode<VideoBlurRegion>(parseJson(document));
    } catch (const JsonError& e) {
        return e.path().empty() ? "<root>" : e.path();
    }
    return "<decoded>";
}

// Holds just the four keys a region cannot be read without: id, start, end and box.
const std::string minimalInput =
    R"({"id":"11111111-2222-4333-8444-555555555555","start":1,"end":2,)"
    R"("box":{"x":0.25,"y":0.25,"width":0.5,"height":0.5}})";

// Keys come out sorted at each level, whatever order they were read in, and whole numbers have no
// decimal point. Fields with a default are written out, while optional ones without a value, such
// as name, samples and fadeStart, leave no key.
const std::string minimalOutput =
    R"({"blurEnabled":true,"box":{"height":0.5,"width":0.5,"x":0.25,"y":0.25},"enabled":true,)"
    R"("end":2,"exposure":0,"fadesIn":false,"id":"11111111-2222-4333-8444-555555555555",)"
    R"("inverted":false,"manualKeys":[],"mode":"rectangle","saturation":1,"start":1,)"
    R"("strength":20,"usesFullFrame":false})";

// The same text stands for the box, the mask box and the key boxes. Its keys are already in sorted
// order, so it can be spliced into the expected output as it is.
const std::string box = R"({"height":0.25,"width":0.5,"x":0.125,"y":0.5})";
const std::string key =
    R"([{"box":)" + box + R"(,"id":"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9","time":3}])";
const std::string selection =
    R"({"operations":[{"keep":true,"kind":"brush","points":[[0.5,0.5]],"radiusX":0.1,"radiusY":0.2}]})";
const std::string samples =
    R"([{"centerX":0.25,"centerY":0.5,"confident":true,"time":0.5},)"
    R"({"centerX":0.75,"centerY":0.5,"confident":false,"incomingCenter":{"x":0.5,"y":0.625},"time":0.54}])";

// "AAEC" is the Base64 form of the bytes 0, 1, 2. The second mask sample has no PNG and so no
// "png" key. Sorting goes by character code: "fadeStart" comes before "fadesIn" because a capital
// S sorts before a small one.
const std::string fullOutput =
    R"({"blurEnabled":false,"box":)" + box +
    R"(,"enabled":false,"end":12.5,"exposure":-1.5,"fadeStart":-0.5,"fadesIn":true,)"
    R"("id":"11111111-2222-4333-8444-555555555555","inverted":true,"manualKeys":)" +
    key + R"(,"maskBox":)" + box + R"(,"maskManualKeys":)" + key + R"(,"maskObjectSelection":)" +
    selection +
    R"(,"maskSamples":[{"needsReview":false,"png":"AAEC","time":0.5},{"needsReview":true,"time":12.5}],)"
    R"("maskSourceFrameTimes":[0.5,0.54],"maskTrackingSamples":)" +
    samples +
    R"(,"mediaAnchor":{"sourceDelta":2,"sourceIdentity":"abc"},"mode":"object",)"
    R"("name":"Лицо","objectSelection":)" +
    selection + R"(,"samples":)" + samples +
    R"(,"saturation":0.5,"sourceFrameTimes":[0.5,0.54],"start":0.5,"strength":35,)"
    R"("targetMediaID":"99999999-8888-4777-8666-555555555555","usesFullFrame":true})";

VideoBlurRegion fullRegion() {
    // The order is x, y, width, height, while the JSON text lists height first.
    const SubjectBox b{0.125, 0.5, 0.5, 0.25};
    const CowVector<BlurManualKey> keys{{keyID, 3, b}};
    const VideoObjectSelection sel{
        {{VideoObjectSelection::Kind::brush, {{0.5, 0.5}}, 0.1, 0.2, true}}};
    const CowVector<ReframeSample> track{
        {0.5, 0.25, 0.5, true, std::nullopt},
        {0.54, 0.75, 0.5, false, ReframeSample::Center{0.5, 0.625}}};
    const CowVector<double> frames{0.5, 0.54};
    VideoBlurRegion r{.id = regionID, .start = 0.5, .end = 12.5, .box = b};
    r.strength = 35;
    r.blurEnabled = false;
    r.exposure = -1.5;
    r.saturation = 0.5;
    r.enabled = false;
    r.inverted = true;
    r.fadesIn = true;
    r.fadeStart = -0.5;
    r.samples = track;
    r.sourceFrameTimes = frames;
    r.name = QStringLiteral("Лицо");
    r.manualKeys = keys;
    r.mode = VideoBlurMode::object;
    r.objectSelection = sel;
    r.maskObjectSelection = sel;
    // The length is given because the first byte is zero: without it the data would be taken as a
    // C string that ends at once.
    r.maskSamples = CowVector<VideoBlurMaskSample>{{0.5, QByteArray("\x00\x01\x02", 3), false},
                                                   {12.5, std::nullopt, true}};
    r.maskBox = b;
    // The track and the frame times are assigned twice from the same lists, so the mask snapshot
    // equals the region's geometry, as it does in fullOutput.
    r.maskTrackingSamples = track;
    r.maskSourceFrameTimes = frames;
    r.maskManualKeys = keys;
    r.targetMediaID = mediaID;
    r.mediaAnchor = VideoBlurMediaAnchor{"abc", 2};
    r.usesFullFrame = true;
    return r;
}

TEST(VideoBlurRegionJson, MinimalDocumentTakesTheDefaults) {
    const VideoBlurRegion decoded = decode<VideoBlurRegion>(parseJson(minimalInput));
    const VideoBlurRegion expected{
        .id = regionID, .start = 1, .end = 2, .box = {0.25, 0.25, 0.5, 0.5}};
    EXPECT_EQ(decoded, expected);
    // The defaults are also checked one by one, because the expected region takes them from the
    // same type: a changed default would alter both sides of the comparison above and go unnoticed
    // there.
    EXPECT_EQ(decoded.strength, 20);
    EXPECT_TRUE(decoded.blurEnabled);
    EXPECT_EQ(decoded.exposure, 0);
    EXPECT_EQ(decoded.saturation, 1);
    EXPECT_TRUE(decoded.enabled);
    EXPECT_FALSE(decoded.inverted);
    EXPECT_FALSE(decoded.fadesIn);
    // Tests that there is no value, which is not the same as a fade start of 0.
    EXPECT_FALSE(decoded.fadeStart);
    EXPECT_EQ(decoded.mode, VideoBlurMode::rectangle);
    EXPECT_TRUE(decoded.manualKeys.empty());
    EXPECT_FALSE(decoded.usesFullFrame);
    EXPECT_EQ(JsonWriter::write(Json(expected)), minimalOutput);
    EXPECT_EQ(decode<VideoBlurRegion>(parseJson(minimalOutput)), expected);
}

// A null counts as a missing key where the field has a default or is optional, and an unknown key
// is passed over. A null in a required key is an error, as the case with "end" further down shows.
TEST(VideoBlurRegionJson, NullsReadAsDefaults) {
    const std::string withNulls =
        R"({"id":"11111111-2222-4333-8444-555555555555","start":1,"end":2,)"
        R"("box":{"x":0.25,"y":0.25,"width":0.5,"height":0.5},"strength":null,"mode":null,)"
        R"("manualKeys":null,"samples":null,"name":null,"unknownKey":[1,2,3]})";
    EXPECT_EQ(decode<VideoBlurRegion>(parseJson(withNulls)),
              decode<VideoBlurRegion>(parseJson(minimalInput)));
}

TEST(VideoBlurRegionJson, FullDocument) {
    const VideoBlurRegion expected = fullRegion();
    EXPECT_EQ(decode<VideoBlurRegion>(parseJson(fullOutput)), expected);
    EXPECT_EQ(JsonWriter::write(Json(expected)), fullOutput);
    // An empty track is kept apart from none.
    VideoBlurRegion empty = expected;
    empty.samples = CowVector<ReframeSample>{};
    // Goes through the text once more, so the writer has to keep the key with an empty list
    // instead of dropping it.
    const auto reread = decode<VideoBlurRegion>(parseJson(JsonWriter::write(Json(empty))));
    ASSERT_TRUE(reread.samples);
    EXPECT_TRUE(reread.samples->empty());
}

// A mask snapshot read equal to the track is kept as the track's own list, so the status compares
// them by identity; one that differs stays apart.
TEST(VideoBlurRegionJson, AMaskSnapshotEqualToTheTrackSharesItsList) {
    const VideoBlurRegion read = decode<VideoBlurRegion>(parseJson(fullOutput));
    ASSERT_TRUE(read.samples && read.maskTrackingSamples);
    EXPECT_TRUE(read.maskTrackingSamples->sharesStorageWith(*read.samples));
    EXPECT_TRUE(read.maskSourceFrameTimes->sharesStorageWith(*read.sourceFrameTimes));

    VideoBlurRegion moved = fullRegion();
    // Both lists start out sharing storage, so mutate() has to detach this one first; otherwise
    // the track would change too and the two would still be equal.
    moved.maskTrackingSamples->mutate()[1].centerX = 0.5;
    // With the snapshot gone but the frame times still there, reading must not fill the snapshot
    // in from them.
    moved.maskSourceFrameTimes.reset();
    const auto reread = decode<VideoBlurRegion>(parseJson(JsonWriter::write(Json(moved))));
    EXPECT_EQ(reread, moved);
    EXPECT_FALSE(reread.maskTrackingSamples->sharesStorageWith(*reread.samples));
    EXPECT_FALSE(reread.maskSourceFrameTimes);
}

TEST(VideoBlurRegionJson, HostileDocumentsFailCleanly) {
    struct Case {
        std::string document;
        const char* path;
    };
    // Has no closing brace: a case adds its one bad key and then closes the object.
    const std::string head = R"({"id":"11111111-2222-4333-8444-555555555555","start":1,"end":2,)"
                             R"("box":{"x":0.25,"y":0.25,"width":0.5,"height":0.5})";
    // Paths join nested keys with a dot and give list positions from 0 in brackets, as in
    // "samples[0].confident". A missing key is reported under its own name, not under its parent.
    // Mode names are case-sensitive, and a number in quotes or a 0 in place of false is not
    // converted.
    const Case cases[] = {
        {R"({"start":1,"end":2,"box":{"x":0,"y":0,"width":1,"height":1}})", "id"},
        {R"({"id":"11111111-2222-4333-8444-555555555555","end":2,"box":{"x":0,"y":0,"width":1,"height":1}})",
         "start"},
        {R"({"id":"11111111-2222-4333-8444-555555555555","start":1,"end":null,"box":{"x":0,"y":0,"width":1,"height":1}})",
         "end"},
        {R"({"id":"11111111-2222-4333-8444-555555555555","start":1,"end":2})", "box"},
        {head + R"(,"mode":"Object"})", "mode"},
        {head + R"(,"mode":1})", "mode"},
        {head + R"(,"strength":"20"})", "strength"},
        {head + R"(,"enabled":0})", "enabled"},
        {head + R"(,"samples":{}})", "samples"},
        {head + R"(,"samples":[{"time":0,"centerX":0.5,"centerY":0.5}]})", "samples[0].confident"},
        {head + R"(,"sourceFrameTimes":[0,"1"]})", "sourceFrameTimes[1]"},
        {head + R"(,"manualKeys":[{"time":1,"box":{"x":0,"y":0,"width":1,"height":1}}]})",
         "manualKeys[0].id"},
        {head + R"(,"maskSamples":[{"time":0}]})", "maskSamples[0].needsReview"},
        {head + R"(,"mediaAnchor":{"sourceIdentity":"a"}})", "mediaAnchor.sourceDelta"},
        {head + R"(,"objectSelection":{}})", "objectSelection.operations"},
        {head + R"(,"targetMediaID":"nope"})", "targetMediaID"},
        {head + R"(,"name":5})", "name"},
        {"[]", "<root>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorPath(c.document), c.path) << c.document;
    // Cutting the text in half leaves its objects open, so this covers a failure of the parser,
    // which must be a JsonError too.
    EXPECT_THROW(decode<VideoBlurRegion>(parseJson(fullOutput.substr(0, fullOutput.size() / 2))),
                 JsonError);
}

TEST(VideoBlurRegionJson, NonFiniteNumbersCannotBeWritten) {
    VideoBlurRegion region{.start = 0, .end = 1, .box = {0, 0, 1, 1}};
    region.strength = std::nan("");
    // JSON has no form for NaN, so writing has to throw instead of putting out text that could not
    // be read back.
    EXPECT_THROW(JsonWriter::write(Json(region)), JsonError);
}

} // namespace
} // namespace morvane
