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

void checkCancellation(const CancellationTokenPtr& token) {
    if (token)
        token->checkCancellation();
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

OpenCvPersonDetector::OpenCvPersonDetector(const QString& cascadeFolder, int bodySide)
    : models(std::make_unique<Models>()), bodySide(bodySide) {
    models->bodies.setSVMDetector(cv::HOGDescriptor::getDefaultPeopleDetector());
    const QDir folder(cascadeFolder);
    if (!models->upperBodies.load(
            folder.filePath(QStringLiteral("haarcascade_upperbody.xml")).toStdString()) ||
        !models->faces.load(
            folder.filePath(QStringLiteral("haarcascade_frontalface_default.xml")).toStdString()))
        throw std::runtime_error("The Haar cascades of OpenCV cannot be read from " +
                                 cascadeFolder.toStdString());
}

OpenCvPersonDetector::~OpenCvPersonDetector() = default;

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
    std::vector<cv::Rect> rects;
    std::vector<double> weights;
    models->bodies.detectMultiScale(bodyPicture, rects, weights, 0, cv::Size(8, 8),
                                    cv::Size(16, 16), bodyScaleStep, 2);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        // The person stands inside the detection window with a margin around them.
        const cv::Rect& window = rects[i];
        const cv::Rect person(window.x + window.width / 10, window.y + window.height * 7 / 100,
                              window.width * 8 / 10, window.height * 8 / 10);
        found.bodies.push_back(
            {normalised(person, size, scale), bodyConfidence(i < weights.size() ? weights[i] : 0)});
    }

    // Upper bodies and faces: the cascades' smallest window of 24 pixels on the picture at 640
    // pixels long finds those from 1/27 of the picture's longer side up.
    const double cascadeScale = seenScale(size, cascadePictureSide);
    const cv::Mat cascadePicture = resized(gray, cascadeScale);
    for (auto [cascade, list, step] :
         {std::tuple{&models->upperBodies, &found.upperBodies, upperBodyScaleStep},
          std::tuple{&models->faces, &found.faces, faceScaleStep}}) {
        checkCancellation(token);
        std::vector<int> levels;
        std::vector<double> levelWeights;
        rects.clear();
        cascade->detectMultiScale(cascadePicture, rects, levels, levelWeights, step, 3, 0,
                                  cv::Size(24, 24), cv::Size(), true);
        for (std::size_t i = 0; i < rects.size(); ++i)
            list->push_back({normalised(rects[i], size, cascadeScale),
                             cascadeConfidence(i < levelWeights.size() ? levelWeights[i] : 0)});
    }
    checkCancellation(token);
    return found;
}

} // namespace morvane::vision
