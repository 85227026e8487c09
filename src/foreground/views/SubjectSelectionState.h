#pragma once

#include "core/SubjectBox.h"
#include "platform/CancellationToken.h"
#include "platform/JobRegistry.h"
#include "tracking/VideoObjectSelection.h"

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace morvane {

class VideoForegroundSetup;

// What the subject selection sheet edits, without its widgets: the selection on one still frame
// (every point in 0…1 of the whole frame, origin top left), the tool, the stroke being drawn,
// 40 steps of undo and the recognition of the selected subject. Each change of the selection
// raises `revision`; each new revision (or a change of `recognitionEnabled`) restarts the
// recognition, which waits 100 ms, computes the one-frame mask on a worker and keeps it as a
// green preview only while the selection it was computed for is still the current one.
// GUI thread only; `changed` runs after every change that the sheet draws.
class SubjectSelectionState {
public:
    // In the order of the tool buttons.
    enum class Tool { object, keep, erase };

    // The grey PNG of the subject the selection picks on the image (whole frame, object mode),
    // or none when nothing was found. Runs on a worker; throws to fail, CancelledError when
    // the token fires.
    using MaskService = std::function<std::optional<QByteArray>(
        const QImage& image, const VideoObjectSelection& selection,
        const CancellationTokenPtr& token)>;

    static constexpr std::size_t undoLimit = 40;
    static constexpr std::size_t strokeLimit = 512;
    static constexpr double initialBrushSize = 0.035;
    static constexpr double minimumBrushSize = 0.005;
    static constexpr double maximumBrushSize = 0.15;
    // A drag point this close to the previous one is not stored.
    static constexpr double pointSpacing = 0.001;
    // A lasso that ends this close to its start (with more than 3 points) keeps its shape.
    static constexpr double closingDistance = 0.04;
    // The smallest rectangle an open lasso selects, on each side.
    static constexpr double smallestRectangle = 0.005;
    static constexpr std::chrono::milliseconds recognitionDelay{100};
    static inline const QString recognitionSlot = QStringLiteral("subjectRecognition");

    // `selection` in the whole frame; the image's pixel size makes the brushes round.
    SubjectSelectionState(QImage image, VideoObjectSelection selection, bool recognitionEnabled,
                          MaskService maskService);
    ~SubjectSelectionState();
    SubjectSelectionState(const SubjectSelectionState&) = delete;
    SubjectSelectionState& operator=(const SubjectSelectionState&) = delete;

    // The caller's selection (expressed in the set-up's initial box), else the object selection
    // of the existing mask of the set-up's text or media, else the whole box as a kept
    // rectangle; re-expressed in the whole frame.
    static VideoObjectSelection
    startingSelection(const VideoForegroundSetup& setup,
                      const std::optional<VideoObjectSelection>& initialSelection);
    // The one-frame mask of the cut-out: the whole frame in object mode.
    static MaskService standardMaskService();
    // The preview of a grey mask: (0.2, 1, 0.7) at alpha 0.5 where it is white, clear where black.
    static QImage preview(const QImage& mask);

    const QImage& image() const { return frame; }
    const VideoObjectSelection& selection() const { return current; }
    Tool tool() const { return activeTool; }
    bool removing() const { return removes; }
    double brushSize() const { return brush; }
    const std::vector<VideoObjectSelection::Point>& points() const { return stroke; }
    std::size_t undoCount() const { return undoStack.size(); }
    std::size_t redoCount() const { return redoStack.size(); }
    int revision() const { return revisionNumber; }
    bool recognitionEnabled() const { return recognizes; }
    // The green preview of the last recognised mask of the current selection.
    const std::optional<QImage>& mask() const { return maskPreview; }
    bool recognized() const { return found; }
    bool analyzing() const { return pending; }
    const std::optional<QString>& analysisError() const { return error; }

    // Changing the tool, the brush size (clamped to 0.005…0.15) or the switch does not touch
    // the selection.
    void setTool(Tool tool);
    void setRemoving(bool removing);
    void setBrushSize(double size);
    void setRecognitionEnabled(bool enabled);

    // One change of a drag, both points in frame fractions (not yet clamped): the start is
    // stored first when the stroke is empty; a press is a drag whose current point is its start.
    void drag(QPointF start, QPointF current);
    // Builds the stroke's operation and commits it; the stroke is emptied.
    void endDrag();
    void clear();
    void undo();
    void redo();
    bool canClear() const { return !current.operations.empty(); }
    bool canUndo() const { return !undoStack.empty(); }
    bool canRedo() const { return !redoStack.empty(); }

    // Recognition finished with a mask, the frame is usable and the caller allows it.
    bool canApply(bool callerAllows) const;
    // The bounds of the selection and the selection re-expressed in them; none without bounds or
    // when the re-expressed selection is not valid.
    std::optional<std::pair<SubjectBox, VideoObjectSelection>> application() const;

    // Starts the recognition of the current revision unless it already runs for it.
    void recognize();

    std::function<void()> changed;

private:
    // The operation the stroke makes with the active tool; none for a dropped lasso.
    std::optional<VideoObjectSelection::Operation> strokeOperation() const;
    void commit(VideoObjectSelection next);
    void replace(VideoObjectSelection next);
    QCoro::Task<void> runRecognition(CancellationTokenPtr token);
    void notify();

    QImage frame;
    VideoObjectSelection current;
    Tool activeTool = Tool::object;
    bool removes = false;
    double brush = initialBrushSize;
    std::vector<VideoObjectSelection::Point> stroke;
    std::vector<VideoObjectSelection> undoStack;
    std::vector<VideoObjectSelection> redoStack;
    int revisionNumber = 0;
    bool recognizes;
    std::optional<QImage> maskPreview;
    bool found = false;
    bool pending = true;
    std::optional<QString> error;
    MaskService maskService;
    QString recognitionKey;
    // Declared last: destroyed first, cancelling a recognition before the state it writes goes.
    JobRegistry jobs;
};

} // namespace morvane
