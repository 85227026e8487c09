#pragma once

#include "core/VideoOverlayTransform.h"

#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;

namespace morvane {

class DisclosureGroup;
class FilledValueControl;
class VideoPivotControl;

// The rotation and transform-centre section of the media and text inspectors: a folding group
// "Поворот и центр" (folded whenever the section is made) with the rotation, the centre control
// and a reset button. It keeps no document state: it shows the transform it is given (none shows
// as the identity) and reports every edit through `onChange` as a whole transform built from the
// shown one, so the first edit of an overlay without a transform gives it one; the reset reports
// none. `onEditing(true)` … `onEditing(false)` bracket each rotation gesture and each centre
// gesture; the folding header and the reset never call it.
//
// Object names: "overlayTransform.disclosure" (the header), "overlayTransform.rotation",
// "overlayTransform.pivot", "overlayTransform.reset".
class VideoOverlayTransformControls : public QWidget {
    Q_OBJECT
public:
    explicit VideoOverlayTransformControls(QWidget* parent = nullptr);
    ~VideoOverlayTransformControls() override;

    void setValue(const std::optional<VideoOverlayTransform>& value);
    const std::optional<VideoOverlayTransform>& value() const { return current; }
    // The transform the controls show and edit: the value, or the identity without one.
    VideoOverlayTransform shown() const { return current.value_or(VideoOverlayTransform()); }

    DisclosureGroup& disclosure() { return *group; }
    FilledValueControl& rotation() { return *rotationField; }
    VideoPivotControl& pivot() { return *pivotControl; }
    QPushButton& reset() { return *resetButton; }

    std::function<void(bool)> onEditing;
    std::function<void(const std::optional<VideoOverlayTransform>&)> onChange;

private:
    void report(const std::optional<VideoOverlayTransform>& value);
    void editing(bool began) const;

    std::optional<VideoOverlayTransform> current;
    DisclosureGroup* group;
    FilledValueControl* rotationField;
    VideoPivotControl* pivotControl;
    QPushButton* resetButton;
};

} // namespace morvane
