#pragma once

#include "editor/EditorComponent.h"
#include "editor/EditorContext.h"
#include "editor/EditorHookSlot.h"
#include "platform/CowVector.h"
#include "platform/ObservableObject.h"
#include "reframe/ManualReframeKey.h"
#include "reframe/ManualReframeRange.h"
#include "reframe/SmartLayout.h"
#include "reframe/StackedLayout.h"
#include "reframe/VerticalLayoutMode.h"
#include "reframe/editing/VerticalTrackingContext.h"
#include "reframe/editing/VerticalTrackingScope.h"
#include "tracking/VideoAutoZoom.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace morvane {

struct VerticalReframe;

class EditorViewModel;

// The editing of the selection's 9:16 plan as a part of the editor model: the time and the plan a
// vertical edit applies to, the layout mode and width, the two halves, manual A–B ranges with their
// keys and the smart layout's panels. The plan itself is the model's live selection value of its
// table line; every store of it (an equal value too) runs the steps of storeSteps() through the
// slots below. Every edit applies at verticalScopeTime() to the plan in force there
// (verticalEditingPlan()): the selection's plan, or the plan of the montage piece that holds that
// time. A refused command changes nothing and records no undo step. GUI thread only.
class VerticalReframeEditing : public EditorComponent {
public:
    static inline const QString stackedDragGesture = QStringLiteral("isDraggingStackedLayout");
    static inline const QString manualDragGesture = QStringLiteral("manualDragTime");
    static inline const QString missingSceneNotice = QStringLiteral(
        "Для этой позиции ещё нет сцены. Выберите сцену или повторите анализ диапазона.");
    static inline const QString webcamNotice =
        QStringLiteral("Используется отдельная синхронизированная камера. В её пробелах "
                       "остаётся основной контент.");
    static inline const QString uncoveredTrackingNotice =
        QStringLiteral("Диапазон выходит за рассчитанные траектории. Повторите поиск и "
                       "отслеживание героев перед экспортом.");

    explicit VerticalReframeEditing(EditorContext& context);
    ~VerticalReframeEditing() override;

    // --- Steps of storing the plan that other features fill -------------------------------
    // Each runs after every store of the plan, in this order, after the model's
    // invalidateForegroundCache and before its refreshVideoTextTrackingContext and
    // refreshBlurMaskStatus. Re-expresses tracked geometry from the canvas of a previous plan and
    // zooms in the canvas of the stored ones, blur regions too when asked; skipped while a stored
    // state is put back. A store of the auto zooms runs it as well, with the current plan, the
    // previous zooms and without the blur regions.
    EditorHookSlotOf<std::optional<VerticalReframe>, CowVector<VideoAutoZoom>, bool>
        reprojectTrackingGeometry;
    // Recomputes the intervals in which smart panels lost their subject.
    EditorHookSlot refreshSmartTrackingLosses;

    // --- Published state --------------------------------------------------------------------
    // The status line of the smart layout.
    Published<std::optional<QString>, VerticalReframeEditing> smartLayoutNotice;
    // Points A and B of the manual range being marked.
    Published<std::optional<double>, VerticalReframeEditing> manualDraftStart;
    Published<std::optional<double>, VerticalReframeEditing> manualDraftEnd;
    // Manual crop editing on the preview is switched on.
    Published<bool, VerticalReframeEditing> isEditingManualReframe;

    // --- Where an edit applies ----------------------------------------------------------------
    // The playhead clamped into IN–OUT, below OUT (the largest double under it), so that what
    // ends at OUT is still found by a half-open lookup.
    double verticalScopeTime() const;
    std::optional<VerticalReframe> verticalEditingPlan() const;
    VerticalLayoutMode verticalLayoutMode() const;
    bool isVerticalSelection() const;
    std::optional<VerticalTrackingScope> verticalTrackingScope(double at) const;
    // The two-halves layout of the plan in force, which every two-halves edit starts from.
    std::optional<StackedLayout> editedStackedLayout() const;
    // The smart layout of the plan in force at the editing time, as a layout without scenes.
    std::optional<SmartLayout> activeSmartLayout() const;
    // The scenes of the selection's smart layout (of every piece, in piece order).
    std::vector<SmartScene> smartScenes() const;
    std::optional<QUuid> smartEditingSceneID() const;

