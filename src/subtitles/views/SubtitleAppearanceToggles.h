#pragma once

#include "subtitles/views/SubtitleStyleControl.h"

class QCheckBox;

namespace morvane {

// "Подсветка слов" and "Подложка субтитров", side by side (`horizontal`) or one above the
// other.
class SubtitleAppearanceToggles : public SubtitleStyleControl {
    Q_OBJECT
public:
    SubtitleAppearanceToggles(SubtitleEditing& subtitles, const SubtitleStyle& style,
                              bool horizontal, QWidget* parent = nullptr);
    QCheckBox& highlight() { return *highlightWords; }
    QCheckBox& plate() { return *background; }

private:
    void showStyle(const SubtitleStyle& style) override;

    QCheckBox* highlightWords;
    QCheckBox* background;
};

} // namespace morvane
