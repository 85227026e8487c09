#pragma once

#include "foreground/VideoBlurObjectSelectionSetup.h"
#include "foreground/views/SubjectSelectionState.h"

class QDialog;
class QWidget;

namespace morvane {

class VideoBlurEditing;

// The sheet of the blur region's one-frame editor, for the window to show while the blur editing
// holds a set-up: the subject selection editor in which the object to blur is outlined, or the
// panel crop editor in its area mode in which the box of a region on an inserted video is drawn
// on that video's frame. Applying and cancelling go to the blur editing's commands, which close
// the sheet.
class BlurSelectionSheet {
public:
    static inline const QString objectTitle = QStringLiteral("Выделение объекта");
    static inline const QString objectDetail =
        QStringLiteral("Обведите любой предмет. Можно добавлять предметы и уточнять выбор кистью.");
    static inline const QString objectAction = QStringLiteral("Применить и рассчитать маску");

    // `maskService` recognises the outlined object (the standard one when empty).
    static QDialog* make(VideoBlurEditing& blur, const VideoBlurObjectSelectionSetup& setup,
                         QWidget* parent, SubjectSelectionState::MaskService maskService = {});
};

} // namespace morvane
