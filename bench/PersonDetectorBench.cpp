// The people detector of person tracking and the smart scenes, per picture, against OpenCV's own
// people detector sample on the same pictures. Run it on two cores:
// `taskset -c 0,1 build/PersonDetectorBench` (both sides let OpenCV use the cores it may).
// ours = OpenCvPersonDetector::detect on the decoded picture: grey picture and histogram
//        equalisation, the HOG people detector at 1,280 pixels long, the upper-body and face
//        cascades around each body found and on the whole picture at a low resolution;
// OpenCV = the people detector sample's call, `HOGDescriptor::getDefaultPeopleDetector()` and
//        `detectMultiScale(picture, found, 0, Size(8, 8), Size(), 1.05, 2, false)` on the same
//        picture in BGR at its own size (768 × 576), as the sample reads it from the file.
// Decoding is outside both timings. Pictures: vtest.avi of Debian's opencv-doc, one every two
// seconds (40 pictures; the sides take turns on each picture, three passes over all of them, so
// that a loaded machine weighs on both alike). Figures: the mean per picture of the processor
// time of the process (all threads) and of the wall time. Target: ours ≤ 1.2 ×
// OpenCV's processor time per picture.
// What ours finds beside it: of the 87 walkers marked by hand on whole seconds of the recording
// (tests/platform/vision/vtest-walkers-a-second-later.json), those a body or an upper body above
// 0.35 covers (intersection over union ≥ 0.5); and on the two fully marked frames (20 s and
// 50 s) the boxes above 0.35 that cover no marked walker (≥ 0.3). Run it from the source folder.

#include "platform/Json.h"
#include "platform/JsonReader.h"
#include "platform/av/ImageGenerator.h"
#include "platform/vision/OpenCvPersonDetector.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

#include <sys/resource.h>

using namespace morvane;

