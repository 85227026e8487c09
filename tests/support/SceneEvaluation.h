#pragma once

#include "reframe/SmartSceneAnalyzer.h"

#include <QRect>
#include <QSize>
#include <QString>

#include <vector>

namespace morvane::evaluation {

// The smart scene analysis's evaluation set, shared by the tests and the accuracy benchmark:
// footage made with ffmpeg from the recordings of opencv-doc as tests/data/scenes/ describes it,
// into a folder the caller names (made once, kept there), and the measure of found cuts. Making
// a file that fails throws std::runtime_error with ffmpeg's message.

// The smart scene analysis of the editor (observers on OpenCV, `threads` wide) with subjects
// "tracked" by a scripted tracker that keeps them still and returns at once: the analysis alone,
// since tracking has measures of its own.
SmartSceneAnalyzer stillSubjectsAnalyzer(int threads);

// Stretches of one recording joined with hard cuts, as they are (size, rate, picture): the cuts
// are where the stretches meet.
struct JoinedStretches {
    QString video;
    QSize size;
    double rate = 0;
    double duration = 0;
    std::vector<double> cuts;
};
// Three stretches of the pedestrian recording (one fixed camera: only the walkers change at a
// cut), tests/data/scenes/joined-street.json.
JoinedStretches joinedStreet(const QString& folder);

// A screen recording with a small camera window: a plain desktop, a document window with lines
// of text, and in the bottom right corner a framed camera picture of a face (a stretch of
// Megamind.avi cropped to the face, played forward and back), tests/data/scenes/screen-webcam.json.
struct WebcamRecording {
    QString video;
    QSize size;
    double duration = 0;
    // The camera window with its frame, pixels.
    QRect camera;
};
WebcamRecording screenWithWebcam(const QString& folder);

// A recording of opencv-doc as it is, with the first frame of each of its shots after the first
// marked by hand (none for continuous footage), tests/data/scenes/marked-cuts.json.
struct MarkedCuts {
    QString name;
    QString file;
    std::vector<std::size_t> firstFramesOfShots;
};
std::vector<MarkedCuts> markedCuts();

// Found cuts against true ones: each true cut takes the nearest found cut within half a second
// that no other took; its offset is in frames at `rate` (found − true). The found cuts left are
// invented, the true ones left missed.
struct CutScore {
    int found = 0;
    int invented = 0;
    int missed = 0;
    std::vector<double> offsets;
};
CutScore scoreCuts(const std::vector<double>& found, const std::vector<double>& truth, double rate);

} // namespace morvane::evaluation
