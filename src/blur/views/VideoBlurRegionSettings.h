#pragma once

#include "tracking/VideoBlurRegion.h"

#include <QString>
#include <QUuid>
#include <QWidget>

#include <cstddef>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace morvane {

class EditorViewModel;
class FilledValueControl;
class ScrubbableTimeField;
class SegmentedPicker;
class VideoBlurEditing;
struct VideoMediaOverlay;

// The settings of the selected blur region under the blur section's list: its target video,
// the full frame, the selection type and the side it changes, the fade-in, the object outline
// and the mask, blur and strength, exposure, saturation, start and end and, for a region with a
// box of its own, the manual keys, tracking from the playhead and the box on the preview. It
// keeps no copy of the region: each control looks the region up by id when it acts and changes
// it through a blur command, or hands it with one field replaced to updateBlurRegion. The value
// controls and time fields bracket their drags with begin/endBlurAdjustment, one undo step each.
//
// Object names: "blur.targetBlock" (with "blur.target" and "blur.targetNote"), "blur.fullFrame",
// "blur.mode", "blur.modeNote", "blur.invertedRow" (with "blur.inverted"), "blur.invertedNote",
// "blur.fadesIn", "object.refineSelection", "blur.maskBlock" (with "blur.maskStatus",
// "blur.analyzeMask"), "object.blurEnabled", "blur.strength", "blur.exposure",
// "blur.saturation", "blur.start", "blur.end", "blur.area" (with "blur.keyCount",
// "blur.addManualKey", "blur.keyList", "blur.keyRow" per key holding "blur.keyTime" and
// "blur.keyRemove", "blur.clearKeys", "blur.keysNote", "blur.track", "blur.trackNote",
// "blur.edit").
class VideoBlurRegionSettings : public QWidget {
    Q_OBJECT
public:
    VideoBlurRegionSettings(EditorViewModel& model, VideoBlurEditing& blur,
                            QWidget* parent = nullptr);

    // Shows `region`, the selected one, with the editor's state as it is now.
    void showRegion(const VideoBlurRegion& region);
    // The playhead moved: the key under it and whether a key can be added there.
    void refreshTime();
    // Whether the manual keys and the add-key button are on screen: only they follow the
    // playhead.
    bool showsAreaControls() const;

    // The key list's height in points for `keys` keys: 28 points a row with 4 between, at most
    // 116 (it scrolls beyond).
    static int keyListHeight(std::size_t keys);
    // A target's entry in "Применить к": its name, with " · " and its start when another
    // target of another id has the same name.
    static QString targetTitle(const VideoMediaOverlay& target,
                               const std::vector<VideoMediaOverlay>& targets);

private:
    // The shown region as the list holds it now; none once it is gone.
    std::optional<VideoBlurRegion> current() const;
    // Hands the region, changed by `change`, to updateBlurRegion.
    template <class Change> void write(Change change);
    void adjusting(bool began);
    void refreshTarget(const VideoBlurRegion& region);
    void refreshMask(const VideoBlurRegion& region);
    void refreshArea(const VideoBlurRegion& region);
    void rebuildKeys(const VideoBlurRegion& region);
    void chooseTarget(int index);
    void pressBoxButton();

    EditorViewModel& model;
    VideoBlurEditing& blur;
    QUuid shownID;
    // The keys the list was built for: their ids and times.
    std::vector<std::pair<QUuid, double>> shownKeys;

    QWidget* targetBlock;
    QComboBox* target;
    QLabel* targetNote;
    QCheckBox* fullFrame;
    SegmentedPicker* mode;
    QLabel* modeNote;
    QWidget* invertedRow;
    SegmentedPicker* inverted;
    QLabel* invertedNote;
    QCheckBox* fadesIn;
    QPushButton* refineSelection;
    QWidget* maskBlock;
    QLabel* maskIcon;
    QLabel* maskStatus;
    QPushButton* analyzeMask;
    QCheckBox* blurEnabled;
    FilledValueControl* strength;
    FilledValueControl* exposure;
    FilledValueControl* saturation;
    ScrubbableTimeField* start;
    ScrubbableTimeField* end;
    QWidget* area;
    QLabel* keyCount;
    QPushButton* addKey;
    QScrollArea* keyList;
    QVBoxLayout* keyRows;
    QPushButton* clearKeys;
    QLabel* keysNote;
    QPushButton* track;
    QLabel* trackNote;
    QPushButton* edit;
};

} // namespace morvane
