/*
 * Checks the webcam track as a value: its JSON form, its validity limits, its name, and the way it
 * styles a piece for each presentation. The styling tests pass a piece through applying, restyling
 * or applyShape; the first two return a changed copy, while applyShape edits the piece it is
 * given. The inset window is remembered on the piece itself in webcamInset, which is what lets a
 * piece return from the larger presentations to its old place.
 */
#include "webcam/WebcamTrack.h"

#include "media/VideoMediaOverlay.h"
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"
#include "platform/Uuid.h"

#include <gtest/gtest.h>

#include <limits>

namespace morvane {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

const QUuid trackID = *Uuid::parse("0F0F0F0F-0000-4000-8000-000000000001");

// Valid as it stands, so a test that changes one field knows that field is the cause of any
// failure.
WebcamTrack track() {
    return WebcamTrack{.id = trackID,
                       .sourcePath = QStringLiteral("/home/me/cam.take1.mov"),
                       .sourceDuration = 120,
                       .sourceWidth = 1920,
                       .sourceHeight = 1080,
                       .sourceIdentity = QStringLiteral("id"),
                       .shape = WebcamShape::rectangle,
                       .audioSource = WebcamAudioSource::camera};
}

// Has a placed window but no webcamInset yet, so the tests can see when the window is first
// remembered.
VideoMediaOverlay cameraPiece() {
    return VideoMediaOverlay{.name = QStringLiteral("Вебкамера · cam.take1"),
                             .sourcePath = QStringLiteral("/home/me/cam.take1.mov"),
                             .kind = VideoMediaKind::video,
                             .sourceDuration = 120,
                             .sourceWidth = 1920,
                             .sourceHeight = 1080,
                             .start = 0,
                             .end = 10,
                             .centerX = 0.85,
                             .centerY = 0.8,
                             .width = 0.2,
                             .webcamGroupID = trackID,
                             .webcamPresentation = WebcamPresentation::inset};
}

TEST(WebcamTrack, GoldenJson) {
    // The text is compared exactly: keys in alphabetical order, slashes escaped, whole numbers
    // without a fraction, and unset optional fields left out instead of written as null.
    const std::string minimal =
        R"({"audioSource":"camera","id":"0F0F0F0F-0000-4000-8000-000000000001",)"
        R"("shape":"rectangle","sourceDuration":120,"sourceHeight":1080,)"
        R"("sourceIdentity":"id","sourcePath":"\/home\/me\/cam.take1.mov","sourceWidth":1920})";
    EXPECT_EQ(JsonWriter::write(Json(track())), minimal);
    EXPECT_EQ(decode<WebcamTrack>(parseJson(minimal)), track());

    // Sets the optional fields that the short form omits, so both forms are covered in writing and
    // in reading.
    const std::string full =
        R"({"audioSource":"screencast","audioStreamIndex":1,)"
        R"("id":"0F0F0F0F-0000-4000-8000-000000000001","imageHidden":true,)"
        R"("insetGeometry":{"width":0.25,"x":0.1,"y":0.9},"shape":"circle",)"
        R"("sourceCrop":{"height":0.5,"width":0.5,"x":0,"y":0},"sourceDuration":120,)"
        R"("sourceHeight":1080,"sourceIdentity":"id","sourcePath":"\/home\/me\/cam.take1.mov",)"
        R"("sourceWidth":1920,"sourceZoom":2})";
    WebcamTrack value = track();
    value.audioStreamIndex = 1;
    value.shape = WebcamShape::circle;
    value.audioSource = WebcamAudioSource::screencast;
    value.insetGeometry = WebcamInsetGeometry{0.1, 0.9, 0.25};
    value.sourceZoom = 2.0;
    value.imageHidden = true;
    value.sourceCrop = SubjectBox{0, 0, 0.5, 0.5};
    EXPECT_EQ(JsonWriter::write(Json(value)), full);
    EXPECT_EQ(decode<WebcamTrack>(parseJson(full)), value);
}

TEST(WebcamTrack, HostileJson) {
    // The document is rebuilt from a valid track before each defect, so that one defect alone must
    // cause the error.
    Json doc = Json(track());
    // The identity may be an empty string in a valid track, but its key must be present.
    doc.erase("sourceIdentity");
    EXPECT_THROW(decode<WebcamTrack>(doc), JsonError);
    doc = Json(track());
    doc["shape"] = "square";
    EXPECT_THROW(decode<WebcamTrack>(doc), JsonError);
    doc = Json(track());
    doc["audioSource"] = "microphone";
    EXPECT_THROW(decode<WebcamTrack>(doc), JsonError);
    // A stream index is a whole number, so a fraction has to be refused and not rounded to 1 or 2.
    doc = Json(track());
    doc["audioStreamIndex"] = 1.5;
    EXPECT_THROW(decode<WebcamTrack>(doc), JsonError);
    doc = Json(track());
    // The inset has no width, and a partly given window is an error, not a window with a default
    // size.
    doc["insetGeometry"] = Json{{"x", 0.5}, {"y", 0.5}};
    EXPECT_THROW(decode<WebcamTrack>(doc), JsonError);
}

TEST(WebcamTrack, Validity) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing; nan is a
        // namespace constant, so they can name it without a capture.
        void (*change)(WebcamTrack&);
        bool valid;
    } cases[] = {
        {"as made", [](WebcamTrack&) {}, true},
        {"a day long", [](WebcamTrack& t) { t.sourceDuration = 86400; }, true},
        {"no length", [](WebcamTrack& t) { t.sourceDuration = 0; }, false},
        {"over a day", [](WebcamTrack& t) { t.sourceDuration = 86400.5; }, false},
        {"duration NaN", [](WebcamTrack& t) { t.sourceDuration = nan; }, false},
        {"side 32768", [](WebcamTrack& t) { t.sourceWidth = 32768; }, true},
        {"side 0", [](WebcamTrack& t) { t.sourceHeight = 0; }, false},
        {"side 32769", [](WebcamTrack& t) { t.sourceWidth = 32769; }, false},
        {"8192 Cyrillic letters", [](WebcamTrack& t) { t.sourcePath = QString(8192, u'ж'); }, true},
        {"8193 Cyrillic letters", [](WebcamTrack& t) { t.sourcePath = QString(8193, u'ж'); },
         false},
        {"NUL in path", [](WebcamTrack& t) { t.sourcePath = QStringLiteral("/a") + QChar(u'\0'); },
         false},
        {"empty path", [](WebcamTrack& t) { t.sourcePath.clear(); }, false},
        {"negative stream", [](WebcamTrack& t) { t.audioStreamIndex = -1; }, false},
        {"stream 0", [](WebcamTrack& t) { t.audioStreamIndex = 0; }, true},
        {"zoom 1", [](WebcamTrack& t) { t.sourceZoom = 1.0; }, true},
        {"zoom 4", [](WebcamTrack& t) { t.sourceZoom = 4.0; }, true},
        {"zoom 0.99", [](WebcamTrack& t) { t.sourceZoom = 0.99; }, false},
        {"empty identity", [](WebcamTrack& t) { t.sourceIdentity.clear(); }, true},
        {"inset width 0.02",
         [](WebcamTrack& t) {
             // Both ends of the width range, 0.02 and 1, are allowed, and the centre may lie on
             // the very edge of the canvas, at 0 or 1.
             t.insetGeometry = {0, 1, 0.02};
         },
         true},
        {"inset width 1",
         [](WebcamTrack& t) {
             t.insetGeometry = {1, 0, 1};
         },
         true},
        {"inset width 0.019",
         [](WebcamTrack& t) {
             t.insetGeometry = {0.5, 0.5, 0.019};
         },
         false},
        {"inset width 1.0001",
         [](WebcamTrack& t) {
             t.insetGeometry = {0.5, 0.5, 1.0001};
         },
         false},
        {"inset NaN",
         [](WebcamTrack& t) {
             // A NaN centre fails although its width is fine, so the position is checked as well
             // as the size.
             t.insetGeometry = {nan, 0.5, 0.5};
         },
         false},
        {"bad crop",
         [](WebcamTrack& t) {
             // The box runs from 0.5 to 0.5 + 0.6 = 1.1, past the right edge of the frame.
             t.sourceCrop = SubjectBox{0.5, 0, 0.6, 1};
         },
         false},
    };
    for (const Case& c : cases) {
        // A fresh track for each case keeps one change from leaking into the next.
        WebcamTrack t = track();
        c.change(t);
        EXPECT_EQ(t.isValid(), c.valid) << c.name;
    }
}

