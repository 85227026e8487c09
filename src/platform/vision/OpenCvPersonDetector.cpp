#include "platform/vision/OpenCvPersonDetector.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <QDir>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <tuple>

namespace morvane::vision {
namespace {

// Logistic mapping of a detector weight: `middle` maps to 0.5, `spread` sets the slope.
double logistic(double weight, double middle, double spread) {
    if (!std::isfinite(weight))
        return 0;
    return 1.0 / (1.0 + std::exp(-(weight - middle) / spread));
}

cv::Mat grayOf(const QImage& picture) {
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    cv::Mat view(gray.height(), gray.width(), CV_8UC1, const_cast<uchar*>(gray.constBits()),
                 static_cast<std::size_t>(gray.bytesPerLine()));
    cv::Mat owned;
    cv::equalizeHist(view, owned);
    return owned;
}

QRectF normalised(const cv::Rect& rect, const cv::Size& size, double scale) {
    const QRectF box(rect.x / scale / size.width, rect.y / scale / size.height,
                     rect.width / scale / size.width, rect.height / scale / size.height);
    return box.intersected(QRectF(0, 0, 1, 1));
}

// The scale that brings the picture's longer side to `side`.
double seenScale(const cv::Size& size, int side) {
    return double(side) / double(std::max(size.width, size.height));
}

cv::Mat resized(const cv::Mat& gray, double scale) {
    if (std::abs(scale - 1.0) < 0.001)
        return gray;
    cv::Mat result;
    cv::resize(gray, result, cv::Size(), scale, scale,
               scale < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
    return result;
}

// Most of `a` lies inside `b`.
bool inside(const QRectF& a, const QRectF& b) {
    const QRectF common = a.intersected(b);
    return common.width() * common.height() > 0.7 * a.width() * a.height();
}

double overlap(const QRectF& a, const QRectF& b) {
    const QRectF common = a.intersected(b);
    const double shared = common.width() * common.height();
    const double all = a.width() * a.height() + b.width() * b.height() - shared;
    return all > 0 ? shared / all : 0;
}

// The boxes without those that repeat a more confident one.
std::vector<PersonDetector::Box> distinct(std::vector<PersonDetector::Box> boxes) {
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](const auto& a, const auto& b) { return a.confidence > b.confidence; });
    std::vector<PersonDetector::Box> kept;
    for (const auto& box : boxes)
        if (std::none_of(kept.begin(), kept.end(),
                         [&](const auto& other) { return overlap(box.rect, other.rect) > 0.4; }))
            kept.push_back(box);
    return kept;
}

// One window of the people detector: its place on the picture searched and its SVM weight.
struct Window {
    cv::Rect rect;
    double weight = 0;
};

// The people detector's windows at `level` (the picture searched, reduced `scale` times) with a
// weight above `least`. With `around`, only where a window's top left lies within two strides
// (16 of the level's pixels) of one of those places; otherwise everywhere, as OpenCV's own search
// does: windows every 8 pixels, reaching 16 pixels past the picture's edge.
std::vector<Window> levelWindows(const cv::HOGDescriptor& hog, const cv::Mat& level, double scale,
                                 double least, const std::vector<cv::Point>* around) {
    constexpr int stride = 8;
    constexpr int pad = 16;
    const cv::Size window = hog.winSize;
    const auto scaled = [&](const cv::Point& place, double weight) {
        return Window{cv::Rect(cvRound(place.x * scale), cvRound(place.y * scale),
                               cvRound(window.width * scale), cvRound(window.height * scale)),
                      weight};
    };
    std::vector<Window> result;
    if (!around) {
        std::vector<cv::Point> places;
        std::vector<double> weights;
        hog.detect(level, places, weights, least, cv::Size(stride, stride), cv::Size(pad, pad));
        for (std::size_t i = 0; i < places.size(); ++i)
            result.push_back(scaled(places[i], weights[i]));
        return result;
    }
    // The windows' top left corners on the level's grid, from -pad to the last that fits with
    // the padding, gathered into rectangles of corners around the given places.
    const cv::Rect corners(-pad, -pad, (level.cols + 2 * pad - window.width) / stride * stride + 1,
                           (level.rows + 2 * pad - window.height) / stride * stride + 1);
    std::vector<cv::Rect> areas;
    for (const cv::Point& place : *around) {
        const auto snapped = [&](int value, int from) {
            return from + (value - from) / stride * stride;
        };
        const int reach = 2 * stride;
        const cv::Point first(snapped(std::max(place.x - reach, corners.x), corners.x),
                              snapped(std::max(place.y - reach, corners.y), corners.y));
        const cv::Point last(std::min(place.x + reach, corners.br().x - 1),
                             std::min(place.y + reach, corners.br().y - 1));
        if (last.x >= first.x && last.y >= first.y)
            areas.emplace_back(first, cv::Point(last.x + 1, last.y + 1));
    }
    // Overlapping or touching areas become one, so that no window is searched twice and each
    // area shares its blocks between its windows.
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < areas.size() && !merged; ++i)
            for (std::size_t j = i + 1; j < areas.size() && !merged; ++j) {
                const cv::Rect grown(areas[i].x - stride, areas[i].y - stride,
                                     areas[i].width + 2 * stride, areas[i].height + 2 * stride);
                if ((grown & areas[j]).area() > 0) {
                    areas[i] |= areas[j];
                    areas.erase(areas.begin() + std::ptrdiff_t(j));
                    merged = true;
                }
            }
    }
    if (areas.empty())
        return result;
    // Each area is searched on a piece of the level padded as the whole search pads it, with one
    // more cell around, so that the gradients at the pieces' edges are those of the whole.
    const int border = pad + stride;
    cv::Mat padded;
    cv::copyMakeBorder(level, padded, border, border, border, border, cv::BORDER_REFLECT_101);
    std::vector<std::vector<Window>> found(areas.size());
    cv::parallel_for_(cv::Range(0, int(areas.size())), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            const cv::Rect& area = areas[std::size_t(i)];
            const cv::Point origin(area.x - stride, area.y - stride);
            const cv::Rect piece(origin.x + border, origin.y + border,
                                 (area.width - 1) / stride * stride + window.width + 2 * stride,
                                 (area.height - 1) / stride * stride + window.height + 2 * stride);
            std::vector<cv::Point> places;
            std::vector<double> weights;
            hog.detect(padded(piece & cv::Rect(0, 0, padded.cols, padded.rows)), places, weights,
                       least, cv::Size(stride, stride), cv::Size());
            for (std::size_t j = 0; j < places.size(); ++j) {
                const cv::Point place = places[j] + origin;
                if (area.contains(place))
                    found[std::size_t(i)].push_back(scaled(place, weights[j]));
            }
        }
    });
    for (const auto& list : found)
        result.insert(result.end(), list.begin(), list.end());
    return result;
}

