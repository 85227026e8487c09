#pragma once

#include "editor/EditorComponent.h"
#include "editor/RecordedEdit.h"
#include "platform/CowVector.h"
#include "platform/ObservableObject.h"
#include "speed/VideoSpeedClock.h"
#include "speed/VideoSpeedEffect.h"

#include <QUuid>

#include <optional>

namespace morvane {

struct EditorContext;
class EditorViewModel;

// The speed effects' part of the editor model: the commands on the live selection's speed
// effects (held by the core in selectionRecords), the one gesture that makes a drag one undo
// step, and the selection's time map that the timeline, the readouts and the SRT export read.
// Every command runs on the GUI thread, returns quietly when it refuses and changes nothing then.
//
// Commands:
//   addSpeedEffect(at, rate)     a new effect at `at` (the playhead when none) inside IN–OUT,
//                                5 s long unless an enabled effect or OUT comes first; where an
//                                enabled effect already lies, that effect is selected instead
//   selectSpeedEffect(id)        selects it and shows the speed section; a playhead outside it
//                                moves to its start
//   updateSpeedEffect(effect)    replaces the effect of that id when the list stays valid
//                                without overlaps; an equal effect records nothing
//   retimeSpeedEffect(id, a, b)  moves the effect (same length) or one of its edges, clamped
//                                against its enabled neighbours, at least one frame long; the
//                                ramps are laid out over the new interval
//   removeSpeedEffect(id)        removes it; also the Delete key on a selected speed effect
//   beginSpeedAdjustment()       opens a gesture: the updates inside it are one undo step and
//   endSpeedAdjustment()         rebuild the preview once, at its end; a gesture that changed
//                                nothing leaves no undo step and the redo stack as it was
class VideoSpeedEditing : public EditorComponent {
public:
    explicit VideoSpeedEditing(EditorContext& context);

    // A speed gesture (a drag in the speed lane) is open.
    Published<bool, VideoSpeedEditing> isAdjustingSpeed;

    // --- Derived state ------------------------------------------------------------------
    const CowVector<VideoSpeedEffect>& selectionSpeedEffects() const;
    // The live selection's time map; built again only when the duration or the list changed.
    const VideoSpeedClock& speedClock() const;
    // The length IN–OUT takes after its speed changes.
    double selectedOutputDuration() const;
    std::optional<QUuid> selectedSpeedEffectID() const;
    void setSelectedSpeedEffectID(std::optional<QUuid> id);
    std::optional<VideoSpeedEffect> selectedSpeedEffect() const;

    // --- Commands -----------------------------------------------------------------------
    void addSpeedEffect(std::optional<double> at, double rate);
    void selectSpeedEffect(const QUuid& id);
    void updateSpeedEffect(const VideoSpeedEffect& effect);
    void retimeSpeedEffect(const QUuid& id, double start, double end);
    void removeSpeedEffect(const QUuid& id);
    void beginSpeedAdjustment();
    void endSpeedAdjustment();

    // --- EditorComponent ----------------------------------------------------------------
    void clearDocument() override;
    QStringList checkInvariants() const override;

private:
    EditorViewModel& model() const;
    void store(CowVector<VideoSpeedEffect> list);
    const VideoSpeedEffect* find(const QUuid& id) const;

    // An open gesture: the list when it began and what its undo step did to the stacks.
    struct Adjustment {
        CowVector<VideoSpeedEffect> baseline;
        RecordedEdit recorded;
    };
    // The last time map built and what it was built from.
    struct ClockCache {
        double duration = 0;
        CowVector<VideoSpeedEffect> effects;
        VideoSpeedClock clock;
    };

    EditorContext& context;
    // GUI thread.
    std::optional<Adjustment> adjustment;
    mutable std::optional<ClockCache> clockCache;
};

} // namespace morvane