namespace {

// The processor time of this process so far (all its threads, user and system).
double processorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Cost {
    double processor = 0;
    double wall = 0;
};

// The cost of one call.
Cost costOf(const std::function<void()>& call) {
    QElapsedTimer clock;
    clock.start();
    const double before = processorSeconds();
    call();
    return {processorSeconds() - before, double(clock.nsecsElapsed()) / 1e9};
}

Json fixture(const QString& name) {
    QFile file(QStringLiteral("tests/platform/vision/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parseJson(file.readAll().toStdString());
}

QRectF markedBox(const Json& box, const Json& frame) {
    const double width = frame.at("width").get<double>();
    const double height = frame.at("height").get<double>();
    return QRectF(box.at("x").get<double>() / width, box.at("y").get<double>() / height,
                  box.at("width").get<double>() / width, box.at("height").get<double>() / height);
}

double intersectionOverUnion(const QRectF& a, const QRectF& b) {
    const QRectF common = a.intersected(b);
    const double shared = common.width() * common.height();
    return shared / (a.width() * a.height() + b.width() * b.height() - shared);
}

// The people boxes the callers take: bodies and upper bodies above 0.35.
std::vector<QRectF> people(vision::PersonDetector& detector, const QImage& picture) {
    const auto found = detector.detect(picture, {});
    std::vector<QRectF> result;
    for (const auto* list : {&found.bodies, &found.upperBodies})
        for (const auto& box : *list)
            if (box.confidence > 0.35)
                result.push_back(box.rect);
    return result;
}

// Walkers found of those marked, and boxes that cover no marked walker on the fully marked frames.
void printFindings(vision::PersonDetector& detector, av::ImageGenerator& generator) {
    const Json walkers = fixture(QStringLiteral("vtest-walkers-a-second-later.json"));
    if (walkers.is_null()) {
        std::printf("walkers: run the bench from the source folder to count them\n");
        return;
    }
    std::map<int, std::vector<QRectF>> found;
    int seen = 0;
    for (const Json& walker : walkers.at("walkers")) {
        const int time = walker.at("time").get<int>();
        if (!found.count(time))
            found[time] = people(detector, generator.image(time).image);
        const QRectF marked = markedBox(walker.at("now"), walkers);
        seen += std::any_of(found[time].begin(), found[time].end(), [&](const QRectF& box) {
            return intersectionOverUnion(box, marked) >= 0.5;
        });
    }
    std::printf("walkers found: %d of %zu\n", seen, walkers.at("walkers").size());
    for (const char* name : {"vtest-walkers-20s.json", "vtest-walkers-50s.json"}) {
        const Json frame = fixture(QString::fromLatin1(name));
        std::vector<QRectF> marked;
        for (const Json& person : frame.at("people"))
            marked.push_back(markedBox(person, frame));
        const std::vector<QRectF> boxes =
            people(detector, generator.image(frame.at("time").get<double>()).image);
        const auto covers = [](const QRectF& box, double least) {
            return [box, least](const QRectF& person) {
                return intersectionOverUnion(box, person) >= least;
            };
        };
        int stray = 0;
        for (const QRectF& box : boxes)
            stray += std::none_of(marked.begin(), marked.end(), covers(box, 0.3));
        int walkersFound = 0;
        for (const QRectF& person : marked)
            walkersFound += std::any_of(boxes.begin(), boxes.end(), covers(person, 0.5));
        std::printf("%s: %d of %zu walkers found, %d boxes on none of them\n", name, walkersFound,
                    marked.size(), stray);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QString file = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/vtest.avi");
    if (!QFile::exists(file)) {
        std::fprintf(stderr, "opencv-doc is missing: scripts/setup installs it\n");
        return 1;
    }
    av::ImageGenerator generator(file);
    generator.setMaximumSize(QSize(1280, 1280));
    std::vector<QImage> pictures;
    std::vector<cv::Mat> bgr;
    for (int second = 0; second < 80; second += 2) {
        const QImage picture = generator.image(second).image.convertToFormat(QImage::Format_RGB888);
        pictures.push_back(picture);
        const cv::Mat rgb(picture.height(), picture.width(), CV_8UC3,
                          const_cast<uchar*>(picture.constBits()),
                          std::size_t(picture.bytesPerLine()));
        cv::Mat converted;
        cv::cvtColor(rgb, converted, cv::COLOR_RGB2BGR);
        bgr.push_back(converted);
    }
    const int count = int(pictures.size());

    // The two sides take turns picture by picture, three times over, so that both meet the
    // same load of the machine; the figures are the means per picture.
    vision::OpenCvPersonDetector detector;
    cv::HOGDescriptor hog;
    hog.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
    constexpr int passes = 3;
    Cost ours;
    Cost theirs;
    std::size_t bodies = 0;
    std::size_t theirBodies = 0;
    for (int pass = 0; pass < passes; ++pass)
        for (int i = 0; i < count; ++i) {
            const Cost our = costOf([&] {
                const auto found = detector.detect(pictures[std::size_t(i)], {});
                if (pass == 0)
                    bodies +=
                        std::count_if(found.bodies.begin(), found.bodies.end(),
                                      [](const auto& body) { return body.confidence > 0.35; });
            });
            const Cost their = costOf([&] {
                std::vector<cv::Rect> found;
                hog.detectMultiScale(bgr[std::size_t(i)], found, 0, cv::Size(8, 8), cv::Size(),
                                     1.05, 2, false);
                if (pass == 0)
                    theirBodies += found.size();
            });
            ours.processor += our.processor / (passes * count);
            ours.wall += our.wall / (passes * count);
            theirs.processor += their.processor / (passes * count);
            theirs.wall += their.wall / (passes * count);
        }

    std::printf("vtest.avi, %d pictures of 768 x 576, OpenCV on %d threads\n", count,
                cv::getNumThreads());
    std::printf("ours:   %.1f ms processor, %.1f ms wall per picture (%zu bodies above 0.35)\n",
                ours.processor * 1000, ours.wall * 1000, bodies);
    std::printf("OpenCV: %.1f ms processor, %.1f ms wall per picture (%zu bodies)\n",
                theirs.processor * 1000, theirs.wall * 1000, theirBodies);
    std::printf("ratio (processor): %.2f, target <= 1.2; ratio (wall): %.2f\n",
                ours.processor / theirs.processor, ours.wall / theirs.wall);
    generator.setTolerance(0, 0);
    printFindings(detector, generator);
    return 0;
}
