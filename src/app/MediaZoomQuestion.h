#pragma once

#include "media/editing/MediaZoomChoice.h"

#include <QMessageBox>

namespace morvane {

class VideoMediaEditing;

// "Что приблизить?": a click that places an auto zoom landed on a media overlay. "Всё видео"
// places an ordinary auto zoom at the click, "Только медиа в его границах" a zoom inside the
// overlay; "Отмена", Escape or closing the window places nothing.
class MediaZoomQuestion : public QMessageBox {
    Q_OBJECT
public:
    MediaZoomQuestion(VideoMediaEditing& media, MediaZoomChoice choice, QWidget* parent = nullptr);

    QAbstractButton& wholeVideoButton() { return *wholeVideo; }
    QAbstractButton& onlyMediaButton() { return *onlyMedia; }

private:
    QAbstractButton* wholeVideo;
    QAbstractButton* onlyMedia;
};

} // namespace morvane
