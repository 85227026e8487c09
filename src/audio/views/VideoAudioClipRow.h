#pragma once

#include "audio/VideoAudioClip.h"

#include <QWidget>

#include <functional>
#include <memory>

class QGraphicsOpacityEffect;
class QLabel;
class QMenu;
class QPushButton;

namespace morvane {

// One added clip in the audio inspector: a select button (the waveform symbol, the title cut at
// the end and, for a switched-off clip, "pause.circle", drawn at opacity 0.55), a rename button
// and a delete button on a rounded surface that is brighter while the clip is selected, with
// the context menu "Переименовать…", "Заменить аудиофайл…" and "Отключить дорожку" /
// "Включить дорожку". The row shows the clip it is given and hands every action to its owner.
// Object names for tests: "videoAudio.select", "videoAudio.rename", "videoAudio.remove".
class VideoAudioClipRow : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const QUuid&)> select;
        std::function<void(const QUuid&)> rename;
        std::function<void(const QUuid&)> remove;
        std::function<void(const QUuid&)> replaceSource;
        std::function<void(const QUuid&)> toggleEnabled;
    };

    VideoAudioClipRow(Actions actions, QWidget* parent = nullptr);

    // Shows `clip`, selected or not; cheap when nothing changed.
    void setClip(const VideoAudioClip& clip, bool selected);
    const QUuid& clipID() const { return clip.id; }

    // The clip's name without surrounding white space, or its file's name when that is blank.
    static QString displayTitle(const VideoAudioClip& clip);

    // The context menu of the clip as it is shown now; the caller owns it.
    std::unique_ptr<QMenu> makeContextMenu();

    QPushButton& selectButton() { return *selecting; }
    QPushButton& renameButton() { return *renaming; }
    QPushButton& removeButton() { return *removing; }
    double selectOpacity() const;
    bool showsPause() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showTitle();

    Actions actions;
    VideoAudioClip clip;
    bool selected = false;
    bool shown = false;
    QPushButton* selecting;
    QLabel* symbol;
    QLabel* title;
    QLabel* pause;
    QGraphicsOpacityEffect* opacity;
    QPushButton* renaming;
    QPushButton* removing;
};

} // namespace morvane
