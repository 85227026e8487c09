#pragma once

#include "dynamic/VideoDynamicKind.h"
#include "dynamic/VideoDynamicOverlay.h"
#include "editor/EditorComponent.h"
#include "platform/CowVector.h"
#include "platform/ObservableObject.h"

#include <QUuid>

#include <optional>

namespace morvane {

class EditorViewModel;
struct EditorContext;

// The stopwatches, countdowns and counters of the live selection as a part of the editor model:
// the list is the model's live selection value of its table line (saved with the project, undone,
// redone and re-timed by the core); this component owns the commands that change it, the open
// editing and the open gesture. The selected overlay is the timeline selection of kind dynamic.
// GUI thread only.
//
// Commands (none alerts; a refused request changes nothing and records no undo step):
//   addVideoDynamic(kind)      a new overlay, 5 s inside IN–OUT: at IN when the range is at
//                              most 5 s long, else at the playhead kept a frame before OUT;
//                              selected and open for editing, the playhead at its start; refused
//                              while busy, without a source, for an audio-only or empty range
//                              and at 128 overlays
//   selectVideoDynamic(id)     selects and opens an overlay; the playhead jumps to its start on
//                              its own clock when it is not shown at the playhead
//   updateVideoDynamic(o)      the one commit of a changed overlay: one undo step (none inside a
//                              gesture), then the fragment synced unless a gesture is open;
//                              refused while busy, for an end more than a frame past the
//                              timeline, an unknown id, no change or a list that is not valid
//   setVideoDynamicRange(id, start, end)   a move (same length: the clock fields move along)
//                              or a trim (the clock stays); start ≥ 0, end ≤ the timeline; the
//                              playhead shows the edited boundary
//   setVideoDynamicPosition(id, x, y)      the block's centre, each kept within 0…1
//   removeVideoDynamic(id)     removes it; a selected one hands the selection to the first left
//   beginVideoDynamicAdjustment / endVideoDynamicAdjustment   one gesture: one undo step taken
//                              at its start, one sync of the fragment at its end
//   finishVideoDynamicEditing  ends the gesture and leaves editing
class VideoDynamicEditing : public EditorComponent {
public:
    // Registers the gesture, its ends and the Delete key's removal of a selected overlay.
    explicit VideoDynamicEditing(EditorContext& context);

    // --- Published state -----------------------------------------------------------------
    // An overlay is open for editing in the inspector and on the video.
    Published<bool, VideoDynamicEditing> isEditingVideoDynamic;
    // A slider, drag or typing run on an overlay is open (a gesture of the editor).
    Published<bool, VideoDynamicEditing> isAdjustingVideoDynamic;
    // The gesture's name in the activity registry (the timeline keeps the lane's rows during it).
    static inline const QString adjustingGesture = QStringLiteral("isAdjustingVideoDynamic");

    // --- Derived state -------------------------------------------------------------------
    // The live selection's overlays.
    const CowVector<VideoDynamicOverlay>& selectionVideoDynamics() const;
    // The timeline selection's id when it is a dynamic overlay's; assigning selects through the
    // timeline selection (an id not in the list too), none clears it.
    std::optional<QUuid> selectedVideoDynamicID() const;
    void setSelectedVideoDynamicID(std::optional<QUuid> id);
    // The first overlay with the selected id; none without one.
    std::optional<VideoDynamicOverlay> selectedVideoDynamic() const;
    // An enabled overlay overlaps the open range (IN, OUT) of a selection that is not audio only.
    bool hasVideoDynamic() const;

    // --- Commands ------------------------------------------------------------------------
    void addVideoDynamic(VideoDynamicKind kind);
    void selectVideoDynamic(const QUuid& id);
    void updateVideoDynamic(const VideoDynamicOverlay& overlay);
    void setVideoDynamicRange(const QUuid& id, double start, double end);
    void setVideoDynamicPosition(const QUuid& id, double centerX, double centerY);
    void removeVideoDynamic(const QUuid& id);
    void beginVideoDynamicAdjustment();
    void endVideoDynamicAdjustment();
    void finishVideoDynamicEditing();

    // --- The model's hooks ---------------------------------------------------------------
    void clearDocument() override;
    QStringList checkInvariants() const override;

private:
    EditorViewModel& model();
    const EditorViewModel& model() const;
    const VideoDynamicOverlay* find(const QUuid& id) const;
    void store(CowVector<VideoDynamicOverlay> overlays);
    // updateVideoDynamic's work: whether the list changed.
    bool commit(const VideoDynamicOverlay& overlay);
    // Ends a running gesture, shows the dynamic section (the other features leave their editing
    // there), opens editing and pauses: the common start of add and select.
    void openEditing();

    EditorContext& context;
};

} // namespace morvane
