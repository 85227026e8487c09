#pragma once

#include "subtitles/SubtitleStyle.h"

#include <QWidget>

#include <functional>

namespace morvane {

class SubtitleEditing;

// The base of the subtitle style controls. A control keeps no state of its own: it shows the
// style its owner last gave it, and every change copies that style, replaces one field and
// hands the whole style to the editor, then shows what the editor holds (so a refused change
// shows the old style again).
class SubtitleStyleControl : public QWidget {
    Q_OBJECT
public:
    void setStyle(const SubtitleStyle& style);

protected:
    SubtitleStyleControl(SubtitleEditing& subtitles, QWidget* parent);

    // Shows `style` in the control's widgets without reporting a change.
    virtual void showStyle(const SubtitleStyle& style) = 0;
    void change(const std::function<void(SubtitleStyle&)>& edit);
    // The editor's gesture bracket of a scrub, for FilledValueControl::onEditingChanged.
    void scrubbing(bool began);

private:
    SubtitleEditing& subtitles;
    SubtitleStyle shown;
};

} // namespace morvane
