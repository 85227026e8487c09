#pragma once

#include "core/SubjectBox.h"
#include "reframe/BakedWebcamLayout.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane {

// How much the picture jumped into one frame from the frame before it (FrameJump::between).
struct FrameStep {
    // The later frame's time.
    double time = 0;
    double jump = 0;
    bool operator==(const FrameStep&) const = default;
};

// One person found on an analysed frame.
struct ScenePerson {
    SubjectBox box;
    bool operator==(const ScenePerson&) const = default;
};

// The description of one analysed frame of the smart scene analysis. The picture itself is not
// kept: everything the analysis compares later is taken from it when it is observed.
struct SceneFrame {
    static constexpr std::size_t maximumPeople = 12;
    static constexpr int signatureWidth = 32;
    static constexpr int signatureHeight = 18;
    static constexpr std::size_t signatureSize = 3 * signatureWidth * signatureHeight;

    // The actual time of the decoded frame, limited to the analysed range.
    double time = 0;
    // At most 12, largest first.
    std::vector<ScenePerson> people;
    std::vector<SubjectBox> faces;
    // Nearly upright rectangles: window frames, slides.
    std::vector<SubjectBox> rectangles;
    // Red, green and blue of a 32 × 18 thumbnail, row by row from the top left.
    std::vector<std::uint8_t> signature;
    // The grey thumbnail of FrameJump.
    std::vector<std::uint8_t> thumbnail;
    // For a sample after the first: the jump into each frame after the sample before it, up to
    // this one, in order.
    std::vector<FrameStep> steps;
    std::optional<BakedWebcamLayout> bakedLayout;
    // Without a baked layout: the layouts of the windows placed as a camera can be, which
    // showed no face (BakedWebcamObservation::faceless).
    std::vector<BakedWebcamLayout> facelessLayouts;
    // Present when the run has a reference appearance: for each person the distance (0…1) of
    // its appearance from the reference, absent when it could not be described.
    std::optional<std::vector<std::optional<double>>> referenceDistances;

    std::vector<SubjectBox> peopleBoxes() const;
};

} // namespace morvane