    // --- Identity of a long vertical operation -----------------------------------------------
    // The file frame analyses read (the player's file, or the montage's analysis copy).
    std::optional<QString> trackingVideoURL() const;
    // None without a source, an analysis file or a source identity.
    std::optional<VerticalTrackingContext> verticalTrackingContext();
    // Whether nothing the context holds changed, the source file on disk included.
    bool isCurrentVerticalTrackingContext(const VerticalTrackingContext& context) const;

    // --- Layout mode, width, removal -----------------------------------------------------------
    // The halves need a landscape source with known facts, a video range and an idle editor.
    bool canConfigureStacked() const;
    void setVerticalLayoutMode(VerticalLayoutMode mode);
    // 1080 or 720.
    void setVerticalResolution(std::int64_t width);
    void removeVerticalReframe();

    // --- Two halves ----------------------------------------------------------------------------
    void setStackedLayout(const StackedLayout& layout);
    // One undo step for a whole gesture (a drag on the preview or on a value).
    void beginStackedAdjustment();
    void endStackedAdjustment();
    bool isDraggingStackedLayout() const { return stackedDragging; }

    // --- Manual ranges and keys ----------------------------------------------------------------
    void setManualBoundary(double at, bool isStart);
    bool canAddManualRange() const;
    void addManualRange();
    void selectManualRange(const QUuid& id);
    void removeManualRange(const QUuid& id);
    std::optional<QUuid> selectedManualRangeID() const;
    std::optional<ManualReframeRange> selectedManualRange() const;
    bool canEditManualCrop() const;
    // The key of the selected range at the playhead (within 0.1 ms).
    std::optional<ManualReframeKey> currentManualKey() const;
    // A crop drag: one undo step; every key it writes lies at the time where it began.
    void beginManualCropDrag();
    void endManualCropDrag();
    std::optional<double> manualDragTime() const { return dragTime; }
    void setManualCrop(double centerX, double centerY);
    void addManualKeyAtCursor();
    void setManualKeyJump(const QUuid& id, bool jump);
    void removeManualKey(const QUuid& id);
    // Leaves manual editing: drafts, the selected range, the drag and the halves' adjustment.
    void resetManualEditing();
    // Switches manual crop editing on the preview on or off.
    void setEditingManualReframe(bool on);
    // Shows `text` (none clears it) as the smart layout's status line.
    void showSmartLayoutNotice(std::optional<QString> text);

    // --- Smart layout ------------------------------------------------------------------------
    // Stores a layout for the scene at the editing time (or the scene `sceneID`, moving the
    // playhead to its start); a layout with scenes replaces the smart layout whole.
    void setSmartLayout(const SmartLayout& layout, std::optional<QUuid> sceneID = std::nullopt);
    void setSmartPrimaryOnTop(bool primaryOnTop);
    // A signed percentage around the middle: the top band takes 50 % + balance.
    void setSmartTopBalance(double balance);
    void addSmartPanel();
    void moveSmartPanel(const QUuid& id, int offset);
    void removeSmartPanel(const QUuid& id);
    // The webcam layout: scenes that follow the first webcam piece in IN–OUT, else the preset.
    void configureWebcamLayout();

    // --- EditorComponent ------------------------------------------------------------------
    void clearDocument() override;
    void loadSelection(const EffectRecords& records) override;
    void resetSelection() override;

private:
    EditorViewModel& model() const { return context.document; }
    void storeSteps(const std::optional<VerticalReframe>& previous);
    void fitPlanToRange();
    bool refusesSelectionEdit() const;
    // Records the step and stores what the write-back of `changed` into the scope gives; false
    // (nothing done) when the write-back refuses.
    bool commit(const VerticalTrackingScope& scope, const VerticalReframe& changed);
    void store(std::optional<VerticalReframe> plan);
    // The scope at the editing time with its plan, and the selected range's index in it.
    struct ManualTarget {
        VerticalTrackingScope scope;
        std::size_t range;
    };
    std::optional<ManualTarget> manualTarget() const;
    std::optional<SmartLayout> smartLayoutInForce() const;
    void rearrange(std::vector<SmartPanel> panels, const SmartLayout& inForce);

    EditorContext& context;
    bool stackedDragging = false;
    std::optional<double> dragTime;
};

} // namespace morvane
