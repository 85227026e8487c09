#pragma once

#include <QUuid>
#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace morvane {

class EditorViewModel;
class VideoTextEditing;
struct TextTrackingKey;
struct VideoTextOverlay;

// The tracking part of the text inspector for one text: the button that ties the text to an
// object (or chooses the object again), continuing a track from its first loss or from the
// playhead, a manual key at the playhead, one row per manual key (go to it, remove it), and
// removing all keys or the whole tracking. It keeps no document state: it shows the stored text
// of its id and every button calls a text command. The continuation buttons and a key's time
// first end text entry and give the keyboard back to the timeline.
//
// Object names: "videoText.track", "videoText.trackingHint", "videoText.repairLoss",
// "videoText.repairCursor", "videoText.addTrackingKey", "videoText.keyHint",
// "videoText.keys" (rows "videoText.key" with "videoText.keyTime" and "videoText.removeKey"),
// "videoText.clearKeys", "videoText.clearTracking".
class VideoTextTrackingSection : public QWidget {
    Q_OBJECT
public:
    VideoTextTrackingSection(EditorViewModel& model, VideoTextEditing& texts, const QUuid& id,
                             QWidget* parent = nullptr);
    ~VideoTextTrackingSection() override;

    // Shows the stored text of the section's id; nothing when it is gone.
    void refresh();

    QPushButton& trackButton() { return *track; }
    QPushButton& repairLossButton() { return *repairLoss; }
    QPushButton& repairCursorButton() { return *repairCursor; }
    QPushButton& addKeyButton() { return *addKey; }
    QPushButton& clearKeysButton() { return *clearKeys; }
    QPushButton& clearTrackingButton() { return *clearTracking; }
    // The time buttons of the key rows, in the order of the keys.
    const std::vector<QPushButton*>& keyTimeButtons() const { return keyTimes; }

private:
    void refreshKeys(const VideoTextOverlay& text);
    QPushButton* plainAccentButton(const QString& title, const QString& name);
    // Ends text entry, then runs `command` (the continuation buttons and the key times).
    void afterFinishingEntry(void (VideoTextEditing::*command)());

    EditorViewModel& model;
    VideoTextEditing& texts;
    QUuid id;

    QPushButton* track;
    QLabel* trackingHint;
    QPushButton* repairLoss;
    QPushButton* repairCursor;
    QPushButton* addKey;
    QLabel* keyHint;
    QWidget* keys;
    QVBoxLayout* keyColumn;
    QPushButton* clearKeys;
    QPushButton* clearTracking;
    // The keys the rows show: their ids and times.
    std::vector<std::pair<QUuid, double>> shownKeys;
    std::vector<QPushButton*> keyTimes;
};

} // namespace morvane
