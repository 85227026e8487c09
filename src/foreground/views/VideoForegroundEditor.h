#pragma once

#include "core/SubjectBox.h"
#include "foreground/VideoForegroundSetup.h"
#include "foreground/views/SubjectSelectionState.h"
#include "tracking/VideoObjectSelection.h"

#include <QDialog>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace morvane {

class FilledValueControl;

// The sheet in which the subject is outlined on one still frame: a lasso ("Предметы") and two
// round brushes ("Кисть +", "Кисть −") edit the selection, with undo, redo and "Очистить"; a
// green preview shows the mask recognised for the selection a tenth of a second after the last
// edit. The apply button hands back the selection's bounds and the selection re-expressed in
// them; "Отмена" and Escape call `onCancel`. The sheet changes no document: its callbacks do,
// and they end its presentation. 860 × 620, dark, the accent as tint.
//
// Object names: "foregroundEditor.canvas", "foregroundEditor.tool.object", "….tool.keep",
// "….tool.erase", "foregroundEditor.undo", "foregroundEditor.redo", "foregroundEditor.clear",
// "foregroundEditor.removing", "foregroundEditor.brushSize", "foregroundEditor.status",
// "foregroundEditor.cancel", "foregroundEditor.apply", "foregroundEditor.error".
class VideoForegroundEditor : public QDialog {
    Q_OBJECT
public:
    using Apply = std::function<void(const SubjectBox& box,
                                     const std::optional<VideoObjectSelection>& selection)>;

    struct Options {
        QString title = QStringLiteral("Выберите передний план");
        QString detail = QStringLiteral("Обведите нужный предмет. Можно добавлять предметы к "
                                        "выбору, исключать их и уточнять края кистью.");
        QString actionTitle = QStringLiteral("Начать трекинг");
        bool canApply = true;
        // The frame of the set-up is usable; false while the caller loads it or failed to.
        bool recognitionEnabled = true;
        std::optional<QString> recognitionError;
        // Expressed in the set-up's initial box.
        std::optional<VideoObjectSelection> initialSelection;
        // The one-frame mask; the standard service when empty.
        SubjectSelectionState::MaskService maskService;
    };

    static constexpr int sheetWidth = 860;
    static constexpr int sheetHeight = 620;

    VideoForegroundEditor(const VideoForegroundSetup& setup, Apply onApply,
                          std::function<void()> onCancel, Options options,
                          QWidget* parent = nullptr);
    VideoForegroundEditor(const VideoForegroundSetup& setup, Apply onApply,
                          std::function<void()> onCancel, QWidget* parent = nullptr);
    ~VideoForegroundEditor() override;

    SubjectSelectionState& state() { return *selection; }
    QWidget& canvas() { return *canvasView; }
    QPushButton& applyButton() { return *applying; }
    QLabel& statusText() { return *status; }
    QLabel& errorText() { return *errorLabel; }

    // The frame's rectangle in a canvas of `canvas`: fitted whole and centred.
    static QRectF displayedRect(QSizeF canvas, QSizeF image);
    // A canvas point as a fraction of the displayed frame (not clamped).
    static QPointF framePoint(const QRectF& displayed, QPointF point);
    // The status line: its symbol and text.
    struct Status {
        QString symbol;
        QString text;
        bool spinner = false;
        bool accent = false;
    };
    static Status statusFor(const SubjectSelectionState& state, bool hasRecognitionError);

    // What the caller allows now: applying, recognising the frame (false while it loads or
    // failed to), and the failure. The selection, its undo and the tool stay.
    void setAvailability(bool canApply, bool recognitionEnabled,
                         std::optional<QString> recognitionError);

    // Calls onApply when applying is enabled and the selection has bounds.
    void apply();
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    class Canvas;
    friend class Canvas;

    void refresh();

    Options options;
    Apply onApply;
    std::function<void()> onCancel;
    std::unique_ptr<SubjectSelectionState> selection;

    QAbstractButton* tools[3] = {};
    QPushButton* undoButton;
    QPushButton* redoButton;
    QPushButton* clearButton;
    QStackedWidget* toolOptions;
    QCheckBox* removingSwitch;
    FilledValueControl* brushSize;
    QWidget* canvasView;
    QProgressBar* spinner;
    QLabel* statusIcon;
    QLabel* status;
    QPushButton* applying;
    QLabel* errorLabel;
};

} // namespace morvane
