// The box follower's confidences on made and real frames (the tracking step's gates on them,
// BlurTrackingStepper::consideredConfidence and strongConfidence, are calibrated on the tests'
// evaluation set by TrackerAccuracyBench) and the face finder's confidences on an animated face
// (BlurTrackingFaceGuide::faceConfidence). Run it from the source folder:
// `build/TrackingGatesBench`. OpenCV runs on one thread.
// - square: 300 frames of 960 × 540 grey noise changing every frame with a 96-pixel textured
//   square moving on a curve (as TrackingStepBench makes them); the follower seeded on the
//   first frame, its answers on the others;
// - look-alike: 120 frames of the same noise with the square moving right, passing 60 pixels
//   above a mirrored copy of itself; the answers on the square, and how like the square a box on
//   the copy looks (the correlation of its 32 × 24 grey samples with the seed box's, clamped to
//   0…1);
// - walkers: the 87 walkers of vtest.avi (Debian's opencv-doc) marked a second apart
//   (tests/platform/vision/vtest-walkers-a-second-later.json), each followed over that second;
//   whether the box ends within half the walker's width of its marked place, and the answers;
// - faces: every frame of Megamind.avi (opencv-doc, one animated face, 720 × 528) through
//   OpenCvPersonDetector; boxes at least 0.18 of the width are the face, smaller ones mostly
//   strays; how many of each every gate keeps.

#include "platform/Json.h"
#include "platform/JsonReader.h"
#include "platform/av/VideoFrameReader.h"
#include "platform/vision/OpenCvBoxFollower.h"
#include "platform/vision/OpenCvPersonDetector.h"
#include "support/BenchFfmpeg.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace morvane;

namespace {

const QString data = QStringLiteral("/usr/share/doc/opencv-doc/examples/data/");
const QString square = QStringLiteral("color=c=gray:s=96x96:r=30:d=10,format=gray,"
                                      "geq=lum='128+60*sin(X/5+Y/11)+50*cos(X*Y/300)'");
const QString noise =
    QStringLiteral("color=c=gray:s=960x540:r=30:d=10,noise=alls=40:allf=t+u:all_seed=1");

std::vector<av::VideoFrame> framesOf(const QString& path, double from, double to) {
    std::vector<av::VideoFrame> frames;
    av::VideoFrameReader(path).readForward(from, to, [&](av::VideoFrame&& frame) {
        frames.push_back(std::move(frame));
        return true;
    });
    return frames;
}

bool makeClip(const QString& graph, int frames, const QString& output) {
    return bench::runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                             noise, QStringLiteral("-f"), QStringLiteral("lavfi"),
                             QStringLiteral("-i"), square, QStringLiteral("-filter_complex"), graph,
                             QStringLiteral("-frames:v"), QString::number(frames),
                             QStringLiteral("-c:v"), QStringLiteral("libx264"),
                             QStringLiteral("-crf"), QStringLiteral("12"), output});
}

void printSpread(const char* what, std::vector<double> values) {
    if (values.empty()) {
        std::printf("%s: none\n", what);
        return;
    }
    std::sort(values.begin(), values.end());
    const auto below = [&](double gate) {
        return std::count_if(values.begin(), values.end(), [&](double v) { return v < gate; });
    };
    std::printf("%s: %zu, from %.3f, median %.3f, to %.3f; below 0.15: %td, below 0.55: %td\n",
                what, values.size(), values.front(), values[values.size() / 2], values.back(),
                below(0.15), below(0.55));
}

double distance(const QRectF& a, const QRectF& b) {
    const QPointF step = a.center() - b.center();
    return std::hypot(step.x(), step.y());
}

// The grey samples of a box, 32 × 24 with their mean taken away.
constexpr int columns = 32;
constexpr int rows = 24;
cv::Mat samplesOf(const QImage& picture, const QRectF& box) {
    QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    const cv::Mat view(gray.height(), gray.width(), CV_8UC1, gray.bits(),
                       std::size_t(gray.bytesPerLine()));
    const double sx = box.width() * gray.width() / columns;
    const double sy = box.height() * gray.height() / rows;
    const cv::Matx23d map(sx, 0, box.x() * gray.width() + 0.5 * sx - 0.5, 0, sy,
                          box.y() * gray.height() + 0.5 * sy - 0.5);
    cv::Mat samples;
    cv::warpAffine(view, samples, map, cv::Size(columns, rows),
                   cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
    cv::Mat values;
    samples.convertTo(values, CV_64F);
    return values - cv::mean(values)[0];
}

double clampedCorrelation(const cv::Mat& a, const cv::Mat& b) {
    return std::clamp(a.dot(b) / std::sqrt(a.dot(a) * b.dot(b)), 0.0, 1.0);
}

QRectF pixelBox(double x, double y, double w, double h, double width, double height) {
    return {x / width, y / height, w / width, h / height};
}

void squareOverNoise(const QString& clip) {
    const auto frames = framesOf(clip, 0, 10);
    const auto truth = [](double t) {
        return pixelBox(int(200 + 60 * t) & ~1, int(150 + 90 * std::sin(2 * M_PI * t / 5)) & ~1, 96,
                        96, 960, 540);
    };
    vision::OpenCvBoxFollower follower;
    follower.seed(frames.front().image, truth(0));
    std::vector<double> confidences;
    double worst = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const auto answer = follower.update(frames[i].image);
        confidences.push_back(answer->confidence);
        worst = std::max(worst, distance(answer->box, truth(frames[i].time)) * 960);
    }
    printSpread("square over noise", confidences);
    std::printf("square over noise: the box centre at most %.1f pixels off\n", worst);
}

