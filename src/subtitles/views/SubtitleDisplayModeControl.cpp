/*
 * Offers the subtitle display modes in a picker and writes the picked one into the style. An
 * incoming style fills the picker through `showStyle`, and a pick goes out through the base
 * class's `change`; both use a mode's position in `allSubtitleDisplayModes` as the picker's value.
 */
#include "subtitles/views/SubtitleDisplayModeControl.h"

#include "subtitles/views/SubtitleStylePicker.h"

#include <QVBoxLayout>

#include <vector>

namespace morvane {

SubtitleDisplayModeControl::SubtitleDisplayModeControl(SubtitleEditing& subtitles,
                                                       const SubtitleStyle& style, QWidget* parent)
    : SubtitleStyleControl(subtitles, parent),
      choice(new SubtitleStylePicker(QStringLiteral("Показ"), this)) {
    setObjectName(QStringLiteral("subtitleDisplayMode"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(choice);
    setToolTip(QStringLiteral("Вся реплика или только произносимое слово. Режим применяется к "
                              "предпросмотру, видео и SRT."));
    // The inner lambda holds `value` by reference, so `change` has to run it before `onPick`
    // returns.
    choice->onPick = [this](const QVariant& value) {
        change([&](SubtitleStyle& changed) {
            changed.displayMode = allSubtitleDisplayModes[std::size_t(value.toInt())];
        });
    };
    setStyle(style);
}

void SubtitleDisplayModeControl::showStyle(const SubtitleStyle& style) {
    std::vector<SubtitleStylePicker::Entry> entries;
    int current = 0;
    // The second mode is entered with the value 1, and picking it reads element 1 of the same
    // array.
    for (std::size_t i = 0; i < allSubtitleDisplayModes.size(); ++i) {
        entries.emplace_back(title(allSubtitleDisplayModes[i]), int(i));
        if (allSubtitleDisplayModes[i] == style.displayMode)
            current = int(i);
    }
    choice->setEntries(entries, current);
}

} // namespace morvane
