#pragma once

#include "tracking/VideoBlurRegion.h"

#include <QUuid>
#include <QWidget>

#include <map>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace morvane {

class BlurRenamePopover;
class EditorViewModel;
class EffectListRow;
class LatticeProgressPanel;
class VideoBlurEditing;
class VideoBlurRegionSettings;

// The "ОБЪЕКТ И ФОН" page of the inspector: while tracking or a mask analysis runs, their
// progress with "Отмена"; "Добавить область", one row per blur region of the selection (select,
// rename in a popover, switch off or on from the context menu, delete), the settings of the
// selected region and a hint; at the foot the notices of tracking and of the mask. The editing
// part is disabled while the editor is busy or the selection is audio only; the progress and the
// notices stay enabled, so that a running job can always be cancelled. The page changes nothing
// itself: every change is a blur command. Its own state is the rename of one region.
//
// Object names: "blur.progress", "blur.editing", "blur.add", "blur.rows", "blur.row" (per
// region, with "blur.select", "blur.paused", "blur.rename", "blur.remove" and the actions
// "blur.renameAction" and "blur.toggle"), "blur.settings", "blur.hint", "blur.trackingNotice",
// "blur.maskNotice".
class VideoBlurInspector : public QWidget {
    Q_OBJECT
public:
    VideoBlurInspector(EditorViewModel& model, VideoBlurEditing& blur, QWidget* parent = nullptr);
    ~VideoBlurInspector() override;

    // Shows the model's state.
    void refresh();
    // Selects the region and opens its rename popover with its stored name.
    void beginRename(const QUuid& id);

    // The row of a region, or null.
    QWidget* row(const QUuid& id) const;
    BlurRenamePopover& renamePopover() { return *popover; }
    const std::optional<QUuid>& renamingID() const { return renaming; }
    VideoBlurRegionSettings& settings() { return *regionSettings; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refreshRows(const CowVector<VideoBlurRegion>& regions,
                     const std::optional<QUuid>& selected);
    EffectListRow* makeRow(const QUuid& id);
    void cancelJob();
    void closeRename();

    EditorViewModel& model;
    VideoBlurEditing& blur;
    std::optional<QUuid> renaming;

    LatticeProgressPanel* progress;
    QWidget* editing;
    QPushButton* add;
    QWidget* rowsHost;
    QVBoxLayout* rowsColumn;
    std::map<QUuid, EffectListRow*> rows;
    VideoBlurRegionSettings* regionSettings;
    QLabel* hint;
    QWidget* trackingNotice;
    QLabel* trackingNoticeText;
    QWidget* maskNotice;
    QLabel* maskNoticeText;
    BlurRenamePopover* popover;
};

} // namespace morvane
