/*
 * Runs the search for heroes on a real recording with the program's own detector and compares the
 * result with boxes marked by hand. The marks supply the file, the time and the people, and the
 * search starts at that time so that both describe the same frame. The heroes found are then read
 * from the panels of the plan's smart layout.
 */
#include "reframe/TrackingJobsFixture.h"

#include "platform/Json.h"
#include "platform/JsonReader.h"
#include "reframe/editing/SmartLayoutEdits.h"
#include "support/TestEnvironment.h"

#include <QFile>

namespace morvane::test {
namespace {

// The walkers of the recording as marked by hand at 20 s.
struct MarkedWalkers {
    QString file;
    double time = 0;
    std::vector<QRectF> people;
};

// Divides the marked pixel boxes by the frame size, which puts them in the same 0…1 coordinates as
// the subjects they are compared with.
MarkedWalkers markedWalkers() {
    QFile marks(TestEnvironment::sources() +
                QStringLiteral("/platform/vision/vtest-walkers-20s.json"));
    EXPECT_TRUE(marks.open(QIODevice::ReadOnly));
    const Json json = parseJson(marks.readAll().toStdString());
    MarkedWalkers walkers;
    walkers.file = QString::fromStdString(json.at("file").get<std::string>());
    walkers.time = json.at("time").get<double>();
    const double width = json.at("width").get<double>();
    const double height = json.at("height").get<double>();
    for (const Json& person : json.at("people"))
        walkers.people.emplace_back(
            person.at("x").get<double>() / width, person.at("y").get<double>() / height,
            person.at("width").get<double>() / width, person.at("height").get<double>() / height);
    return walkers;
}

// A box matches when the shared area is at least half of the area both cover together. Two equal
// boxes shifted by a third of their width just reach it: 2/3 shared over 4/3 covered. Boxes that
// do not meet give 0.
bool marks(const std::vector<QRectF>& people, const SubjectBox& box) {
    const QRectF candidate(box.x, box.y, box.width, box.height);
    return std::any_of(people.begin(), people.end(), [&](const QRectF& marked) {
        const QRectF inter = candidate.intersected(marked);
        const double overlap = inter.width() * inter.height();
        return overlap / (box.width * box.height + marked.width() * marked.height() - overlap) >=
               0.5;
    });
}

TEST_F(TrackingJobsTest, HeroesAreFoundOnARealRecordingWithTheProgramsDetector) {
    const MarkedWalkers walkers = markedWalkers();
    ASSERT_TRUE(QFile::exists(walkers.file)) << "opencv-doc is missing: scripts/setup installs it";
    // Works on a copy in the test's folder, under a name outside ASCII, so opening such a path is
    // exercised too.
    const QString copy = folder.filePath(QStringLiteral("прохожие.avi"));
    ASSERT_TRUE(QFile::copy(walkers.file, copy));
    open(copy);
    // The program's own person service.
    tracking().setPersonTracker(nullptr);
    range(walkers.time, walkers.time + 5, walkers.time);
    StackedLayout stacked;
    stacked.smart = SmartLayoutEdits::initialSmartLayout();
    setPlan(VerticalReframe::stacked(walkers.time, walkers.time + 5, 768, 576, 720, stacked));

    smart().findSmartSubjects();
    settleJobs();
    // Checked before the panels, so a failed search shows its own message and not just a wrong
    // count.
    ASSERT_FALSE(model.alert->has_value()) << model.alert.get()->message.toStdString();
    const std::vector<SmartPanel>& heroes = plan()->stackedLayout->smart->panels;
    ASSERT_EQ(heroes.size(), 6u);
    int marked = 0;
    // Titles count from 1 and follow the subjects from left to right.
    for (std::size_t k = 0; k < heroes.size(); ++k) {
        EXPECT_EQ(heroes[k].title, QStringLiteral("Герой ") + QString::number(k + 1));
        ASSERT_TRUE(heroes[k].subject);
        if (k > 0) {
            EXPECT_LE(heroes[k - 1].subject->x, heroes[k].subject->x);
        }
        marked += marks(walkers.people, *heroes[k].subject) ? 1 : 0;
    }
    // One of the six may miss the marks. Each hero is compared on its own, so two heroes on one
    // walker would both count.
    EXPECT_GE(marked, 5);
}

} // namespace
} // namespace morvane::test
