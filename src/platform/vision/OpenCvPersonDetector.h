#pragma once

#include "platform/vision/PersonDetector.h"

#include <QString>

#include <array>
#include <memory>

namespace cv {
class CascadeClassifier;
class Mat;
template <typename T> class Size_;
using Size = Size_<int>;
} // namespace cv

namespace morvane::vision {

// People found with OpenCV: bodies by the HOG people detector (its SVM score as the weight),
// upper bodies and faces by the Haar cascades of the system's OpenCV data (the weight of the
// last cascade stage). Each weight is mapped onto 0…1 by a logistic curve fitted so that the
// callers' thresholds (bodies above 0.35, faces above 0.5) keep real people and drop the rest.
// The cascades run where the bodies leave doubt, around each body at the scale its window gives:
// an upper body there confirms a body below the threshold (the body takes its confidence, and
// it is not listed as one more person), and faces are looked for on the bodies tall enough to
// show one. On the whole picture they run at a low resolution only, for people close to the
// camera whose whole body does not fit the picture; an upper body found there that lies in a
// body is that body's person and is left out.
class OpenCvPersonDetector : public PersonDetector {
public:
    // The folder of the Haar cascades (Debian's opencv-data).
    static QString defaultCascadeFolder();
    // The frontal faces' cascade in such a folder.
    static QString faceCascadeFile(const QString& cascadeFolder);

    // The longer side of the picture bodies are looked for on: people down to a tenth of the
    // picture's height at 1280, a fifth at 640 (four times faster).
    static constexpr int bodyPictureSide = 1280;

    // Throws std::runtime_error when a cascade cannot be read.
    explicit OpenCvPersonDetector(const QString& cascadeFolder = defaultCascadeFolder(),
                                  int bodySide = bodyPictureSide);
    ~OpenCvPersonDetector() override;

    Detections detect(const QImage& picture, const CancellationTokenPtr& token) override;
    // The face cascade's pass over the whole picture alone.
    std::vector<Box> faces(const QImage& picture, const CancellationTokenPtr& token) override;

    // The confidences of raw detector weights.
    static double bodyConfidence(double svmWeight);
    static double cascadeConfidence(double levelWeight);

private:
    // What each detector sees: bodies searched in scale steps of 10 %; on the whole picture,
    // upper bodies at 240 pixels long (from a tenth of the picture's longer side) in steps of
    // 20 %, faces at 320 (from a thirteenth) in steps of 25 %. Coarser steps cost less
    // but lose people: at 13 to 20 % the people detector keeps too few overlapping windows of
    // the smaller walkers of the pedestrian recording for its grouping (3 of its 7 hand-marked
    // walkers at 20 %), at 25 % the upper-body cascade loses most of the walkers it finds at
    // 20 %, and at 30 % the face cascade loses a face 39 pixels tall on a 640 × 480 picture.
    static constexpr double bodyScaleStep = 1.1;
    static constexpr int upperBodyPictureSide = 240;
    static constexpr int facePictureSide = 320;
    static constexpr double upperBodyScaleStep = 1.2;
    static constexpr double faceScaleStep = 1.25;
    // The largest levels of the bodies' pyramid hold most of its pixels: on a 768 × 576 picture
    // searched at 1280 its five largest are three fifths of the search. Each of them is searched
    // only where a window of the next smaller level weighing above its seed weight lies within
    // two strides (a person found at one level weighs that much one step smaller). That costs
    // under half of the whole search, with the same walkers of the pedestrian recording found;
    // with the fifth level seeded from -1, a sixth level seeded, or the four largest from -0.5,
    // walkers of 55 to 70 pixels are lost.
    static constexpr std::array<double, 5> seedBodyWeights = {-1, -1, -1, -1, -2};

    // The logistic curves: the weight that maps to 0.5 and the slope's spread. Fitted on
    // pedestrians 55 to 105 pixels tall on a 768 × 576 picture and on pictures without people:
    // real walkers score an SVM weight of 1.26 or more, stray windows on buildings and vans 1.05
    // or less, so a weight of 1.15 maps to 0.35. Cascade weights of real upper bodies lie above
    // 0.6 and of faces above 1.5; 0.5 maps to 0.5 and 0.19 to 0.35.
    static constexpr double bodyMiddle = 1.46;
    static constexpr double bodySpread = 0.5;
    static constexpr double cascadeMiddle = 0.5;
    static constexpr double cascadeSpread = 0.5;

    // What the cascades find around the top of one body: its upper body when `upperBodies`,
    // its face when `smallestFace` (in the picture's pixels) is above 0.
    struct Around {
        std::vector<Box> upperBodies;
        std::vector<Box> faces;
    };
    Around lookAround(const cv::Mat& gray, const QRectF& person, bool upperBodies,
                      double smallestFace) const;
    // A cascade over the whole picture brought to `side` pixels long, in scale steps of `step`.
    std::vector<Box> wholePicture(cv::CascadeClassifier& cascade, const cv::Mat& gray, double step,
                                  int side) const;
    // The smallest face looked for on a picture of `size`, in its pixels.
    static double smallestFace(const cv::Size& size);

    // Around a body the picture is scaled so that the person is 240 pixels tall: the
    // shoulders then fill the upper-body cascade's window several times over and the face is
    // about 30 pixels. Faces are looked for down to 24 pixels of the picture at 640 pixels long;
    // bodies from a confidence of 0.1 up to the callers' threshold are confirmed by an upper
    // body (below 0.1 the windows of the pedestrian recording lie on grass and walls).
    static constexpr double aroundPersonHeight = 240;
    static constexpr double aroundScaleStep = 1.1;
    static constexpr int aroundNeighbours = 2;
    static constexpr int faceFloorSide = 640;
    static constexpr double doubtfulBodyConfidence = 0.1;
    static constexpr double personConfidence = 0.35;

    struct Models;
    std::unique_ptr<Models> models;
    int bodySide;
};

} // namespace morvane::vision
