#pragma once

#include "subtitles/views/SubtitleStyleControl.h"

namespace morvane {

class SubtitleStylePicker;

// "Расположение": "Сверху" (25 %), "По центру" (55 %), "Снизу" (88 %), and for any other stored
// position one more entry "Своё · N %" (N the whole percent, cut toward zero) that keeps it.
class SubtitlePositionControl : public SubtitleStyleControl {
    Q_OBJECT
public:
    SubtitlePositionControl(SubtitleEditing& subtitles, const SubtitleStyle& style,
                            QWidget* parent = nullptr);
    SubtitleStylePicker& picker() { return *choice; }

private:
    void showStyle(const SubtitleStyle& style) override;

    SubtitleStylePicker* choice;
};

} // namespace morvane
