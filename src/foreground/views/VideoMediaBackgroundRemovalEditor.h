#pragma once

#include "core/SubjectBox.h"
#include "foreground/editing/VideoMediaBackgroundRemovalSetup.h"
#include "foreground/views/SubjectSelectionState.h"
#include "platform/CancellationToken.h"
#include "platform/JobRegistry.h"
#include "platform/av/ImageGenerator.h"
#include "tracking/VideoObjectSelection.h"

#include <QDialog>
#include <QImage>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace morvane {

class FilledValueControl;
class VideoForegroundEditor;

// The sheet in which the object of an inserted picture or video is chosen for its background
// removal. For a video a frame chooser ("Кадр для выбора", source seconds of the file) comes
// first; the subject selection editor below it shows the chosen frame and is built afresh for
// every new frame. Frames load as one job keyed by the asked time, 150 ms after its last change,
// snap the chooser to the frame actually shown and check that the file is still the one the
// set-up was made on. Applying is allowed only while the shown frame is the asked one, loaded
// and usable; it hands back the box, the shown frame's time and the selection. "Отмена" and
// Escape call `onCancel`; the owner closes the sheet.
//
// Object names: "backgroundRemovalEditor.chooser" (absent for a picture),
// "backgroundRemovalEditor.chooserNote", "backgroundRemovalEditor.selection" (the embedded
// subject selection editor, with its own names inside).
class VideoMediaBackgroundRemovalEditor : public QDialog {
    Q_OBJECT
public:
    using Apply = std::function<void(const SubjectBox& box, double frameTime,
                                     const std::optional<VideoObjectSelection>& selection)>;
    // One frame of the file at `time`, starting before `before`: the decoder's contract. Runs
    // off the GUI thread; throws to fail, CancelledError when the token fires.
    using FrameLoader = std::function<QCoro::Task<av::ImageGenerator::Image>(
        QString path, double time, double before, CancellationTokenPtr token)>;
    // The identity of a file as the tracking canvas stores it; throws when it cannot be read.
    using SourceIdentity = std::function<QString(const QString& path)>;

    struct Services {
        FrameLoader frame;
        SourceIdentity identity;
        SubjectSelectionState::MaskService maskService;
    };

    static inline const QString title = QStringLiteral("Удаление фона вставки");
    static inline const QString detail =
        QStringLiteral("Обведите любой предмет. Добавляйте и убирайте предметы, уточняйте края "
                       "кистью. Зелёная маска останется видимой; фон станет прозрачным.");
    static inline const QString pictureAction = QStringLiteral("Удалить фон");
    static inline const QString videoAction = QStringLiteral("Отследить и удалить фон");
    static inline const QString chooserNote =
        QStringLiteral("Время исходного медиа. Выберите кадр, где объект хорошо виден: трекинг "
                       "пройдёт в обе стороны.");
    static constexpr std::chrono::milliseconds loadDelay{150};
    static inline const QString loadSlot = QStringLiteral("backgroundRemovalFrame");
    // Two times this close name the same frame.
    static constexpr double sameTime = 1e-9;

    // Empty services are the standard ones: the exact frame decoder, the file identity of the
    // tracking canvas and the one-frame mask.
    VideoMediaBackgroundRemovalEditor(VideoMediaBackgroundRemovalSetup setup, Apply onApply,
                                      std::function<void()> onCancel, Services services = {},
                                      QWidget* parent = nullptr);
    ~VideoMediaBackgroundRemovalEditor() override;

    const VideoMediaBackgroundRemovalSetup& setup() const { return shown; }
    double referenceTime() const { return asked; }
    double previewTime() const { return frameTime; }
    const QImage& previewImage() const { return frame; }
    bool isLoading() const { return loading; }
    const std::optional<QString>& previewError() const { return error; }
    // The shown frame is the asked one, loaded and usable.
    bool currentPreview() const;

    // The chooser's range: the set-up's start to 1 ms before its end, never below the start.
    double chooserUpper() const;
    // What the frame chooser does: asks for the frame at `time` (clamped into its range).
    void setReferenceTime(double time);

    FilledValueControl* frameChooser() const { return chooser; }
    VideoForegroundEditor& selectionEditor() const { return *editor; }

    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool isVideo() const;
    void load();
    QCoro::Task<void> runLoad(CancellationTokenPtr token);
    // The error of a file that is not the set-up's any more, or none.
    std::optional<QString> identityError() const;
    void buildEditor();
    void refresh();

    VideoMediaBackgroundRemovalSetup shown;
    Apply onApply;
    std::function<void()> onCancel;
    Services services;

    double asked;
    double frameTime;
    QImage frame;
    bool loading = false;
    std::optional<QString> error;

    FilledValueControl* chooser = nullptr;
    QLabel* note = nullptr;
    QVBoxLayout* column;
    VideoForegroundEditor* editor = nullptr;
    // Declared last: destroyed first, cancelling a load before the state it writes goes.
    JobRegistry jobs;
};

} // namespace morvane
