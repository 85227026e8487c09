/*
 * Pins down the rules of an overlay on a timeline: its exact JSON text, what counts as valid alone
 * and in a list, and how it is trimmed, animated and heard. The builders stack: piece starts from
 * video, which starts from picture, so a change to picture reaches the tests that use any of the
 * three. Tests take such an overlay and alter a few fields, so the expected result can be traced
 * to that change. picture keeps one fixed ID for comparing text and values, while video and piece
 * draw a fresh one so that lists hold no duplicates by accident.
 */
#include "media/VideoMediaOverlay.h"
#include "media/VideoMediaOverlayCheck.h"

#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "platform/Uuid.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace morvane {
namespace {

// NaN compares false with any number, so a range check written the wrong way round lets it
// through. The tests feed it to validity, activity, trimming and the entrance curve.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Fixed IDs keep the expected JSON constant. The hexadecimal letters in the others matter: the
// expected text has them in upper case, while QUuid::toString writes lower case.
const QUuid overlayID = *Uuid::parse("11111111-2222-3333-4444-555555555555");
const QUuid groupID = *Uuid::parse("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
const QUuid trackID = *Uuid::parse("00000000-0000-0000-0000-0000000000A1");
const QUuid revealID = *Uuid::parse("00000000-0000-0000-0000-0000000000B2");

// A valid still image lasting from 1 to 5 s. Fields not set here keep the defaults of the type,
// and minimalJson spells those out, so a changed default breaks the golden test.
VideoMediaOverlay picture() {
    return VideoMediaOverlay{.id = overlayID,
                             .name = QStringLiteral("Кадр"),
                             .sourcePath = QStringLiteral("/tmp/a.png"),
                             .kind = VideoMediaKind::image,
                             .sourceWidth = 1920,
                             .sourceHeight = 1080,
                             .start = 1,
                             .end = 5};
}

VideoMediaOverlay video(double start, double end, double sourceOffset = 0) {
    VideoMediaOverlay o = picture();
    o.id = QUuid::createUuid();
    o.kind = VideoMediaKind::video;
    o.sourcePath = QStringLiteral("/tmp/clip.mov");
    // The used part of a video must fit its source. 100 s is ample for the short spans; tests of
    // the limit itself set their own length.
    o.sourceDuration = 100;
    o.sourceOffset = sourceOffset;
    o.start = start;
    o.end = end;
    return o;
}

// Pieces share one group and one file because a valid list demands both of its enabled webcam
// pieces.
VideoMediaOverlay piece(double start, double end) {
    VideoMediaOverlay o = video(start, end);
    o.sourcePath = QStringLiteral("/tmp/camera.mov");
    o.webcamGroupID = groupID;
    return o;
}

// The envelope times are left unset. A reveal needs an overlay with a webcam group, so tests that
// want a valid result attach it to a piece.
WebcamReveal reveal(double start, double end) {
    return WebcamReveal{.id = QUuid::createUuid(),
                        .start = start,
                        .end = end,
                        .presentation = WebcamPresentation::expanded,
                        .coverage = 0.8,
                        .rampIn = 0.45,
                        .rampOut = 0.45};
}

// The text is compared byte for byte: keys in alphabetical order, no spaces, slashes escaped,
// Cyrillic left as it is, whole numbers without a decimal point. Unset optionals do not appear.
const std::string minimalJson =
    R"({"centerX":0.5,"centerY":0.5,"cornerRadius":0,"enabled":true,"end":5,"entrance":"none",)"
    R"("entranceDuration":0.35,"fit":"fill","id":"11111111-2222-3333-4444-555555555555",)"
    R"("kind":"image","mode":"pip","muted":false,"name":"Кадр","shadow":0,"sourceDuration":0,)"
    R"("sourceHeight":1080,"sourceOffset":0,"sourcePath":"\/tmp\/a.png","sourceWidth":1920,)"
    R"("sourceZoom":1,"start":1,"width":0.3})";

TEST(VideoMediaOverlay, GoldenMinimalJson) {
    EXPECT_EQ(JsonWriter::write(Json(picture())), minimalJson);
    // The 22 keys are the required ones; an optional written as null would raise the count.
    EXPECT_EQ(Json(picture()).size(), 22u);
    EXPECT_EQ(decode<VideoMediaOverlay>(parseJson(minimalJson)), picture());
}

TEST(VideoMediaOverlay, GoldenFullJson) {
    // Optional keys take their alphabetical place among the required ones, and nested objects are
    // sorted too. webcamImageHidden is written although it is false, since a set false differs
    // from an absent value.
    const std::string full =
        R"({"animationEnd":9,"animationStart":2,"aspectRatioOverride":1,"audioGain":0.5,)"
        R"("audioTrackID":"00000000-0000-0000-0000-0000000000A1",)"
        R"("canvasViewport":{"height":1,"width":0.5,"x":0.5,"y":0},"centerX":0.25,)"
        R"("centerY":0.75,"cornerRadius":0.5,"enabled":false,"end":8,"entrance":"bounce",)"
        R"("entranceDuration":0.5,"exitAnimation":"smooth","exitDuration":0.25,"fit":"fit",)"
        R"("id":"11111111-2222-3333-4444-555555555555","kind":"video",)"
        R"("localZoom":{"centerX":0.5,"centerY":0.5,"enabled":true,"end":4,"rampIn":0.35,)"
        R"("rampOut":0.45,"scale":2,"start":3},"mode":"block","muted":true,"name":"Камера",)"
        R"("shadow":0.4,"sourceCrop":{"height":0.5,"width":0.5,"x":0.25,"y":0.25},)"
        R"("sourceDuration":60,"sourceHeight":720,"sourceOffset":1.5,)"
        R"("sourcePath":"\/tmp\/camera.mov","sourceWidth":1280,"sourceZoom":1.5,"start":2,)"
        R"("transform":{"pivotX":0.5,"pivotY":0.5,"rotationDegrees":15},)"
        R"("viewport":{"height":0.5,"width":1,"x":0,"y":0.5},"webcamGroupID":)"
        R"("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE","webcamImageHidden":false,)"
        R"("webcamInset":{"width":0.25,"x":0.8,"y":0.8},"webcamPresentation":"expanded",)"
        R"("webcamReveals":[{"coverage":0.8,"end":6,"envelopeEnd":7,"envelopeStart":3,)"
        R"("id":"00000000-0000-0000-0000-0000000000B2","presentation":"fullFrame",)"
        R"("rampIn":0.45,"rampOut":0.5,"start":4}],"width":0.4})";
    // Only the rotation is set, so the pivot of 0.5, 0.5 in the expected text comes from the
    // defaults. The zoom below gets its centre, scale and ramps the same way.
    VideoOverlayTransform transform;
    transform.rotationDegrees = 15;
    // The values must also agree with each other, as isValid is checked at the end: 6 s from
    // offset 1.5 fit in a source of 60 s, block mode has its viewport, and the reveal from 4 to 6
    // lies inside the span from 2 to 8 and belongs to a group.
    const VideoMediaOverlay value{
        .id = overlayID,
        .name = QStringLiteral("Камера"),
        .sourcePath = QStringLiteral("/tmp/camera.mov"),
        .kind = VideoMediaKind::video,
        .sourceDuration = 60,
        .sourceWidth = 1280,
        .sourceHeight = 720,
        .sourceOffset = 1.5,
        .start = 2,
        .end = 8,
        .mode = VideoMediaMode::block,
        .centerX = 0.25,
        .centerY = 0.75,
        .width = 0.4,
        .viewport = SubjectBox{0, 0.5, 1, 0.5},
        .canvasViewport = SubjectBox{0.5, 0, 0.5, 1},
        .sourceCrop = SubjectBox{0.25, 0.25, 0.5, 0.5},
        .fit = SmartFitMode::fit,
        .sourceZoom = 1.5,
        .cornerRadius = 0.5,
        .shadow = 0.4,
        .entrance = VideoMediaEntrance::bounce,
        .entranceDuration = 0.5,
        .animationStart = 2.0,
        .exitAnimation = VideoMediaEntrance::smooth,
        .exitDuration = 0.25,
        .animationEnd = 9.0,
        .enabled = false,
        .muted = true,
        .audioGain = 0.5,
        .audioTrackID = trackID,
        .localZoom = VideoMediaZoom{.start = 3, .end = 4},
        .transform = transform,
        .webcamGroupID = groupID,
        .webcamPresentation = WebcamPresentation::expanded,
        .webcamInset = WebcamInsetGeometry{0.8, 0.8, 0.25},
        .aspectRatioOverride = 1.0,
        .webcamImageHidden = false,
        .webcamReveals = std::vector<WebcamReveal>{{.id = revealID,
                                                    .start = 4,
                                                    .end = 6,
                                                    .presentation = WebcamPresentation::fullFrame,
                                                    .coverage = 0.8,
                                                    .rampIn = 0.45,
                                                    .rampOut = 0.5,
                                                    .envelopeStart = 3.0,
                                                    .envelopeEnd = 7.0}}};
    EXPECT_EQ(JsonWriter::write(Json(value)), full);
    const auto decoded = decode<VideoMediaOverlay>(parseJson(full));
    EXPECT_EQ(decoded, value);
    EXPECT_TRUE(decoded.isValid());
}

TEST(VideoMediaOverlay, DecodingIsStrictAboutRequiredKeysAndCases) {
    Json noFit = parseJson(minimalJson);
    // picture leaves fit at its default, yet the key is required: the decoder does not fill in a
    // default for a missing key.
    noFit.erase("fit");
    EXPECT_THROW(decode<VideoMediaOverlay>(noFit), JsonError);

    Json nullName = parseJson(minimalJson);
    // Null is an error for a required key, unlike for the optional keys further down.
    nullName["name"] = nullptr;
    EXPECT_THROW(decode<VideoMediaOverlay>(nullName), JsonError);

    Json badMode = parseJson(minimalJson);
    badMode["mode"] = "pictureInPicture";
    EXPECT_THROW(decode<VideoMediaOverlay>(badMode), JsonError);

    Json badExit = parseJson(minimalJson);
    // An optional key may be absent, but an unknown value in it is an error and is not read as
    // absent.
    badExit["exitAnimation"] = "fade";
    EXPECT_THROW(decode<VideoMediaOverlay>(badExit), JsonError);

    Json fractionalWidth = parseJson(minimalJson);
    // Pixel sizes are whole numbers; a fraction is refused instead of being rounded.
    fractionalWidth["sourceWidth"] = 1920.5;
    EXPECT_THROW(decode<VideoMediaOverlay>(fractionalWidth), JsonError);

    Json badReveal = parseJson(minimalJson);
    badReveal["webcamReveals"] = Json::array({Json{{"start", 1}}});
    // A plain try is used because the message is examined too. FAIL leaves the test if decode
    // returns normally.
    try {
        decode<VideoMediaOverlay>(badReveal);
        FAIL();
    } catch (const JsonError& e) {
        // The message has to name the list and the index, so that a bad item can be found in a
        // long document.
        EXPECT_NE(std::string(e.what()).find("webcamReveals[0]"), std::string::npos) << e.what();
    }

    // Null optionals are absent; unknown keys are ignored; out-of-range values are kept.
    Json loose = parseJson(minimalJson);
    loose["exitAnimation"] = nullptr;
    loose["webcamReveals"] = nullptr;
    loose["futureKey"] = 1;
    loose["width"] = 9;
    const auto decoded = decode<VideoMediaOverlay>(loose);
    EXPECT_FALSE(decoded.exitAnimation);
    EXPECT_FALSE(decoded.webcamReveals);
    EXPECT_EQ(decoded.width, 9);
    // Decoding checks the form and isValid checks the ranges: width 9 is read as it stands, then
    // fails the limit of 2. A caller that needs usable values has to call both.
    EXPECT_FALSE(decoded.isValid());
}

TEST(VideoMediaOverlay, DerivedValues) {
    VideoMediaOverlay o = picture();
    o.sourceCrop = SubjectBox{0, 0, 0.5, 1};
    // The crop counts in the ratio: half of 1920 is 960, and 960 / 1080 is about 0.889 instead of
    // 1.778.
    EXPECT_DOUBLE_EQ(o.aspectRatio(), 0.5 * 1920 / 1080);
    // The override replaces the computed ratio, crop included.
    o.aspectRatioOverride = 1.0;
    EXPECT_EQ(o.aspectRatio(), 1);

    EXPECT_EQ(o.gain(), 1);
    // A gain set to 0 means silence and must not be mistaken for an unset gain, which gives 1.
    o.audioGain = 0.0;
    EXPECT_EQ(o.gain(), 0);

    // The most shared identity wins: the webcam group, then the audio track, then the overlay's
    // own ID. All pieces of one camera therefore land on one logical track.
    EXPECT_EQ(o.logicalAudioTrackID(), o.id);
    o.audioTrackID = trackID;
    EXPECT_EQ(o.logicalAudioTrackID(), trackID);
    o.webcamGroupID = groupID;
    EXPECT_EQ(o.logicalAudioTrackID(), groupID);

    EXPECT_EQ(o.duration(), 4);
    EXPECT_EQ(o.sourceURL().toLocalFile(), QStringLiteral("/tmp/a.png"));
}

TEST(VideoMediaOverlay, ValidityOfOneOverlay) {
    // make is a plain function pointer, so the lambdas cannot capture. Building a new overlay for
    // each case keeps the changes of one case out of the next.
    struct Case {
        const char* name;
        VideoMediaOverlay (*make)();
        bool valid;
    } cases[] = {
        {"picture", [] { return picture(); }, true},
        {"video to 8.001",
         [] {
             // The source is overrun by a hair: 2 + 8.001 = 10.001 against a length of 10. A
             // millisecond is tolerated.
             auto o = video(0, 8.001, 2);
             o.sourceDuration = 10;
             return o;
         },
         true},
        {"video end 8.002",
         [] {
             // Here the end is 2 + 8.002 = 10.002, two milliseconds over, which is too much.
             auto o = video(0, 8.002, 2);
             o.sourceDuration = 10;
             return o;
         },
         false},
        {"picture ignores source span",
         [] {
             // The same numbers pass for an image, because a still picture has no playback length
             // to run out of.
             auto o = picture();
             o.start = 0;
             o.end = 8.002;
             o.sourceOffset = 2;
             o.sourceDuration = 10;
             return o;
         },
         true},
        {"video of no length",
         [] {
             auto o = video(0, 1);
             o.sourceDuration = 0;
             return o;
         },
         false},
        {"width 2",
         [] {
             auto o = picture();
             // The upper limit of 2 is inclusive, while the lower limit of 0, tested below, is
             // not.
             o.width = 2;
             return o;
         },
         true},
        {"width 2.0001",
         [] {
             auto o = picture();
             o.width = 2.0001;
             return o;
         },
         false},
        {"width 0",
         [] {
             auto o = picture();
             o.width = 0;
             return o;
         },
         false},
        {"corner radius 0.5",
         [] {
             auto o = picture();
             o.cornerRadius = 0.5;
             return o;
         },
         true},
        {"corner radius 0.51",
         [] {
             auto o = picture();
             o.cornerRadius = 0.51;
             return o;
         },
         false},
        {"block without viewport",
         [] {
             auto o = picture();
             o.mode = VideoMediaMode::block;
             return o;
         },
         false},
        {"path of 16384 bytes",
         [] {
             auto o = picture();
             // The limit counts UTF-8 bytes, not characters: this letter takes two, so 8192 of
             // them make exactly 16384.
             o.sourcePath = QString(8192, QChar(u'ж'));
             return o;
         },
         true},
        {"path of 16386 bytes",
         [] {
             auto o = picture();
             o.sourcePath = QString(8193, QChar(u'ж'));
             return o;
         },
         false},
        {"path with NUL",
         [] {
             auto o = picture();
             // QString can hold a NUL, but file functions that take C strings would stop at it and
             // open another path.
             o.sourcePath = QStringLiteral("/tmp/a") + QChar(u'\0') + QStringLiteral(".png");
             return o;
         },
         false},
        {"empty path",
         [] {
             auto o = picture();
             o.sourcePath.clear();
             return o;
         },
         false},
        {"name over 4096 bytes",
         [] {
             auto o = picture();
             // 2049 letters of two bytes make 4098, the first length over 4096 that this letter
             // can reach.
             o.name = QString(2049, QChar(u'ж'));
             return o;
         },
         false},
        {"source side 32768",
         [] {
             auto o = picture();
             o.sourceWidth = 32768;
             return o;
         },
         true},
        {"source side 32769",
         [] {
             auto o = picture();
             o.sourceHeight = 32769;
             return o;
         },
         false},
        {"end past a year",
         [] {
             auto o = picture();
             // 365 days are 31536000 s; one millisecond more is refused, although the span check
             // against the source does not apply to images.
             o.end = 31536000.001;
             return o;
         },
         false},
        {"centre NaN",
         [] {
             auto o = picture();
             o.centerX = nan;
             return o;
         },
         false},
        {"gain 4",
         [] {
             auto o = picture();
             // Gain may amplify, so values above 1 are valid.
             o.audioGain = 4.0;
             return o;
         },
         true},
        {"gain NaN",
         [] {
             auto o = picture();
             o.audioGain = nan;
             return o;
         },
         false},
        {"canvas viewport past the frame",
         [] {
             auto o = picture();
             // The right edge falls at 0.5 + 0.5005 = 1.0005, so any tolerance at the frame edge
             // has to be smaller than 0.0005.
             o.canvasViewport = SubjectBox{0.5, 0, 0.5005, 1};
             return o;
         },
         false},
        {"invalid zoom",
         [] {
             auto o = picture();
             // The zoom ends before it starts. A nested value that is invalid makes the whole
             // overlay invalid.
             o.localZoom = VideoMediaZoom{.start = 2, .end = 1};
             return o;
         },
         false},
        {"invalid transform",
         [] {
             auto o = picture();
             o.transform = VideoOverlayTransform{.rotationDegrees = 181};
             return o;
         },
         false},
        {"aspect override 10.01",
         [] {
             auto o = picture();
             o.aspectRatioOverride = 10.01;
             return o;
         },
         false},
        {"exit duration 0",
         [] {
             auto o = picture();
             // The duration is checked even though no exit animation is set to use it.
             o.exitDuration = 0.0;
             return o;
         },
         false},
        {"inset width 2",
         [] {
             auto o = picture();
             // Unlike the canvas viewport, the inset need not stay inside the 0 to 1 frame, and it
             // is accepted without a webcam group.
             o.webcamInset = WebcamInsetGeometry{1, 0, 2};
             return o;
         },
         true},
        {"empty reveals without group",
         [] {
             auto o = picture();
             // An empty list differs from an unset one in JSON, but neither requires a group.
             o.webcamReveals = std::vector<WebcamReveal>{};
             return o;
         },
         true},
        {"one reveal without group",
         [] {
             auto o = picture();
             // The reveal lies inside the picture's span from 1 to 5, which leaves the missing
             // group as the reason for refusal.
             o.webcamReveals = std::vector<WebcamReveal>{reveal(1, 2)};
             return o;
         },
         false},
        {"touching reveals",
         [] {
             auto o = piece(0, 10);
             // The later reveal comes first, so the check must not rely on list order. It starts
             // 0.0000005 s after the other ends, and so does not overlap it.
             o.webcamReveals = std::vector<WebcamReveal>{reveal(5.0000005, 7), reveal(0, 5)};
             return o;
         },
         true},
        {"overlapping reveals",
         [] {
             auto o = piece(0, 10);
             o.webcamReveals = std::vector<WebcamReveal>{reveal(0, 5), reveal(4.9, 7)};
             return o;
         },
         false},
        {"257 reveals",
         [] {
             auto o = piece(0, 300);
             std::vector<WebcamReveal> reveals;
             for (int i = 0; i < 257; ++i)
                 reveals.push_back(reveal(i, i + 0.5));
             o.webcamReveals = reveals;
             return o;
         },
         false},
        {"256 reveals",
         [] {
             auto o = piece(0, 300);
             // The span of 300 s needs a source at least as long, or the overlay would be invalid
             // whatever its reveals.
             o.sourceDuration = 300;
             std::vector<WebcamReveal> reveals;
             // Reveals of half a second with gaps of half a second keep clear of each other. The
             // last runs from 255 to 255.5, well inside the span.
             for (int i = 0; i < 256; ++i)
                 reveals.push_back(reveal(i, i + 0.5));
             o.webcamReveals = reveals;
             return o;
         },
         true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.make().isValid(), c.valid) << c.name;
}

TEST(VideoMediaOverlay, ValidityOfAList) {
    // Ordinary videos and webcam pieces are counted apart: 32 of the former fit beside 1000 of the
    // latter. They also cover the same seconds, which is allowed between the two kinds.
    std::vector<VideoMediaOverlay> list;
    for (int i = 0; i < 32; ++i)
        list.push_back(video(i, i + 1));
    for (int i = 0; i < 1000; ++i)
        list.push_back(piece(i, i + 1));
    EXPECT_TRUE(VideoMediaOverlay::valid(list));

    auto tooMany = list;
    // The 33rd ordinary video goes over the limit. Its ID is new, so it is not refused as a
    // duplicate.
    tooMany.push_back(video(0, 1));
    EXPECT_FALSE(VideoMediaOverlay::valid(tooMany));

    auto twoGroups = list;
    // The webcam pieces of a list must all belong to one group.
    twoGroups.back().webcamGroupID = QUuid::createUuid();
    EXPECT_FALSE(VideoMediaOverlay::valid(twoGroups));

    auto sharedID = list;
    sharedID[1].id = sharedID[0].id;
    EXPECT_FALSE(VideoMediaOverlay::valid(sharedID));

    auto oneInvalid = list;
    oneInvalid[3].width = 0;
    EXPECT_FALSE(VideoMediaOverlay::valid(oneInvalid));

    std::vector<VideoMediaOverlay> full(4097, piece(0, 1));
    EXPECT_FALSE(VideoMediaOverlay::valid(full));

    std::vector<VideoMediaOverlay> otherFile{piece(0, 1), piece(1, 2)};
    // The pieces do not overlap, so the differing source file alone decides.
    otherFile[1].sourcePath = QStringLiteral("/tmp/other.mov");
    EXPECT_FALSE(VideoMediaOverlay::valid(otherFile));

    std::vector<VideoMediaOverlay> overlapping{piece(0, 5), piece(4, 8)};
    EXPECT_FALSE(VideoMediaOverlay::valid(overlapping));
    // Overlap is judged among enabled pieces only, so switching off one of the two is enough.
    overlapping[0].enabled = false;
    EXPECT_TRUE(VideoMediaOverlay::valid(overlapping));
    overlapping[1].enabled = false;
    // A disabled piece is not held to the common source file either.
    overlapping[1].sourcePath = QStringLiteral("/tmp/other.mov");
    EXPECT_TRUE(VideoMediaOverlay::valid(overlapping));

    std::vector<VideoMediaOverlay> pictureGroup{piece(0, 1)};
    // A webcam group accepts videos only; as an ungrouped overlay this image would not be refused
    // for its kind.
    pictureGroup[0].kind = VideoMediaKind::image;
    EXPECT_FALSE(VideoMediaOverlay::valid(pictureGroup));

    EXPECT_TRUE(VideoMediaOverlay::valid({}));
}

// A change of one overlay of a valid list is judged as the whole changed list is.
TEST(VideoMediaOverlay, ValidityOfAListChangedAtOneOverlay) {
    // Indexes 0 to 3 hold ordinary videos and 4 to 23 hold webcam pieces, so index 10 is the piece
    // from 6 to 7, between neighbours from 5 to 6 and from 7 to 8.
    std::vector<VideoMediaOverlay> list;
    for (int i = 0; i < 4; ++i)
        list.push_back(video(i, i + 1));
    for (int i = 0; i < 20; ++i)
        list.push_back(piece(i, i + 1));
    // isValidListChange builds on the list having been valid before the change, so a failure here
    // would make the cases below meaningless.
    ASSERT_TRUE(VideoMediaOverlay::valid(list));
    struct Case {
        const char* name;
        std::size_t index;
        // std::function is needed because one of the changes captures the list to copy its group
        // ID.
        std::function<void(VideoMediaOverlay&)> change;
        bool valid;
    };
    const std::vector<Case> cases{
        {"a video moved", 1, [](auto& o) { o.centerX = 0.3; }, true},
        {"a video made invalid", 1, [](auto& o) { o.width = 0; }, false},
        {"a video joining the camera's group", 0,
         [&](auto& o) { o.webcamGroupID = list[4].webcamGroupID; }, false},
        {"a piece moved inside its gap", 10, [](auto& o) { o.centerY = 0.4; }, true},
        {"a piece made longer over the next", 10, [](auto& o) { o.end = 7.5; }, false},
        {"a piece made shorter", 10, [](auto& o) { o.end = 6.5; }, true},
        {"a piece moved onto the one before", 10,
         [](auto& o) {
             // From 5.5 to 6.5 the piece covers the second half of its neighbour from 5 to 6.
             o.start = 5.5;
             o.end = 6.5;
         },
         false},
        {"a piece disabled and made longer", 10,
         [](auto& o) {
             // Ending at 7.5 would overlap the piece from 7 to 8, but a disabled piece takes no
             // part in that check.
             o.enabled = false;
             o.end = 7.5;
         },
         true},
        {"a piece of another file", 10,
         [](auto& o) { o.sourcePath = QStringLiteral("/tmp/other.mov"); }, false},
        {"a piece in another group", 10, [](auto& o) { o.webcamGroupID = QUuid::createUuid(); },
         false},
    };
    for (const Case& c : cases) {
        // Changing a copy leaves list as it was, so it can still supply the overlay before the
        // change.
        std::vector<VideoMediaOverlay> changed = list;
        c.change(changed[c.index]);
        EXPECT_EQ(VideoMediaOverlay::valid(changed), c.valid) << c.name;
        // The check of a single change has to reach the same verdict as the full check above it; a
        // case that splits the two shows a rule missing from one of them.
        EXPECT_EQ(isValidListChange(changed, list[c.index], changed[c.index]), c.valid) << c.name;
    }
}

TEST(VideoMediaOverlay, ActivityAndOverlap) {
    VideoMediaOverlay o = picture();
    // The span includes its start and excludes its end: active at 1, no longer at 5. Neighbours
    // that touch are therefore not both shown at the joint.
    EXPECT_TRUE(o.isActive(1));
    EXPECT_FALSE(o.isActive(5));
    EXPECT_FALSE(o.isActive(nan));
    EXPECT_FALSE(o.intersects(5, 6));
    EXPECT_TRUE(o.intersects(4.9, 6));
    // Hiding the image ends activity, but the overlay keeps its place on the timeline and still
    // intersects. Disabling it, further down, ends both.
    o.webcamImageHidden = true;
    EXPECT_FALSE(o.isActive(2));
    EXPECT_TRUE(o.intersects(0, 2));
    o.webcamImageHidden = false;
    EXPECT_TRUE(o.isActive(2));
    o.enabled = false;
    EXPECT_FALSE(o.isActive(2));
    EXPECT_FALSE(o.intersects(0, 2));
}

TEST(VideoMediaOverlay, TrimmingKeepsAnimationAnchors) {
    const VideoMediaOverlay o = video(0, 10, 3);
    const auto cut = o.trimmed(4, 6);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->id, o.id);
    EXPECT_EQ(cut->start, 4);
    EXPECT_EQ(cut->end, 6);
    // Cutting 4 s off the front moves the source offset from 3 to 7, so the same frame is shown at
    // the same moment.
    EXPECT_EQ(cut->sourceOffset, 7);
    // The cut records the uncut span, 0 to 10, as its anchors. Without them the entrance and exit
    // would play again at the new edges.
    EXPECT_EQ(cut->animationStart, 0.0);
    EXPECT_EQ(cut->animationEnd, 10.0);
    // The range only touches the end of the span, so nothing is left and the result is empty.
    EXPECT_FALSE(o.trimmed(10, 11));

    // A NaN bound counts as no bound, so the start stays at 0.
    const auto open = o.trimmed(nan, 2);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->start, 0);
    EXPECT_EQ(open->end, 2);

    VideoMediaOverlay still = picture();
    still.sourceOffset = 3;
    // A still picture has no playback position, so its offset is left alone.
    EXPECT_EQ(still.trimmed(2, 3)->sourceOffset, 3);
    // Anchors already set survive further cuts.
    EXPECT_EQ(cut->trimmed(5, 6)->animationStart, 0.0);
}

TEST(VideoMediaOverlay, AnimationDurations) {
    VideoMediaOverlay o = picture();
    o.start = 0;
    o.end = 1;
    o.entrance = VideoMediaEntrance::smooth;
    o.exitDuration = 1.0;
    auto [in, out] = o.animationDurations();
    // No exit animation is set, so the entrance keeps its full 0.35 s although both durations
    // together exceed the span of 1 s.
    EXPECT_EQ(in, 0.35);
    EXPECT_EQ(out, 1);

    o.exitAnimation = VideoMediaEntrance::smooth;
    std::tie(in, out) = o.animationDurations();
    // Now both ramps compete for 1 s and need 1.35 s. Each is divided by 1.35, giving about 0.259
    // and 0.741, which keeps their proportion and fills the span exactly.
    EXPECT_NEAR(in, 0.35 / 1.35, 1e-12);
    EXPECT_NEAR(out, 1 / 1.35, 1e-12);

    // With 100 s there is room for both, so neither is shortened.
    o.end = 100;
    std::tie(in, out) = o.animationDurations();
    EXPECT_EQ(in, 0.35);
    EXPECT_EQ(out, 1);
}

TEST(VideoMediaOverlay, EntranceAndExitCurves) {
    VideoMediaOverlay o = picture();
    o.start = 0;
    o.end = 10;
    o.entranceDuration = 1;
    o.entrance = VideoMediaEntrance::smooth;
    // The entrance grows from 0.8 to full size over its 1 s, is halfway at 0.5 s and then rests at
    // 1. NaN gives the resting size too.
    EXPECT_DOUBLE_EQ(o.entranceScale(0), 0.8);
    EXPECT_DOUBLE_EQ(o.entranceScale(0.5), 0.9);
    EXPECT_DOUBLE_EQ(o.entranceScale(1), 1);
    EXPECT_DOUBLE_EQ(o.entranceScale(7), 1);
    EXPECT_DOUBLE_EQ(o.entranceScale(nan), 1);

    o.entrance = VideoMediaEntrance::bounce;
    // The bounce overshoots: it passes full size at 0.3, reaches 1.2 at 0.6 and settles back to 1
    // at the end.
    const std::pair<double, double> bounce[] = {{0.3, 1.0}, {0.6, 1.2}, {0.8, 1.1}, {1, 1.0}};
    for (const auto& [t, scale] : bounce)
        EXPECT_NEAR(o.entranceScale(t), scale, 1e-12) << t;

    EXPECT_EQ(o.exitOpacity(10), 1);
    // With the entrance switched off, the values below come from the exit alone.
    o.entrance = VideoMediaEntrance::none;
    o.exitAnimation = VideoMediaEntrance::smooth;
    EXPECT_EQ(o.exitOpacity(10), 0);
    EXPECT_EQ(o.exitOpacity(9), 1);
    EXPECT_DOUBLE_EQ(o.exitOpacity(9.5), 0.5);
    // entranceScale also covers the exit: during the last second the picture shrinks back towards
    // 0.8 while it fades.
    EXPECT_DOUBLE_EQ(o.entranceScale(10), 0.8);
    EXPECT_DOUBLE_EQ(o.entranceScale(9.5), 0.9);

    // A cut piece shows only its share of the ramps of the uncut span.
    const auto tail = o.trimmed(9.5, 10);
    EXPECT_DOUBLE_EQ(tail->exitOpacity(9.5), 0.5);
}

TEST(VideoMediaOverlayWebcamAudio, RangesOfHeardPiecesSortedAndMergedWhenTouching) {
    VideoMediaOverlay muted = piece(1, 2);
    muted.muted = true;
    VideoMediaOverlay disabled = piece(1, 2);
    disabled.enabled = false;
    // The pieces are out of order on purpose, since merging neighbours works only once they are
    // sorted by start.
    const std::vector<VideoMediaOverlay> overlays{
        piece(6, 7),         video(0, 10), // not a webcam piece
        piece(2.0000005, 3),               // within 1e-6 s of the range before: merged
        piece(0, 1),         muted,        disabled, piece(1, 2),
        piece(2.5, 2.75),   // inside: the larger end stays
        piece(3.000002, 4), // 2e-6 s later: a range of its own
    };
    // The first four heard pieces in time order chain up: 0 to 1, 1 to 2 and 2.0000005 to 3 join,
    // and the one ending at 2.75 must not pull the end back from 3.
    EXPECT_EQ(VideoMediaOverlay::webcamAudioRanges(overlays),
              (std::vector<BaseTimelineRange>{{0, 3}, {3.000002, 4}, {6, 7}}));
    EXPECT_TRUE(VideoMediaOverlay::webcamAudioRanges({}).empty());
}

} // namespace
} // namespace morvane
