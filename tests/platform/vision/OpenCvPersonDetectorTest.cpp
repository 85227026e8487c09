/*
 * Runs the person detector on frames of example recordings, a still and a generated picture, and
 * compares its boxes with places marked beforehand. Marks are in pixels and the detector answers
 * in fractions of the picture, so marks are divided by the picture's size before an overlap is
 * measured. A marked person or face counts as found when a box with enough confidence overlaps it
 * by at least half. The remaining tests cover the confidence scale, cancellation, an empty picture
 * and a missing cascade folder. The recordings come from opencv-doc, and without them the tests
 * fail instead of being skipped.
 */
#include "platform/vision/OpenCvPersonDetector.h"

#include "platform/CancelledError.h"
#include "platform/Json.h"
#include "platform/JsonReader.h"
#include "platform/av/ImageGenerator.h"
#include "support/MediaFixtures.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <map>
#include <memory>

#include <gtest/gtest.h>

using namespace morvane;

namespace {

// Pedestrians marked by hand on one frame of the example recording of Debian's opencv-doc.
struct MarkedFrame {
    QString file;
    double time = 0;
    // In fractions of the frame's width and height, ready to compare with the detector's boxes.
    std::vector<QRectF> people;
};

// `at` throws on a missing key, so an incomplete fixture ends the test instead of giving an empty
// box.
QRectF rectOf(const Json& json) {
    return QRectF(json.at("x").get<double>(), json.at("y").get<double>(),
                  json.at("width").get<double>(), json.at("height").get<double>());
}

Json jsonFixture(const QString& name) {
    QFile file(test::TestEnvironment::sources() + QStringLiteral("/platform/vision/") + name);
    // Only records the failure, since ASSERT cannot leave a function that returns a value; the
    // parser then gets empty text.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return parseJson(file.readAll().toStdString());
}

MarkedFrame walkers() {
    const Json json = jsonFixture(QStringLiteral("vtest-walkers-20s.json"));
    MarkedFrame marked;
    marked.file = QString::fromStdString(json.at("file").get<std::string>());
    marked.time = json.at("time").get<double>();
    // The frame size the marks were made on, taken from the fixture and not from the decoded
    // picture.
    const double width = json.at("width").get<double>();
    const double height = json.at("height").get<double>();
    for (const Json& person : json.at("people")) {
        const QRectF box = rectOf(person);
        marked.people.emplace_back(box.x() / width, box.y() / height, box.width() / width,
                                   box.height() / height);
    }
    return marked;
}

// The shared area divided by the area covered by either box. Two 10 × 10 boxes shifted by 5 share
// 50 of 150, which gives 0.33 and is no match at 0.5; boxes that do not touch give 0.
double intersectionOverUnion(const QRectF& a, const QRectF& b) {
    const QRectF inter = a.intersected(b);
    const double overlap = inter.width() * inter.height();
    return overlap / (a.width() * a.height() + b.width() * b.height() - overlap);
}

// How many of the marked people a body above the callers' threshold covers.
int seenPeople(const vision::PersonDetector::Detections& found, const std::vector<QRectF>& people) {
    int seen = 0;
    // Counts people and not boxes, so two bodies found on one walker add only one.
    for (const QRectF& person : people)
        seen += std::any_of(found.bodies.begin(), found.bodies.end(), [&](const auto& body) {
            return body.confidence > 0.35 && intersectionOverUnion(body.rect, person) >= 0.5;
        });
    return seen;
}

TEST(OpenCvPersonDetector, FindsTheWalkersOfARealRecordingAtAnyPictureSize) {
    const MarkedFrame marked = walkers();
    ASSERT_TRUE(QFile::exists(marked.file)) << "opencv-doc is missing: scripts/setup installs it";
    av::ImageGenerator generator(marked.file);
    generator.setMaximumSize(QSize(1280, 1280));
    const QImage frame = generator.image(marked.time).image;
    // The marks belong to a frame of this shape; the larger maximum size set above must not
    // enlarge it.
    ASSERT_EQ(frame.size(), QSize(768, 576));

    vision::OpenCvPersonDetector detector;
    // The recording's own size, enlarged and larger than the detectors look at.
    for (const int width : {768, 1280, 1920}) {
        // Scaling keeps the proportions, so the same fractional marks hold at each width.
        const QImage picture = frame.scaledToWidth(width, Qt::SmoothTransformation);
        const auto found = detector.detect(picture, {});
        EXPECT_GE(seenPeople(found, marked.people), 6) << width;
        for (const auto* list : {&found.bodies, &found.upperBodies, &found.faces})
            for (const auto& box : *list) {
                EXPECT_GE(box.confidence, 0);
                EXPECT_LE(box.confidence, 1);
                // Boxes must end at the picture's edge, even where a detector's window reached
                // past it.
                EXPECT_TRUE(QRectF(0, 0, 1, 1).contains(box.rect)) << width;
            }
    }
}

// Walkers cut or touched by the picture's edge, as in recordings cropped for reframing: pieces
// of the pedestrian frame whose right, left or bottom edge runs along or through a walker. The
// people detector's window holds a person with a margin around them, so such walkers are only
// found by windows that reach past the edge.
TEST(OpenCvPersonDetector, FindsWalkersAtThePicturesEdge) {
    const Json fixture = jsonFixture(QStringLiteral("vtest-edge-walkers-20s.json"));
    const QString file = QString::fromStdString(fixture.at("file").get<std::string>());
    ASSERT_TRUE(QFile::exists(file)) << "opencv-doc is missing: scripts/setup installs it";
    av::ImageGenerator generator(file);
    generator.setMaximumSize(QSize(1280, 1280));
    const QImage frame = generator.image(fixture.at("time").get<double>()).image;
    ASSERT_EQ(frame.size(), QSize(768, 576));

    // 640 is the side the scene analysis looks at, 1280 the detector's default.
    std::map<int, std::unique_ptr<vision::OpenCvPersonDetector>> detectors;
    // One detector for each side, built once and used for all the pictures below.
    for (const int side : {640, 1280})
        detectors[side] = std::make_unique<vision::OpenCvPersonDetector>(
            vision::OpenCvPersonDetector::defaultCascadeFolder(), side);
    for (const Json& marked : fixture.at("pictures")) {
        const std::string name = marked.at("name").get<std::string>();
        const QRectF crop = rectOf(marked.at("crop"));
        // toRect rounds to whole pixels while the marks below use the crop as written, so crops in
        // the fixture should be whole numbers.
        const QImage picture = frame.copy(crop.toRect());
        std::vector<QRectF> people;
        for (const Json& person : marked.at("people")) {
            const QRectF box = rectOf(person);
            // A mark that sticks out of its crop would give fractions outside 0 to 1, which no
            // answer could match well.
            ASSERT_TRUE(crop.contains(box)) << name;
            // Moves the mark to the crop's origin and scales it: with a crop at x 100 and 200
            // wide, a box at 150 and 50 wide becomes 0.25 and 0.25.
            people.emplace_back((box.x() - crop.x()) / crop.width(),
                                (box.y() - crop.y()) / crop.height(), box.width() / crop.width(),
                                box.height() / crop.height());
        }
        for (const Json& side : marked.at("sides")) {
            // The fixture chooses the sides for each picture; one that was not built above makes
            // `at` throw.
            const auto found = detectors.at(side.get<int>())->detect(picture, {});
            // The fixture also holds the least number of walkers to find, which may be lower than
            // the number marked.
            EXPECT_GE(seenPeople(found, people), marked.at("found").get<int>())
                << name << " at " << side.get<int>();
        }
    }
}

TEST(OpenCvPersonDetector, FindsLargeAndSmallFaces) {
    const QString examples = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/");
    ASSERT_TRUE(QFile::exists(examples + QStringLiteral("Megamind.avi")))
        << "opencv-doc is missing: scripts/setup installs it";
    av::ImageGenerator generator(examples + QStringLiteral("Megamind.avi"));
    struct Case {
        const char* name;
        QImage picture;
        // The face, in pixels of the picture.
        QRectF face;
    };
    // The marks are tied to these very pictures: another time in the video or another still needs
    // new numbers.
    const std::vector<Case> cases = {
        // A close-up: the face is a third of the picture's height.
        {"close-up", generator.image(1).image, QRectF(259, 192, 182, 182)},
        // A man at a door: his face is 39 pixels of a 640 × 480 picture.
        {"small face", QImage(examples + QStringLiteral("basketball1.png")),
         QRectF(73, 92, 39, 39)},
    };
    vision::OpenCvPersonDetector detector;
    for (const Case& c : cases) {
        // Checked before the divisions below, since a picture that failed to load has width and
        // height 0.
        ASSERT_FALSE(c.picture.isNull()) << c.name;
        // For the small face, 73, 92, 39 and 39 on 640 × 480 become about 0.114, 0.192, 0.061 and
        // 0.081.
        const QRectF face(c.face.x() / c.picture.width(), c.face.y() / c.picture.height(),
                          c.face.width() / c.picture.width(), c.face.height() / c.picture.height());
        const auto found = detector.detect(c.picture, {});
        EXPECT_TRUE(std::any_of(found.faces.begin(), found.faces.end(), [&](const auto& f) {
            // Faces are held to 0.5, where bodies need only 0.35.
            return f.confidence > 0.5 && intersectionOverUnion(f.rect, face) >= 0.5;
        })) << c.name;
    }
}

TEST(OpenCvPersonDetector, FindsNobodyOnATestPicture) {
    // Has ffmpeg draw a single frame of its synthetic test pattern, which shows no person.
    const QString picture = test::MediaFixtures::make(
        QStringLiteral("vision-testsrc2.png"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=1280x720:rate=1:duration=1"), QStringLiteral("-frames:v"),
         QStringLiteral("1")});
    vision::OpenCvPersonDetector detector;
    const auto found = detector.detect(QImage(picture), {});
    // Weak boxes are allowed here; what matters is that none gets above the threshold at which it
    // would count.
    for (const auto& body : found.bodies)
        EXPECT_LE(body.confidence, 0.35);
    for (const auto& upper : found.upperBodies)
        EXPECT_LE(upper.confidence, 0.35);
    for (const auto& face : found.faces)
        EXPECT_LE(face.confidence, 0.5);
}

TEST(OpenCvPersonDetector, MapsWeightsOntoTheThresholds) {
    using Detector = vision::OpenCvPersonDetector;
    // Together with the next line this pins where the raw weight crosses 0.35: somewhere between
    // 1.05 and 1.26.
    EXPECT_GT(Detector::bodyConfidence(1.26), 0.35);
    EXPECT_LT(Detector::bodyConfidence(1.05), 0.35);
    EXPECT_GT(Detector::cascadeConfidence(0.9), 0.5);
    // NaN fails every ordered comparison and can slip through a plain clamp, so it has to come out
    // as 0 explicitly.
    EXPECT_EQ(Detector::bodyConfidence(std::numeric_limits<double>::quiet_NaN()), 0);
    // The scale must still rise here; if it had already reached its top at 1.8, strong boxes could
    // no longer be ranked.
    EXPECT_GT(Detector::bodyConfidence(2), Detector::bodyConfidence(1.8));
}

TEST(OpenCvPersonDetector, StopsWhenCancelledAndRefusesAMissingCascade) {
    vision::OpenCvPersonDetector detector;
    const auto token = CancellationToken::create();
    // Cancelled before the call, so detect has to look at the token itself. The picture's pixels
    // are never set, as no result is expected from them.
    token->cancel();
    EXPECT_THROW(detector.detect(QImage(320, 240, QImage::Format_RGB32), token), CancelledError);
    // The missing folder is reported by the constructor, before there is a detector to call.
    EXPECT_THROW(vision::OpenCvPersonDetector(test::TestEnvironment::root() +
                                              QStringLiteral("/no-cascades")),
                 std::runtime_error);
    // An empty picture is no error and gives no bodies. The same detector is used again after its
    // cancelled call.
    EXPECT_TRUE(detector.detect(QImage(), {}).bodies.empty());
}

} // namespace