// The people detector's windows over a pyramid of `picture` in scale steps of `step`, grouped as
// OpenCV's own multi-scale search groups them. The largest levels, which cost the most, are
// searched only around the windows of the next smaller level that weigh above the level's seed
// weight (`seedWeights`, from the largest level on): a person shows there too, weaker, since the
// level is only one step smaller.
std::vector<Window> bodyWindows(const cv::HOGDescriptor& hog, const cv::Mat& picture, double step,
                                const std::vector<double>& seedWeights) {
    std::vector<double> scales;
    for (double scale = 1; cvRound(picture.cols / scale) >= hog.winSize.width &&
                           cvRound(picture.rows / scale) >= hog.winSize.height;
         scale *= step)
        scales.push_back(scale);
    if (scales.empty())
        return {};
    const auto levelOf = [&](std::size_t i) {
        const cv::Size size(cvRound(picture.cols / scales[i]), cvRound(picture.rows / scales[i]));
        if (size == picture.size())
            return picture;
        cv::Mat level;
        cv::resize(picture, level, size, 0, 0, cv::INTER_LINEAR_EXACT);
        return level;
    };
    const std::size_t seeded = std::min(scales.size() - 1, seedWeights.size());
    const double least =
        seedWeights.empty() ? 0 : *std::min_element(seedWeights.begin(), seedWeights.end());
    std::vector<std::vector<Window>> levels(scales.size());
    cv::parallel_for_(cv::Range(int(seeded), int(scales.size())), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i)
            levels[std::size_t(i)] =
                levelWindows(hog, levelOf(std::size_t(i)), scales[std::size_t(i)], least, nullptr);
    });
    for (std::size_t i = seeded; i-- > 0;) {
        // The top left corners where the next level's windows would lie on this level.
        std::vector<cv::Point> places;
        for (const Window& window : levels[i + 1])
            if (window.weight > seedWeights[i]) {
                const cv::Rect& rect = window.rect;
                places.emplace_back(
                    cvRound((rect.x + rect.width / 2.0) / scales[i] - hog.winSize.width / 2.0),
                    cvRound((rect.y + rect.height / 2.0) / scales[i] - hog.winSize.height / 2.0));
            }
        levels[i] = levelWindows(hog, levelOf(i), scales[i], least, &places);
    }
    std::vector<cv::Rect> rects;
    std::vector<double> weights;
    for (const auto& level : levels)
        for (const Window& window : level)
            if (window.weight >= 0) {
                rects.push_back(window.rect);
                weights.push_back(window.weight);
            }
    hog.groupRectangles(rects, weights, 2, 0.2);
    std::vector<Window> result;
    for (std::size_t i = 0; i < rects.size(); ++i)
        result.push_back({rects[i], weights[i]});
    return result;
}

} // namespace

