#pragma once

#include "tracking/render/VideoBlurMaskAnalysisService.h"

#include <QByteArray>
#include <QImage>
#include <QPolygonF>
#include <QRect>
#include <QRectF>
#include <QString>

#include <vector>

namespace morvane::evaluation {

// The masks' evaluation set, shared by the tests and the accuracy benchmark: footage made with
// ffmpeg and ImageMagick into a folder the caller names (made once, kept there), the faces marked
// by hand in tests/data/masks/, and the measures. Making a file that fails throws
// std::runtime_error with the program's message.

// A mask PNG placed over a frame of `frame` pixels as the preview and the export place it
// (scaled bilinearly into `box`): Grayscale8, 0 outside the box.
QImage placedMask(const QByteArray& png, const QRectF& box, QSize frame);

// A screen recording of a login form (Cyrillic and Latin text in DejaVu Sans, input boxes, a
// check box and two buttons on a plain desktop) with a mouse pointer sweeping over all of it:
// 1280 × 720, 10 frames a second, 6 s, H.264. From 3 s on the password box shows a typed
// password instead of its grey placeholder, and the hint under the greeting is gone.
struct Screencast {
    // One of the two pictures the recording shows.
    struct Screen {
        // Grayscale8: how much of each pixel is ink of a glyph, 0…255.
        QImage glyphs;
        // The tight box of each word's ink, frame pixels.
        std::vector<QRect> words;
    };
    QString video;
    QSize size;
    double rate = 10;
    double duration = 6;
    // The first screen until `changeTime`, then the second.
    Screen before;
    Screen after;
    double changeTime = 3;
    // The form's window: where a user puts the text region.
    QRect form;

    const Screen& screenAt(double time) const { return time < changeTime ? before : after; }
};
Screencast loginScreencast(const QString& folder);

// The mask analysis's request for a text region over the form's window, the whole recording.
VideoBlurMaskAnalysisService::Request formRequest(const Screencast& cast);

// How a placed text mask (masked where ≥ 128) covers a screen within `box`: the share of glyph
// pixels (ink ≥ 128) masked, and the share of masked pixels outside every word box.
struct TextMaskScore {
    double glyphCoverage = 0;
    double outsideWords = 0;
};
TextMaskScore textScore(const QImage& placed, const Screencast::Screen& screen, const QRect& box);

// A face marked by hand on one frame of a recording: its outline as a polygon, frame pixels.
struct MarkedFace {
    QString name;
    QString file;
    QSize size;
    int frame = 0;
    QPolygonF outline;
};
// The three faces of tests/data/masks/megamind-faces.json.
std::vector<MarkedFace> megamindFaces();

// A webcam-like head on a plain wall: the head and shoulders of a man in Megamind.avi, cut out
// along the outline marked in tests/data/masks/head-on-wall.json, brightened and shrunk to 0.8,
// swaying left and right and a little up and down over a plain warm wall, the shoulders leaving
// the picture at its bottom, with the grain of a camera that changes every frame; 640 × 480,
// 25 frames a second, 6 s, H.264. The truth of every frame is the outline placed by the same
// overlay.
struct HeadOnWall {
    QString video;
    // Frame n of the truth is <truthFolder>/<n + 1, three digits>.png.
    QString truthFolder;
    QSize size;
    double rate = 25;
    int frames = 150;
    // The head, hair to chin, on the first frame: what a user draws a box around.
    QRect head;

    // Grayscale8, 255 inside the figure (head and shoulders).
    QImage truth(int frame) const;
    // The frame shown at a time.
    int frameAt(double time) const;
};
HeadOnWall headOnWall(const QString& folder);

// The box a user draws around a subject: its bounds grown by a sixth of their size on each side,
// within the picture of `frame` pixels.
QRectF drawnAround(const QRect& bounds, QSize frame);

// The mask analysis's request for an object region over the head's whole video whose box is the
// one a user draws around `part` (pixels of the first frame) and follows the figure's sway: the
// track a tracker would give it.
VideoBlurMaskAnalysisService::Request headRequest(const HeadOnWall& head, const QRect& part);

// How the masks of a subject match its truth: the least and the mean intersection over union
// (of the masks placed over the frame), and the mean edge flicker between neighbouring masks as
// they are stored, over their box.
struct ObjectMaskScore {
    double leastIou = 1;
    double meanIou = 0;
    double edgeFlicker = 0;
};
// The masks of an analysed head region at each reference time against the figure inside `part`
// (pixels of the first frame, moving with the figure). The region's box follows the figure, so
// that its stored masks show the figure in one place.
ObjectMaskScore headScore(const HeadOnWall& head, const VideoBlurRegion& analysed,
                          const QRect& part);
// The masks of a marked face by the mask analysis with the real finders, in the box a user
// draws around its outline, over 0.3 s before its frame and after it: the mask on its frame
// against the outline, and the flicker between the masks (the face moving in the box as it
// moves on the film).
ObjectMaskScore faceScore(const MarkedFace& face);

// The hand-marked outline drawn as a mask of `size`: Grayscale8, 255 inside.
QImage outlineMask(const QPolygonF& outline, QSize size);
// The bounding box of a mask's pixels ≥ 128.
QRect maskBounds(const QImage& mask);
// Intersection over union of two masks (each set where ≥ 128).
double iou(const QImage& a, const QImage& b);
// How much the soft edge of a subject's mask changes between two neighbouring frames: the mean
// absolute difference (0…1) of two masks of one size over the cells within 3 of either mask's
// outline (its 128 level); 0 for masks without an outline.
double edgeFlicker(const QImage& a, const QImage& b);

} // namespace morvane::evaluation
