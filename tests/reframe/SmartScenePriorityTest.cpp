#include "platform/vision/OpenCvSceneVision.h"
#include "reframe/SmartSceneAnalyzer.h"

#include "platform/Json.h"
#include "platform/JsonReader.h"
#include "platform/av/ImageGenerator.h"
#include "platform/vision/OpenCvPersonDetector.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

using namespace morvane;

namespace {

const vision::OpenCvSceneVision sceneVision;

struct Walkers {
    QString file;
    double time = 0;
    std::vector<QRectF> people;
};

// Pedestrians marked by hand on one frame of the example recording of Debian's opencv-doc.
Walkers markedWalkers() {
    QFile file(test::TestEnvironment::sources() +
               QStringLiteral("/platform/vision/vtest-walkers-20s.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const Json json = parseJson(file.readAll().toStdString());
    Walkers walkers;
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

QRect pixels(const QRectF& box, QSize size) {
    return QRectF(box.x() * size.width(), box.y() * size.height(), box.width() * size.width(),
                  box.height() * size.height())
        .toAlignedRect()
        .intersected(QRect(QPoint(0, 0), size));
}

// The calibration of the priority match on real walkers: the same walker a second later is
// matched among the others of that frame.
TEST(SmartScenePriority, RecognisesTheSameWalkerASecondLater) {
    const Walkers marked = markedWalkers();
    ASSERT_TRUE(QFile::exists(marked.file)) << "opencv-doc is missing: scripts/setup installs it";
    av::ImageGenerator generator(marked.file);
    generator.setTolerance(0, 0);
    // The frames of the scene analysis are at most 640 pixels long.
    generator.setMaximumSize(QSize(640, 640));
    const QImage now = generator.image(marked.time).image;
    const QImage later = generator.image(marked.time + 1).image;

    // Each marked walker a second later: the body found there nearest to where they were.
    vision::OpenCvPersonDetector detector;
    const auto found = detector.detect(later, {});
    std::vector<std::optional<QRectF>> followed;
    for (const QRectF& person : marked.people) {
        std::optional<QRectF> nearest;
        double best = 0.08;
        for (const auto& body : found.bodies) {
            const QPointF shift = body.rect.center() - person.center();
            const double distance = std::hypot(shift.x(), shift.y());
            const double ratio = body.rect.height() / person.height();
            if (body.confidence > 0.35 && distance < best && ratio > 0.6 && ratio < 1.6) {
                best = distance;
                nearest = body.rect;
            }
        }
        followed.push_back(nearest);
    }

    std::vector<std::optional<vision::SceneVision::Appearance>> before;
    std::vector<std::optional<vision::SceneVision::Appearance>> after;
    for (std::size_t i = 0; i < marked.people.size(); ++i) {
        before.push_back(sceneVision.appearance(now, pixels(marked.people[i], now.size())));
        after.push_back(followed[i]
                            ? sceneVision.appearance(later, pixels(*followed[i], later.size()))
                            : std::nullopt);
    }
    std::vector<double> same;
    std::vector<double> different;
    for (std::size_t i = 0; i < before.size(); ++i) {
        ASSERT_TRUE(before[i]) << i;
        for (std::size_t j = 0; j < after.size(); ++j)
            if (after[j])
                (i == j ? same : different).push_back(*sceneVision.distance(*before[i], *after[j]));
    }
    std::size_t matched = 0;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (!after[i])
            continue;
        std::vector<std::optional<double>> distances;
        for (const auto& look : after)
            distances.push_back(look ? sceneVision.distance(*before[i], *look) : std::nullopt);
        EXPECT_EQ(SmartSceneAnalyzer::priorityMatch(distances, true),
                  SmartPriorityMatch::matched(i))
            << "walker " << i;
        ++matched;
    }
    EXPECT_GE(matched, 4u);
    std::sort(same.begin(), same.end());
    std::sort(different.begin(), different.end());
    ASSERT_GE(same.size(), 4u);
    std::string report = "same walker:";
    for (const double d : same)
        report += " " + std::to_string(d);
    report += "\nother walkers:";
    for (const double d : different)
        report += " " + std::to_string(d);
    RecordProperty("distances", report);
    EXPECT_LT(same.back(), different.front()) << report;
}

} // namespace