struct OpenCvPersonDetector::Models {
    cv::HOGDescriptor bodies;
    cv::CascadeClassifier upperBodies;
    cv::CascadeClassifier faces;
};

QString OpenCvPersonDetector::defaultCascadeFolder() {
    return QStringLiteral("/usr/share/opencv4/haarcascades");
}

QString OpenCvPersonDetector::faceCascadeFile(const QString& cascadeFolder) {
    return QDir(cascadeFolder).filePath(QStringLiteral("haarcascade_frontalface_default.xml"));
}

OpenCvPersonDetector::OpenCvPersonDetector(const QString& cascadeFolder, int bodySide)
    : models(std::make_unique<Models>()), bodySide(bodySide) {
    models->bodies.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
    const QDir folder(cascadeFolder);
    if (!models->upperBodies.load(
            folder.filePath(QStringLiteral("haarcascade_upperbody.xml")).toStdString()) ||
        !models->faces.load(faceCascadeFile(cascadeFolder).toStdString()))
        throw std::runtime_error("The Haar cascades of OpenCV cannot be read from " +
                                 cascadeFolder.toStdString());
}

OpenCvPersonDetector::~OpenCvPersonDetector() = default;

double OpenCvPersonDetector::smallestFace(const cv::Size& size) {
    return 24.0 / seenScale(size, faceFloorSide);
}

OpenCvPersonDetector::Around OpenCvPersonDetector::lookAround(const cv::Mat& gray,
                                                              const QRectF& person,
                                                              bool upperBodies,
                                                              double smallestFace) const {
    Around result;
    const cv::Size size = gray.size();
    const double width = person.width() * size.width;
    const double height = person.height() * size.height;
    if (!(width >= 1 && height >= 1))
        return result;
    // The head and shoulders: the top of the person and a margin around it.
    const cv::Rect area = cv::Rect(int(std::floor(person.x() * size.width - width * 0.25)),
                                   int(std::floor(person.y() * size.height - height * 0.2)),
                                   int(std::ceil(width * 1.5)), int(std::ceil(height * 0.8))) &
                          cv::Rect(0, 0, size.width, size.height);
    if (area.width < 2 || area.height < 2)
        return result;
    const double scale = aroundPersonHeight / height;
    const cv::Mat picture = resized(gray(area), scale);
    const auto look = [&](cv::CascadeClassifier& cascade, cv::Size smallest, cv::Size largest,
                          std::vector<Box>& list) {
        std::vector<cv::Rect> rects;
        std::vector<int> levels;
        std::vector<double> levelWeights;
        cascade.detectMultiScale(picture, rects, levels, levelWeights, aroundScaleStep,
                                 aroundNeighbours, 0, smallest, largest, true);
        for (std::size_t i = 0; i < rects.size(); ++i) {
            const cv::Rect& r = rects[i];
            const QRectF box((area.x + r.x / scale) / size.width,
                             (area.y + r.y / scale) / size.height, r.width / scale / size.width,
                             r.height / scale / size.height);
            list.push_back({box.intersected(QRectF(0, 0, 1, 1)),
                            cascadeConfidence(i < levelWeights.size() ? levelWeights[i] : 0)});
        }
    };
    // The shoulders are about as wide as the person's box (the cascade's window is 22 × 18);
    // the face is about an eighth of the person's height.
    if (upperBodies) {
        const double shoulders = width * scale;
        look(models->upperBodies, cv::Size(int(shoulders * 0.6), int(shoulders * 0.6 * 18 / 22)),
             cv::Size(int(shoulders * 1.6), int(shoulders * 1.6 * 18 / 22)), result.upperBodies);
    }
    if (smallestFace > 0) {
        const double face = aroundPersonHeight / 8;
        const int least = int(std::max(24.0, std::max(face * 0.6, smallestFace * scale)));
        const int most = int(face * 2);
        if (most > least)
            look(models->faces, cv::Size(least, least), cv::Size(most, most), result.faces);
    }
    return result;
}

