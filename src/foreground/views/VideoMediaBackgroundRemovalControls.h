#pragma once

#include <QUuid>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;

namespace morvane {

class BackgroundRemovalEditing;
class EditorViewModel;
struct VideoMediaOverlay;

// The "Удаление фона" block of the media inspector and of the webcam inspector for one overlay
// of the live selection: without a removal a hint and "Удалить фон…"; with one the switch that
// keeps only the object, the readiness message, the review line with a jump to the first lost
// frame (videos only), "Выбрать объект заново" and the removal; under it the feature's last
// notice. It keeps nothing of its own: it shows the stored overlay on every refresh and hands
// every change, on a copy of the removal, to setBackgroundRemoval.
//
// Object names: "backgroundRemoval.title", "backgroundRemoval.hint", "backgroundRemoval.start",
// "backgroundRemoval.enabled", "backgroundRemoval.issue", "backgroundRemoval.review",
// "backgroundRemoval.jump", "backgroundRemoval.rechoose", "backgroundRemoval.remove",
// "backgroundRemoval.notice".
class VideoMediaBackgroundRemovalControls : public QWidget {
    Q_OBJECT
public:
    VideoMediaBackgroundRemovalControls(EditorViewModel& model, BackgroundRemovalEditing& removal,
                                        QUuid media, QWidget* parent = nullptr);

    const QUuid& media() const { return shown; }
    void refresh();

    // Where "Перейти к потере объекта" moves the playhead: the first review time of the
    // overlay's removal on the timeline, kept inside the overlay; none for a picture or when no
    // mask sample needs review.
    static std::optional<double> reviewJumpTime(const VideoMediaOverlay& overlay);

private:
    const VideoMediaOverlay* overlay() const;

    EditorViewModel& model;
    BackgroundRemovalEditing& removal;
    QUuid shown;

    QLabel* hint;
    QWidget* withoutRemoval;
    QWidget* withRemoval;
    QCheckBox* enabled;
    QWidget* issueRow;
    QLabel* issue;
    QLabel* review;
    QPushButton* jump;
    QLabel* notice;
};

} // namespace morvane
