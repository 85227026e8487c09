/*
 * Runs the real OpenCV person detector through PersonTrackingService::prepare, on two moments of a
 * recording and on a synthetic picture. For the recording, JSON files name the video, the time and
 * the people marked by hand in pixels. The marks are scaled to fractions of the frame and matched
 * with the returned candidates by intersection over union, where 0.5 or more counts as a match.
 * One test asks for enough matches and a left-to-right order, another pairs marks and candidates
 * one to one, and the last expects no candidates.
 */
#include "reframe/render/PersonTrackingService.h"

#include "platform/Json.h"
#include "platform/JsonReader.h"
#include "platform/vision/OpenCvPersonDetector.h"
#include "support/MediaFixtures.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace morvane;

namespace {

// Follows nothing: finding people does not track.
class UnusedTracker : public ObjectTracker {
public:
    // Throws so that a call to the tracker during prepare would surface as a test failure instead
    // of passing unnoticed.
    VideoBlurRegion track(const Request&, const Progress&, const CancellationTokenPtr&) override {
        throw std::logic_error("not asked for");
    }
};

PersonTrackingService realService() {
    return PersonTrackingService(std::make_shared<vision::OpenCvPersonDetector>(),
                                 std::make_shared<UnusedTracker>());
}

TEST(PersonFinding, FindsTheMarkedWalkersOfARealRecording) {
    QFile marks(test::TestEnvironment::sources() +
                QStringLiteral("/platform/vision/vtest-walkers-20s.json"));
    ASSERT_TRUE(marks.open(QIODevice::ReadOnly));
    const Json json = parseJson(marks.readAll().toStdString());
    const QString file = QString::fromStdString(json.at("file").get<std::string>());
    // The recording is read from the path named in the JSON and not generated, so a missing file
    // has to stop the test before prepare is called.
    ASSERT_TRUE(QFile::exists(file)) << "opencv-doc is missing: scripts/setup installs it";
    const double width = json.at("width").get<double>();
    const double height = json.at("height").get<double>();

    const TrackingSetup setup = realService().prepare(file, json.at("time").get<double>(), {});
    EXPECT_EQ(setup.image.size(), QSize(768, 576));
    int found = 0;
    for (const Json& person : json.at("people")) {
        const QRectF marked(
            person.at("x").get<double>() / width, person.at("y").get<double>() / height,
            person.at("width").get<double>() / width, person.at("height").get<double>() / height);
        // Adds 1 for a mark that at least one candidate matches. Candidates are not used up here,
        // so one wide box could serve two marks; the pairing in
        // CountsEachWalkerOnceBesideAParkedVan rules that out.
        found += std::any_of(setup.candidates.begin(), setup.candidates.end(),
                             [&](const SubjectBox& box) {
                                 const QRectF candidate(box.x, box.y, box.width, box.height);
                                 const QRectF inter = candidate.intersected(marked);
                                 const double overlap = inter.width() * inter.height();
                                 return overlap / (box.width * box.height +
                                                   marked.width() * marked.height() - overlap) >=
                                        0.5;
                             })
                     ? 1
                     : 0;
    }
    EXPECT_GE(found, 6);
    // Compares neighbours, which is enough to prove the whole list ordered by x. Starting at 1
    // also keeps the loop from running on an empty list.
    for (std::size_t i = 1; i < setup.candidates.size(); ++i)
        EXPECT_LE(setup.candidates[i - 1].x, setup.candidates[i].x);
}

// Both boxes must be in fractions of the same frame. Boxes that lie apart give an empty
// intersection and so 0. Two equal boxes shifted sideways by a third of their width share 2/3 of
// one area out of a union of 4/3, exactly the 0.5 that still counts.
double intersectionOverUnion(const SubjectBox& box, const QRectF& marked) {
    const QRectF candidate(box.x, box.y, box.width, box.height);
    const QRectF inter = candidate.intersected(marked);
    const double overlap = inter.width() * inter.height();
    return overlap / (box.width * box.height + marked.width() * marked.height() - overlap);
}

// Four walkers close together, one of them half behind another, and a parked van: each walker is
// one person (not a body and a second box on the head and shoulders), and at most one box is
// found where nobody walks.
TEST(PersonFinding, CountsEachWalkerOnceBesideAParkedVan) {
    QFile marks(test::TestEnvironment::sources() +
                QStringLiteral("/platform/vision/vtest-walkers-50s.json"));
    ASSERT_TRUE(marks.open(QIODevice::ReadOnly));
    const Json json = parseJson(marks.readAll().toStdString());
    const QString file = QString::fromStdString(json.at("file").get<std::string>());
    ASSERT_TRUE(QFile::exists(file)) << "opencv-doc is missing: scripts/setup installs it";
    const double width = json.at("width").get<double>();
    const double height = json.at("height").get<double>();

    const TrackingSetup setup = realService().prepare(file, json.at("time").get<double>(), {});
    // Each walker takes the candidate that covers them best.
    std::vector<bool> taken(setup.candidates.size(), false);
    int found = 0;
    for (const Json& person : json.at("people")) {
        const QRectF marked(
            person.at("x").get<double>() / width, person.at("y").get<double>() / height,
            person.at("width").get<double>() / width, person.at("height").get<double>() / height);
        // Holds the index of the best free candidate so far. The strict comparison keeps the
        // earlier one on a tie, and candidates under 0.5 never enter.
        std::optional<std::size_t> best;
        for (std::size_t i = 0; i < setup.candidates.size(); ++i)
            if (!taken[i] && intersectionOverUnion(setup.candidates[i], marked) >= 0.5 &&
                (!best || intersectionOverUnion(setup.candidates[i], marked) >
                              intersectionOverUnion(setup.candidates[*best], marked)))
                best = i;
        if (best) {
            // A taken candidate is closed to later marks, so a single box around two walkers
            // counts once. The marks choose in the order of the JSON.
            taken[*best] = true;
            ++found;
        }
    }
    EXPECT_EQ(found, 4);
    // What is still free matched no mark: a second box on the same walker, or a box where nobody
    // walks. One such box is tolerated.
    EXPECT_LE(std::count(taken.begin(), taken.end(), false), 1);
}

TEST(PersonFinding, FindsNobodyOnATestPicture) {
    // The clip lasts 1 s, so the picture asked for at 0.5 s exists and an empty result means that
    // nobody was detected in it.
    const QString video = test::MediaFixtures::make(
        QStringLiteral("person-finding-testsrc2.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=1280x720:rate=25:duration=1"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p")});
    EXPECT_TRUE(realService().prepare(video, 0.5, {}).candidates.empty());
}

} // namespace