std::vector<PersonDetector::Box> OpenCvPersonDetector::wholePicture(cv::CascadeClassifier& cascade,
                                                                    const cv::Mat& gray,
                                                                    double step, int side) const {
    const double cascadeScale = seenScale(gray.size(), side);
    const cv::Mat cascadePicture = resized(gray, cascadeScale);
    std::vector<int> levels;
    std::vector<double> levelWeights;
    std::vector<cv::Rect> rects;
    cascade.detectMultiScale(cascadePicture, rects, levels, levelWeights, step, 3, 0,
                             cv::Size(24, 24), cv::Size(), true);
    std::vector<Box> found;
    for (std::size_t i = 0; i < rects.size(); ++i)
        found.push_back({normalised(rects[i], gray.size(), cascadeScale),
                         cascadeConfidence(i < levelWeights.size() ? levelWeights[i] : 0)});
    return found;
}

std::vector<PersonDetector::Box> OpenCvPersonDetector::faces(const QImage& picture,
                                                             const CancellationTokenPtr& token) {
    if (picture.isNull())
        return {};
    checkCancellation(token);
    return distinct(wholePicture(models->faces, grayOf(picture), faceScaleStep, facePictureSide));
}

double OpenCvPersonDetector::bodyConfidence(double svmWeight) {
    return logistic(svmWeight, bodyMiddle, bodySpread);
}

double OpenCvPersonDetector::cascadeConfidence(double levelWeight) {
    return logistic(levelWeight, cascadeMiddle, cascadeSpread);
}

PersonDetector::Detections OpenCvPersonDetector::detect(const QImage& picture,
                                                        const CancellationTokenPtr& token) {
    Detections found;
    if (picture.isNull())
        return found;
    checkCancellation(token);
    const cv::Mat gray = grayOf(picture);
    const cv::Size size = gray.size();

    // Bodies are looked for on the picture at `bodySide` pixels long: the people detector's
    // window is 64 × 128, so at 1280 people down to about a tenth of a 4:3 picture's height
    // are found, at the same cost for any picture size.
    const double scale = seenScale(size, bodySide);
    const cv::Mat bodyPicture = resized(gray, scale);
    const std::vector<Window> windows =
        bodyWindows(models->bodies, bodyPicture, bodyScaleStep,
                    std::vector<double>(seedBodyWeights.begin(), seedBodyWeights.end()));
    std::vector<Box> upperBodies;
    for (const Window& body : windows) {
        checkCancellation(token);
        // The person stands inside the detection window with a margin around them.
        const cv::Rect& window = body.rect;
        const cv::Rect person(window.x + window.width / 10, window.y + window.height * 7 / 100,
                              window.width * 8 / 10, window.height * 8 / 10);
        const QRectF box = normalised(person, size, scale);
        double confidence = bodyConfidence(body.weight);
        // Where the window leaves doubt, an upper body around its top at the scale the window
        // gives confirms the person; a face there is looked for when it is large enough to
        // be found at all.
        const bool doubtful = confidence >= doubtfulBodyConfidence && confidence < personConfidence;
        const bool facesSeen = box.height() * size.height / 8 >= smallestFace(size);
        if (doubtful || facesSeen) {
            const Around around =
                lookAround(gray, box, doubtful, facesSeen ? smallestFace(size) : 0);
            for (const Box& upper : around.upperBodies)
                confidence = std::max(confidence, upper.confidence);
            found.faces.insert(found.faces.end(), around.faces.begin(), around.faces.end());
        }
        found.bodies.push_back({box, confidence});
    }

    // Upper bodies and faces of people close to the camera, whose whole body does not fit the
    // picture, on the whole picture at a low resolution.
    checkCancellation(token);
    const std::vector<Box> closeBodies =
        wholePicture(models->upperBodies, gray, upperBodyScaleStep, upperBodyPictureSide);
    upperBodies.insert(upperBodies.end(), closeBodies.begin(), closeBodies.end());
    checkCancellation(token);
    const std::vector<Box> closeFaces =
        wholePicture(models->faces, gray, faceScaleStep, facePictureSide);
    found.faces.insert(found.faces.end(), closeFaces.begin(), closeFaces.end());
    // An upper body that lies in a body taken for a person is that person.
    for (const Box& upper : upperBodies)
        if (std::none_of(found.bodies.begin(), found.bodies.end(), [&](const Box& body) {
                return body.confidence > personConfidence && inside(upper.rect, body.rect);
            }))
            found.upperBodies.push_back(upper);
    found.faces = distinct(found.faces);
    checkCancellation(token);
    return found;
}

} // namespace morvane::vision
