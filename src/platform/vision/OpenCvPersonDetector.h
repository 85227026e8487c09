#pragma once

#include "platform/vision/PersonDetector.h"

#include <QString>

#include <memory>

namespace morvane::vision {

// People found with OpenCV: bodies by the HOG people detector (its SVM score as the weight),
// upper bodies and faces by the Haar cascades of the system's OpenCV data (the weight of the
// last cascade stage). Each weight is mapped onto 0…1 by a logistic curve fitted so that the
// callers' thresholds (bodies above 0.35, faces above 0.5) keep real people and drop the rest.
class OpenCvPersonDetector : public PersonDetector {
public:
    // The folder of the Haar cascades (Debian's opencv-data).
    static QString defaultCascadeFolder();

    // The longer side of the picture bodies are looked for on: people down to a tenth of the
    // picture's height at 1280, a fifth at 640 (four times faster).
    static constexpr int bodyPictureSide = 1280;

    // Throws std::runtime_error when a cascade cannot be read.
    explicit OpenCvPersonDetector(const QString& cascadeFolder = defaultCascadeFolder(),
                                  int bodySide = bodyPictureSide);
    ~OpenCvPersonDetector() override;

    Detections detect(const QImage& picture, const CancellationTokenPtr& token) override;

    // The confidences of raw detector weights.
    static double bodyConfidence(double svmWeight);
    static double cascadeConfidence(double levelWeight);

private:
    // What each detector sees: bodies searched in scale steps of 10 %; upper bodies and faces
    // at 640 pixels long, upper bodies in steps of 20 %, faces of 25 %. Coarser steps cost less
    // but lose people: at 13 to 20 % the people detector keeps too few overlapping windows of
    // the smaller walkers of the pedestrian recording for its grouping (3 of its 7 hand-marked
    // walkers at 20 %), at 25 % the upper-body cascade loses most of the walkers it finds at
    // 20 %, and at 30 % the face cascade loses a face 39 pixels tall on a 640 × 480 picture.
    static constexpr double bodyScaleStep = 1.1;
    static constexpr int cascadePictureSide = 640;
    static constexpr double upperBodyScaleStep = 1.2;
    static constexpr double faceScaleStep = 1.25;

    // The logistic curves: the weight that maps to 0.5 and the slope's spread. Fitted on
    // pedestrians 55 to 105 pixels tall on a 768 × 576 picture and on pictures without people:
    // real walkers score an SVM weight of 1.26 or more, stray windows on buildings and vans 1.05
    // or less, so a weight of 1.15 maps to 0.35. Cascade weights of real upper bodies lie above
    // 0.6 and of faces above 1.5; 0.5 maps to 0.5 and 0.19 to 0.35.
    static constexpr double bodyMiddle = 1.46;
    static constexpr double bodySpread = 0.5;
    static constexpr double cascadeMiddle = 0.5;
    static constexpr double cascadeSpread = 0.5;

    struct Models;
    std::unique_ptr<Models> models;
    int bodySide;
};

} // namespace morvane::vision
