#pragma once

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

// A webcam-like head on a plain wall: the close-up face marked on Megamind.avi cut out along its
// outline, shrunk to 0.6, swaying left and right and a little up and down over a plain warm wall
// with the grain of a camera that changes every frame; 640 × 480, 25 frames a second, 6 s,
// H.264. The truth of every frame is a mask drawn by the same overlay.
struct HeadOnWall {
    QString video;
    // Frame n of the truth is truthFrames + "/" + n (from 1, zero-padded to 3) + ".png".
    QString truthFolder;
    QSize size;
    double rate = 25;
    int frames = 150;

    // Grayscale8, 255 inside the head.
    QImage truth(int frame) const;
    // The frame shown at a time.
    int frameAt(double time) const;
};
HeadOnWall headOnWall(const QString& folder);

// The hand-marked outline drawn as a mask of `size`: Grayscale8, 255 inside.
QImage outlineMask(const QPolygonF& outline, QSize size);
// The bounding box of a mask's pixels ≥ 128.
QRect maskBounds(const QImage& mask);
// Intersection over union of two masks (each set where ≥ 128).
double iou(const QImage& a, const QImage& b);
// How much the soft edge of a subject's mask changes between two neighbouring frames: the mean
// absolute difference (0…1) of the two masks over the pixels within 3 pixels of either mask's
// outline (its 128 level), `b` moved back by `motion` (the subject's own move between them)
// first. 0 for masks without an outline.
double edgeFlicker(const QImage& a, const QImage& b, QPoint motion = {});

} // namespace morvane::evaluation