TEST(WebcamTrack, NameDropsOnlyTheLastExtension) {
    WebcamTrack t = track();
    EXPECT_EQ(t.name(), QStringLiteral("cam.take1"));
    // With no dot in the file name there is nothing to drop, and the whole name is kept.
    t.sourcePath = QStringLiteral("/rec/камера");
    EXPECT_EQ(t.name(), QStringLiteral("камера"));
}

TEST(WebcamTrack, ShapeDependsOnPresentation) {
    WebcamTrack circle = track();
    circle.shape = WebcamShape::circle;
    VideoMediaOverlay piece = cameraPiece();
    // The piece carries the circle's aspect and radius on purpose, to show that full frame removes
    // them even though the track's shape is a circle.
    piece.webcamPresentation = WebcamPresentation::fullFrame;
    piece.aspectRatioOverride = 1.0;
    piece.cornerRadius = 0.5;
    circle.applyShape(piece);
    EXPECT_FALSE(piece.aspectRatioOverride);
    EXPECT_EQ(piece.cornerRadius, 0);

    // Returning the same piece to an inset brings the circle back, because the shape is read from
    // the track and not from the piece.
    const VideoMediaOverlay inset = circle.applying(WebcamPresentation::inset, piece, 16.0 / 9);
    EXPECT_EQ(inset.aspectRatioOverride, 1.0);
    EXPECT_EQ(inset.cornerRadius, 0.5);

    VideoMediaOverlay plain = cameraPiece();
    // A piece with no presentation is shaped like an inset, here with the rectangle's radius of
    // 0.04.
    plain.webcamPresentation.reset();
    track().applyShape(plain);
    EXPECT_FALSE(plain.aspectRatioOverride);
    EXPECT_EQ(plain.cornerRadius, 0.04);
}

