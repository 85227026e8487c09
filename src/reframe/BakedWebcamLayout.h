#pragma once

#include "core/SubjectBox.h"
#include "reframe/SmartPanel.h"
#include "reframe/SmartSceneProposal.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane {

struct BakedWebcamObservation;
struct BakedWebcamRun;

// Where a camera picture drawn into a screen recording lies, and the content beside it: a
// window holding a face over a plain background. Pure functions on normalised boxes.
struct BakedWebcamLayout {
    static constexpr int workingSide = 480;
    static constexpr int borderSteps = 64;
    static constexpr int backgroundTolerance = 14;
    static constexpr double plainBorderShare = 0.85;
    static constexpr int foregroundThreshold = 18;
    static constexpr double minimumBlobShare = 0.008;
    static constexpr double minimumBlobFill = 0.35;
    static constexpr double cameraSteadiness = 0.015;
    static constexpr double contentSteadiness = 0.04;
    static constexpr double endSnap = 0.02;
    static constexpr double continuation = 0.000001;
    static constexpr double cameraBand = 0.35;

    SubjectBox camera;
    // The union of the content pieces beside the camera.
    SubjectBox content;

    bool operator==(const BakedWebcamLayout&) const = default;

    // The camera window on one frame: the picture's plain border is the background, the blobs
    // standing out from it are the window candidates. None without faces or on a busy frame.
    static std::optional<BakedWebcamLayout> detect(const QImage& image,
                                                   const std::vector<SubjectBox>& faces,
                                                   const std::vector<SubjectBox>& rectangles);
    // The window candidates of a frame: the blobs standing out from its plain border, in the
    // order their seeds are met row by row; none on a busy frame.
    static std::vector<SubjectBox> windows(const QImage& image);
    // Whether a window is sized and placed as a camera can be (0.02…0.35 of the frame, an
    // aspect of 0.3…2, clear of the frame's edges), whatever it shows.
    static bool mayBeCamera(const SubjectBox& window, std::int64_t sourceWidth,
                            std::int64_t sourceHeight);
    // Whether a face is a camera window's: 0.001…0.18 of the frame and 0.08…0.85 of the
    // window, at least 0.9 of it inside.
    static bool holdsFace(const SubjectBox& window, const SubjectBox& face);
    // The one candidate window that is a camera (sized, inside the frame, holding a face), with
    // the union of the other pieces that do not overlap it as the content.
    static std::optional<BakedWebcamLayout> select(const std::vector<SubjectBox>& faces,
                                                   const std::vector<SubjectBox>& panels,
                                                   const std::vector<SubjectBox>& contentRectangles,
                                                   std::int64_t sourceWidth,
                                                   std::int64_t sourceHeight);
    // The camera `camera` with the union of the pieces that do not overlap it as the content;
    // none when the content is too small or overlaps the camera.
    static std::optional<BakedWebcamLayout>
    around(const SubjectBox& camera, const std::vector<SubjectBox>& panels,
           const std::vector<SubjectBox>& contentRectangles);
    // The layouts that each candidate window placed as a camera can be gives, faces left aside.
    static std::vector<BakedWebcamLayout> faceless(const std::vector<SubjectBox>& panels,
                                                   const std::vector<SubjectBox>& contentRectangles,
                                                   std::int64_t sourceWidth,
                                                   std::int64_t sourceHeight);
    // Stretches of [start, end] where neighbouring observations agree on the layout. An
    // observation without a layout first takes one of its faceless layouts where that stands
    // steady with a neighbour's layout (going out from the observations that have one), so that
    // a camera window whose speaker looks away goes on. The run that ends with the last
    // observation reaches `end` when that observation lies at most `snap` (at least `endSnap`)
    // before it: the last frame of a video begins a frame's length before its end.
    static std::vector<BakedWebcamRun>
    supportedRuns(const std::vector<BakedWebcamObservation>& observations, double start, double end,
                  double snap = endSnap);
    // The camera on top, the content below.
    SmartSceneProposal proposal(const std::vector<SmartPanel>& initial) const;
    // Whether the panels are still the untouched whole-frame panel of a new layout.
    static bool canReplaceInitial(const std::vector<SmartPanel>& panels);
};

} // namespace morvane
