#pragma once

#include "subtitles/views/SubtitleStyleControl.h"

namespace morvane {

class SubtitleStylePicker;

// "Показ": the whole line ("Вся реплика") or one spoken word at a time ("По одному слову").
class SubtitleDisplayModeControl : public SubtitleStyleControl {
    Q_OBJECT
public:
    SubtitleDisplayModeControl(SubtitleEditing& subtitles, const SubtitleStyle& style,
                               QWidget* parent = nullptr);
    SubtitleStylePicker& picker() { return *choice; }

private:
    void showStyle(const SubtitleStyle& style) override;

    SubtitleStylePicker* choice;
};

} // namespace morvane
