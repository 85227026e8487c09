#pragma once

#include "subtitles/views/SubtitleStyleControl.h"

class QCheckBox;

namespace morvane {

class FilledValueControl;

// The word timing of the one-word mode: "Минимум показа слова" in milliseconds (100…400 ms in
// steps of 25; a scrub is one undo step), the springy appearance and disappearance, and a note.
class SubtitleWordTimingControl : public SubtitleStyleControl {
    Q_OBJECT
public:
    SubtitleWordTimingControl(SubtitleEditing& subtitles, const SubtitleStyle& style,
                              QWidget* parent = nullptr);
    FilledValueControl& minimumDuration() { return *minimum; }
    QCheckBox& spring() { return *entrySpring; }
    QCheckBox& exitSpring() { return *leavingSpring; }

private:
    void showStyle(const SubtitleStyle& style) override;

    FilledValueControl* minimum;
    QCheckBox* entrySpring;
    QCheckBox* leavingSpring;
};

} // namespace morvane
