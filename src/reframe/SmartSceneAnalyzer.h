#pragma once

#include "core/ReframeSample.h"
#include "core/SubjectBox.h"
#include "platform/CancellationToken.h"
#include "reframe/BakedWebcamRun.h"
#include "reframe/SceneFrame.h"
#include "reframe/SceneObserver.h"
#include "reframe/SmartLayout.h"
#include "reframe/SmartPriorityMatch.h"
#include "reframe/SmartSceneProposal.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace morvane {

struct VerticalReframe;

// Divides a stretch of a video into smart-layout scenes: samples up to 1,200 frames, finds the
// moments where the picture or the arrangement of people changes or the picture jumps from one
// frame to the next (SceneCutDetector), proposes panels for each new scene, folds in stretches
// with a camera window baked into a screen recording, and tracks each scene's heroes within a
// budget. Every scene it makes is marked for review with a note.
class SmartSceneAnalyzer {
public:
    struct Request {
        QString url;
        // The stretch on the file's own time axis, seconds.
        double start = 0;
        double end = 0;
        // The layout in force before the analysis: its panels at `start` form the first scene,
        // its layout-wide fields are carried into the result.
        SmartLayout initial;
        std::int64_t sourceWidth = 0;
        std::int64_t sourceHeight = 0;
    };

    // Progress 0…1, called from the analysing thread.
    using Progress = std::function<void(double)>;
    // Tracks subjects over [start, end] into one plan each, in order (blocks; may throw).
    using TrackMany = std::function<std::vector<VerticalReframe>(
        const QString& url, double start, double end, const std::vector<SubjectBox>& subjects,
        std::int64_t sourceWidth, std::int64_t sourceHeight, const Progress& onProgress,
        const CancellationTokenPtr& token)>;
    // Opens the video for observation; throws what opening the file throws.
    using OpenObserver = std::function<std::unique_ptr<SceneObserver>(
        const QString& url, double start, double end, const CancellationTokenPtr& token)>;

    static constexpr double maximumStretch = 31536000;
    static constexpr std::size_t maximumSamples = 1200;
    static constexpr double minimumSampleStep = 0.5;
    static constexpr double durationTolerance = 0.001;
    static constexpr double trackingBudget = 300;
    static constexpr std::size_t sceneLimit = 118;
    static constexpr std::size_t maximumRefinementSteps = 10;
    static constexpr std::size_t maximumPeoplePanels = 6;
    // A visual cut: both the mean difference and the histogram difference above these.
    static constexpr double cutMeanDifference = 0.18;
    static constexpr double cutHistogramDifference = 0.3;
    // An arrangement change: a centre moved further, or an area grown or shrunk more.
    static constexpr double arrangementShift = 0.18;
    static constexpr double arrangementAreaRatio = 3;
    // The people found on one frame come and go between frames half a second apart while the
    // picture stays (the people detector misses a walker on one frame and finds them on the
    // next), so a new arrangement counts only when the picture moved too: a mean difference of
    // the signatures above this. Between samples of continuous street, film and nature
    // recordings it stays under 0.05.
    static constexpr double arrangementPictureDifference = 0.08;
    // The priority person: the best distance at most this, and the runner-up not nearer than
    // max(ambiguityShare × best, ambiguityFloor). Fitted with the appearance descriptor on 34
    // walkers of the first half minute of a street recording (frames 640 pixels long): the same
    // walker a second later lies at 0.12…0.30, other walkers of that frame at 0.28…0.59, and the
    // nearest other walker 0.059 or more beyond the same one.
    static constexpr double priorityDistance = 0.35;
    static constexpr double ambiguityShare = 0.1;
    static constexpr double ambiguityFloor = 0.04;
    static constexpr double faceInPerson = 0.7;
    static constexpr double minimumBoxSide = 0.005;

    SmartSceneAnalyzer(OpenObserver openObserver, TrackMany trackMany);

    // The stretch as scenes: `initial` with `scenes` replaced, or `initial` unchanged when the
    // stretch has neither a cut nor a baked camera. Blocks (run it on a worker).
    // MorvaneError(invalidRange) for arguments out of bounds (checked before anything is
    // read), a stretch beyond the video, a file without video, or a result that is not a valid
    // layout; the errors of reading frames; CancelledError. A scene the tracker fails on is kept
    // untracked, with a note saying so.
    SmartLayout analyze(const Request& request, const Progress& onProgress,
                        const CancellationTokenPtr& token) const;

    // Whether the request may run at all.
    static bool acceptsArguments(const Request& request);
    // The frame rate the analysis assumes for a track's nominal rate.
    static double analysisFrameRate(double nominalRate);
    // From `start` on, one every (end − start) / 1198 s but never closer than 0.5 s, and a last
    // one just before `end`.
    static std::vector<double> sampleTimes(double start, double end, double rate);

    // A hard cut of the picture between two frames, judged on their signatures.
    static bool visualCut(const SceneFrame& a, const SceneFrame& b);
    // The mean difference of two frames' signatures, 0…1; 0 when they cannot be compared.
    static double pictureDifference(const SceneFrame& a, const SceneFrame& b);
    // Whether two lists of people boxes describe different arrangements.
    static bool layoutChanged(const std::vector<SubjectBox>& a, const std::vector<SubjectBox>& b);
    // A hard cut, or a new arrangement of people on a picture that moved.
    static bool changed(const SceneFrame& a, const SceneFrame& b);
    static SmartPriorityMatch priorityMatch(const std::vector<std::optional<double>>& distances,
                                            bool hasReference);
    // The priority person among the frame's people, by their distances from the reference.
    static SmartPriorityMatch priority(const SceneFrame& frame);
    // A box (possibly reaching outside the frame) moved and shrunk into it.
    static SubjectBox bounded(const SubjectBox& rect);
    // The region of a panel in source coordinates at a time, following its tracked path.
    static SubjectBox referenceRegion(const SmartPanel& panel, double at);
    // The box whose appearance is the reference: the largest person lying mostly inside the
    // region, else the region itself.
    static SubjectBox referenceBox(const std::vector<SubjectBox>& people, const SubjectBox& region);
    // The box compared with the reference for a person: the largest face lying mostly inside
    // it, else the person box.
    static SubjectBox comparisonBox(const SubjectBox& person, const std::vector<SubjectBox>& faces);
    // Panels and note for a scene starting at `time`.
    static SmartSceneProposal proposal(const std::vector<SubjectBox>& people,
                                       const std::vector<SubjectBox>& rectangles,
                                       const SmartPriorityMatch& priority,
                                       const std::vector<SmartPanel>& initial, double time);
    // The scenes recut along the baked camera runs.
    static std::vector<SmartScene> applyingBakedRuns(const std::vector<BakedWebcamRun>& runs,
                                                     const std::vector<SmartScene>& scenes,
                                                     const std::vector<SmartPanel>& initial,
                                                     bool preserveFirst, double start, double end);
    // A tracked path cut to [start, end], with a sample at each end; empty when the path does
    // not cover the range.
    static std::vector<ReframeSample> clipped(const std::vector<ReframeSample>& samples,
                                              double start, double end);

private:
    OpenObserver openObserver;
    TrackMany trackMany;
};

} // namespace morvane