void passingALookAlike(const QString& clip) {
    const auto frames = framesOf(clip, 0, 4);
    const auto truth = [](double t) {
        return pixelBox(int(300 + 90 * t) & ~1, 200, 96, 96, 960, 540);
    };
    const QRectF copy = pixelBox(480, 260, 96, 96, 960, 540);
    vision::OpenCvBoxFollower follower;
    follower.seed(frames.front().image, truth(0));
    const cv::Mat seed = samplesOf(frames.front().image, truth(0));
    std::vector<double> onSquare;
    std::vector<double> elsewhere;
    std::vector<double> onCopy;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const auto answer = follower.update(frames[i].image);
        (distance(answer->box, truth(frames[i].time)) < 0.03 ? onSquare : elsewhere)
            .push_back(answer->confidence);
        onCopy.push_back(clampedCorrelation(seed, samplesOf(frames[i].image, copy)));
    }
    printSpread("passing a look-alike, answers on the square", onSquare);
    printSpread("passing a look-alike, answers elsewhere", elsewhere);
    printSpread("passing a look-alike, a box on the copy", onCopy);
}

void walkers() {
    QFile file(QStringLiteral("tests/platform/vision/vtest-walkers-a-second-later.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        std::printf("walkers: run the bench from the source folder\n");
        return;
    }
    const Json json = parseJson(file.readAll().toStdString());
    const auto box = [](const Json& b) {
        return pixelBox(b.at("x").get<double>(), b.at("y").get<double>(),
                        b.at("width").get<double>(), b.at("height").get<double>(), 768, 576);
    };
    std::vector<double> followed;
    std::vector<double> lost;
    int kept = 0;
    for (const Json& walker : json.at("walkers")) {
        const double time = walker.at("time").get<double>();
        const auto frames = framesOf(data + QStringLiteral("vtest.avi"), time, time + 1.05);
        vision::OpenCvBoxFollower follower;
        follower.seed(frames.front().image, box(walker.at("now")));
        std::vector<double> confidences;
        QRectF last;
        for (std::size_t i = 1; i < frames.size(); ++i) {
            const auto answer = follower.update(frames[i].image);
            confidences.push_back(answer->confidence);
            last = answer->box;
        }
        const QRectF later = box(walker.at("later"));
        const bool found = distance(last, later) < 0.5 * later.width();
        kept += found;
        (found ? followed : lost)
            .insert((found ? followed : lost).end(), confidences.begin(), confidences.end());
    }
    std::printf("walkers followed for a second: %d of %zu\n", kept, json.at("walkers").size());
    printSpread("walkers followed, answers", followed);
    printSpread("walkers lost, answers", lost);
}

void faces() {
    const auto frames = framesOf(data + QStringLiteral("Megamind.avi"), 0, 12);
    vision::OpenCvPersonDetector detector;
    std::vector<double> large;
    std::vector<double> small;
    for (const av::VideoFrame& frame : frames)
        for (const auto& face : detector.detect(frame.image, {}).faces)
            (face.rect.width() >= 0.18 ? large : small).push_back(face.confidence);
    std::printf("Megamind.avi: %zu frames, %zu faces, %zu smaller boxes\n", frames.size(),
                large.size(), small.size());
    for (const double gate : {0.3, 0.4, 0.5, 0.6, 0.7}) {
        const auto kept = [&](const std::vector<double>& values) {
            return std::count_if(values.begin(), values.end(), [&](double v) { return v >= gate; });
        };
        std::printf("gate %.1f keeps %td faces and %td smaller boxes\n", gate, kept(large),
                    kept(small));
    }
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    cv::setNumThreads(1);
    QTemporaryDir folder;
    const QString drifting = folder.filePath(QStringLiteral("square.mp4"));
    const QString passing = folder.filePath(QStringLiteral("look-alike.mp4"));
    if (!folder.isValid() ||
        !makeClip(QStringLiteral("[0][1]overlay=x='200+60*t':y='150+90*sin(2*PI*t/5)',"
                                 "format=yuv420p"),
                  300, drifting) ||
        !makeClip(QStringLiteral("[1]split[square][copy];[copy]hflip[mirrored];"
                                 "[0][mirrored]overlay=x=480:y=260[under];"
                                 "[under][square]overlay=x='300+90*t':y=200,format=yuv420p"),
                  120, passing)) {
        std::fprintf(stderr, "the clips could not be made\n");
        return 1;
    }
    if (!QFile::exists(data + QStringLiteral("vtest.avi"))) {
        std::fprintf(stderr, "opencv-doc is missing: scripts/setup installs it\n");
        return 1;
    }
    squareOverNoise(drifting);
    passingALookAlike(passing);
    walkers();
    faces();
    return 0;
}
