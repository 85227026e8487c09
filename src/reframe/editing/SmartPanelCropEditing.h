#pragma once

#include "core/SubjectBox.h"
#include "editor/EditorComponent.h"
#include "editor/EditorContext.h"
#include "media/SmartPanelEditSession.h"
#include "media/VideoMediaOverlay.h"
#include "platform/CancellationToken.h"
#include "platform/CowOptional.h"
#include "platform/ObservableObject.h"
#include "reframe/SmartFitMode.h"
#include "reframe/SmartPanel.h"
#include "reframe/editing/VerticalTrackingContext.h"

#include <QCoroTask>
#include <QString>
#include <QUuid>

#include <map>
#include <optional>

namespace morvane {

class EditorViewModel;
class SmartLayoutEditing;
class VerticalReframeEditing;
struct VerticalReframe;

// The crop editor of one smart panel, as a part of the editor model: prepareSmartPanelEditor()
// reads one still at the editing time (a job of the smart layout, "Открываю кадрирование…") and
// publishes it with the panel's crop as `smartPanelEditor`, a modal entry of the editor; applying
// writes the new crop into the panel of the scene in force as one undo step, dismissing changes
// nothing. A webcam panel is cropped on a frame of the webcam piece visible at the cursor, and the
// editor refuses its result when that file changed meanwhile. GUI thread only.
class SmartPanelCropEditing : public EditorComponent {
public:
    static inline const QString openingText = QStringLiteral("Открываю кадрирование…");
    static inline const QString failureTitle = QStringLiteral("Не удалось открыть кадрирование");
    static inline const QString noCameraNotice =
        QStringLiteral("В этой позиции нет изображения камеры.");
    static inline const QString changedNotice =
        QStringLiteral("Файл или часть камеры изменились. Откройте кадрирование заново.");
    static inline const QString sceneScope = QStringLiteral("в текущей сцене");
    static inline const QString rangeScope = QStringLiteral("на всём выбранном диапазоне");
    // The longest side of the still.
    static constexpr int stillSize = 1600;

    SmartPanelCropEditing(EditorContext& context, VerticalReframeEditing& vertical,
                          SmartLayoutEditing& smart);

    // The open crop editor.
    Published<std::optional<SmartPanelEditSession>, SmartPanelCropEditing> smartPanelEditor;

    void prepareSmartPanelEditor(const QUuid& id);
    // The editor's result; refused while a job runs, for an invalid box or a zoom outside 1…4.
    void applySmartPanelCrop(const SubjectBox& source, SmartFitMode fit, double zoom);
    void dismissSmartPanelEditor();

    // --- EditorComponent ------------------------------------------------------------------
    void clearDocument() override;

private:
    // What an opening read its frame for.
    struct Opening;

    EditorViewModel& model() const { return context.document; }
    VerticalReframeEditing& vertical() const { return verticalEditing; }
    SmartLayoutEditing& smart() const { return smartEditing; }
    std::optional<VerticalTrackingContext>
    smartPanelSourceContext(const std::optional<VideoMediaOverlay>& camera) const;
    bool isCurrentSmartPanelSourceContext(const VerticalTrackingContext& taken,
                                          const std::optional<VideoMediaOverlay>& camera) const;
    // The webcam file still has the identity it had and its piece is still in the selection.
    bool keepsSources(const std::map<QString, QString>& identities,
                      const std::optional<VideoMediaOverlay>& camera) const;
    QCoro::Task<void> run(Opening opening, CancellationTokenPtr token);

    EditorContext& context;
    VerticalReframeEditing& verticalEditing;
    SmartLayoutEditing& smartEditing;
    CowOptional<VerticalReframe> smartEditorPlan;
    std::optional<VerticalTrackingContext> smartEditorContext;
};

} // namespace morvane