TEST(WebcamTrack, EnlargedWidth) {
    WebcamTrack rectangle = track();
    WebcamTrack circle = track();
    circle.shape = WebcamShape::circle;
    const double wide = 16.0 / 9;
    // A rectangle takes 0.8 of the canvas width whatever the canvas aspect.
    EXPECT_DOUBLE_EQ(rectangle.applying(WebcamPresentation::expanded, cameraPiece(), wide).width,
                     0.8);
    // Width is a share of the canvas width, so a circle 0.8 of the canvas height is 0.8 / (16 / 9)
    // = 0.45 wide.
    EXPECT_DOUBLE_EQ(circle.applying(WebcamPresentation::expanded, cameraPiece(), wide).width,
                     0.45);
    // On a tall canvas the same sum gives 0.8 / 0.5625, about 1.42, so the width is capped at 0.8.
    EXPECT_DOUBLE_EQ(circle.applying(WebcamPresentation::expanded, cameraPiece(), 0.5625).width,
                     0.8);
    // A canvas aspect of 0 or below, or not a number, caps the width.
    EXPECT_DOUBLE_EQ(circle.applying(WebcamPresentation::expanded, cameraPiece(), 0).width, 0.8);
    EXPECT_DOUBLE_EQ(circle.applying(WebcamPresentation::expanded, cameraPiece(), nan).width, 0.8);
}

TEST(WebcamTrack, PresentationRoundTripRestoresTheWindow) {
    const WebcamTrack t = track();
    const VideoMediaOverlay start = cameraPiece();
    const VideoMediaOverlay expanded = t.applying(WebcamPresentation::expanded, start, 16.0 / 9);
    EXPECT_EQ(expanded.mode, VideoMediaMode::pip);
    EXPECT_EQ(expanded.centerX, 0.5);
    EXPECT_EQ(expanded.centerY, 0.5);
    // Enlarging is the moment the window is stored: the centre moves to 0.5, 0.5, and the old
    // place would otherwise be lost.
    EXPECT_EQ(expanded.webcamInset, (WebcamInsetGeometry{0.85, 0.8, 0.2}));

    const VideoMediaOverlay full = t.applying(WebcamPresentation::fullFrame, expanded, 16.0 / 9);
    EXPECT_EQ(full.mode, VideoMediaMode::fullFrame);
    // Going from expanded to full frame must not store the window again, or the enlarged one would
    // replace 0.85, 0.8, 0.2.
    EXPECT_EQ(full.webcamInset, (WebcamInsetGeometry{0.85, 0.8, 0.2}));
    EXPECT_EQ(full.width, expanded.width);

    // The return takes its place from webcamInset, since the piece's own centre and width still
    // hold the enlarged values.
    const VideoMediaOverlay back = t.applying(WebcamPresentation::inset, full, 16.0 / 9);
    EXPECT_EQ(back.mode, VideoMediaMode::pip);
    EXPECT_EQ(back.centerX, 0.85);
    EXPECT_EQ(back.centerY, 0.8);
    EXPECT_EQ(back.width, 0.2);
}

TEST(WebcamTrack, RestylingKeepsInsetAndFullFramePlacement) {
    const WebcamTrack t = track();
    VideoMediaOverlay inset = cameraPiece();
    // Restyling applies the track's current shape and leaves the presentation as it is, so a
    // window the user placed must not move.
    const VideoMediaOverlay styled = t.restyling(inset, 16.0 / 9);
    EXPECT_EQ(styled.centerX, inset.centerX);
    EXPECT_EQ(styled.width, inset.width);
    EXPECT_EQ(styled.cornerRadius, 0.04);

    inset.webcamPresentation = WebcamPresentation::fullFrame;
    inset.mode = VideoMediaMode::fullFrame;
    EXPECT_EQ(t.restyling(inset, 16.0 / 9).width, inset.width);

    // An expanded piece has no placement of its own to keep: its width and centre are worked out
    // again, so 0.2 becomes 0.8 and the centre 0.5.
    inset.webcamPresentation = WebcamPresentation::expanded;
    EXPECT_DOUBLE_EQ(t.restyling(inset, 16.0 / 9).width, 0.8);
    EXPECT_EQ(t.restyling(inset, 16.0 / 9).centerX, 0.5);
}

} // namespace
} // namespace morvane
