#include "platform/vision/OpenCvSceneVision.h"
#include "reframe/SmartSceneAnalyzer.h"

#include "platform/Json.h"
#include "platform/JsonReader.h"
#include "platform/av/ImageGenerator.h"
#include "support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

using namespace morvane;

namespace {

const vision::OpenCvSceneVision sceneVision;

// One walker of the street recording of Debian's opencv-doc, marked by hand at a whole second
// and a second later.
struct Walker {
    int time = 0;
    QRectF now;
    QRectF later;
};

struct Walkers {
    QString file;
    // Walkers before this second calibrate the priority match; the later ones test it.
    int calibrationBefore = 0;
    std::vector<Walker> walkers;
};

Walkers markedWalkers() {
    QFile file(test::TestEnvironment::sources() +
               QStringLiteral("/platform/vision/vtest-walkers-a-second-later.json"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const Json json = parseJson(file.readAll().toStdString());
    Walkers walkers;
    walkers.file = QString::fromStdString(json.at("file").get<std::string>());
    walkers.calibrationBefore = json.at("calibrationBefore").get<int>();
    const double width = json.at("width").get<double>();
    const double height = json.at("height").get<double>();
    const auto box = [&](const Json& b) {
        return QRectF(b.at("x").get<double>() / width, b.at("y").get<double>() / height,
                      b.at("width").get<double>() / width, b.at("height").get<double>() / height);
    };
    for (const Json& walker : json.at("walkers"))
        walkers.walkers.push_back(
            {walker.at("time").get<int>(), box(walker.at("now")), box(walker.at("later"))});
    return walkers;
}

QRect pixels(const QRectF& box, QSize size) {
    return QRectF(box.x() * size.width(), box.y() * size.height(), box.width() * size.width(),
                  box.height() * size.height())
        .toAlignedRect()
        .intersected(QRect(QPoint(0, 0), size));
}

// The distances of one part of the walkers: each walker against the same walker a second later
// and against every other walker of that frame.
struct Separation {
    std::vector<double> same;
    std::vector<double> others;
    // Per walker with others in its frame: the nearest other minus the same walker.
    std::vector<double> margins;
    std::size_t walkers = 0;
    std::size_t matched = 0;
    std::size_t compared = 0;

    std::string table(const char* name) const {
        const auto range = [](std::vector<double> values) {
            std::sort(values.begin(), values.end());
            char text[64];
            std::snprintf(text, sizeof text, "%.3f…%.3f", values.front(), values.back());
            return std::string(text);
        };
        char text[320];
        std::snprintf(text, sizeof text,
                      "%s: %zu walkers; same walker a second later %s; other walkers %s; nearest "
                      "other beyond the same one by %s; matched %zu of %zu",
                      name, walkers, range(same).c_str(), range(others).c_str(),
                      range(margins).c_str(), matched, compared);
        return text;
    }
};

// Frames decoded as the scene analysis decodes them: at most 640 pixels long.
Separation separation(const Walkers& marked, bool calibration) {
    av::ImageGenerator generator(marked.file);
    generator.setTolerance(0, 0);
    generator.setMaximumSize(QSize(640, 640));
    std::map<int, std::vector<const Walker*>> byTime;
    for (const Walker& walker : marked.walkers)
        if ((walker.time < marked.calibrationBefore) == calibration)
            byTime[walker.time].push_back(&walker);
    Separation result;
    for (const auto& [time, walkers] : byTime) {
        const QImage now = generator.image(time).image;
        const QImage later = generator.image(time + 1).image;
        std::vector<vision::SceneVision::Appearance> before;
        std::vector<vision::SceneVision::Appearance> after;
        for (const Walker* walker : walkers) {
            const auto a = sceneVision.appearance(now, pixels(walker->now, now.size()));
            const auto b = sceneVision.appearance(later, pixels(walker->later, later.size()));
            EXPECT_TRUE(a && b) << time;
            if (!a || !b)
                return result;
            before.push_back(*a);
            after.push_back(*b);
        }
        for (std::size_t i = 0; i < walkers.size(); ++i) {
            ++result.walkers;
            std::vector<std::optional<double>> distances;
            for (const auto& look : after)
                distances.push_back(sceneVision.distance(before[i], look));
            double nearestOther = 1;
            for (std::size_t j = 0; j < distances.size(); ++j) {
                (i == j ? result.same : result.others).push_back(*distances[j]);
                if (i != j)
                    nearestOther = std::min(nearestOther, *distances[j]);
            }
            if (walkers.size() < 2)
                continue;
            ++result.compared;
            result.margins.push_back(nearestOther - *distances[i]);
            const bool matched = SmartSceneAnalyzer::priorityMatch(distances, true) ==
                                 SmartPriorityMatch::matched(i);
            result.matched += matched ? 1 : 0;
            EXPECT_TRUE(calibration || matched)
                << "the walker at " << time << " s, " << i << ": same " << *distances[i]
                << ", nearest other " << nearestOther;
        }
    }
    return result;
}

// The priority match recognises each walker a second later among the others of that frame, on
// seconds of the recording that its thresholds were not fitted on.
TEST(SmartScenePriority, RecognisesWalkersASecondLaterOnSecondsItWasNotFittedOn) {
    const Walkers marked = markedWalkers();
    ASSERT_TRUE(QFile::exists(marked.file)) << "opencv-doc is missing: scripts/setup installs it";
    const Separation fitted = separation(marked, true);
    const Separation tested = separation(marked, false);
    ASSERT_GE(tested.walkers, 20u);
    ASSERT_GE(tested.compared, 20u);
    const std::string report =
        fitted.table("calibration seconds") + "\n" + tested.table("test seconds");
    RecordProperty("separation", report);
    std::printf("%s\n", report.c_str());
    // The thresholds hold the calibration seconds with room to spare.
    EXPECT_EQ(fitted.matched, fitted.compared) << report;
    EXPECT_LT(*std::max_element(fitted.same.begin(), fitted.same.end()),
              SmartSceneAnalyzer::priorityDistance)
        << report;
    EXPECT_EQ(tested.matched, tested.compared) << report;
    EXPECT_GT(*std::min_element(tested.margins.begin(), tested.margins.end()), 0) << report;
}

} // namespace
