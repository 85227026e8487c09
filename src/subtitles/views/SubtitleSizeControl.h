#pragma once

#include "subtitles/views/SubtitleStyleControl.h"

namespace morvane {

class FilledValueControl;

// "Размер субтитров": the text size, 2…10 % in steps of 0.1. A scrub is one gesture of the
// editor (one undo step); every value it passes is stored.
class SubtitleSizeControl : public SubtitleStyleControl {
    Q_OBJECT
public:
    SubtitleSizeControl(SubtitleEditing& subtitles, const SubtitleStyle& style,
                        QWidget* parent = nullptr);
    FilledValueControl& input() { return *value; }

private:
    void showStyle(const SubtitleStyle& style) override;

    FilledValueControl* value;
};

} // namespace morvane
