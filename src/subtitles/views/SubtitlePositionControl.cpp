/*
 * Offers three fixed heights for the subtitles and stores the picked one through the base class's
 * change(). The base then calls showStyle() with the style the editor holds, which builds the
 * entries anew and marks the one that matches.
 */
#include "subtitles/views/SubtitlePositionControl.h"

#include "subtitles/views/SubtitleStylePicker.h"

#include <QVBoxLayout>

#include <cmath>
#include <vector>

namespace morvane {

SubtitlePositionControl::SubtitlePositionControl(SubtitleEditing& subtitles,
                                                 const SubtitleStyle& style, QWidget* parent)
    : SubtitleStyleControl(subtitles, parent),
      choice(new SubtitleStylePicker(QStringLiteral("Расположение"), this)) {
    setObjectName(QStringLiteral("subtitlePosition"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(choice);
    setToolTip(QStringLiteral("Положение субтитров в предпросмотре и экспортированном видео."));
    choice->onPick = [this](const QVariant& value) {
        change([&](SubtitleStyle& changed) { changed.position = value.toDouble(); });
    };
    // Goes through setStyle() and not straight to showStyle(), so that the base also keeps the
    // style that the next change() copies.
    setStyle(style);
}

void SubtitlePositionControl::showStyle(const SubtitleStyle& style) {
    std::vector<SubtitleStylePicker::Entry> entries{{QStringLiteral("Сверху"), 25.0},
                                                    {QStringLiteral("По центру"), 55.0},
                                                    {QStringLiteral("Снизу"), 88.0}};
    int current = -1;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].second.toDouble() == style.position)
            current = int(i);
    // A stored 60.7 equals none of the presets, so a fourth entry at index 3 reads 60 % but
    // carries 60.7; picking it stores the exact value again.
    if (current < 0) {
        current = int(entries.size());
        const auto whole = static_cast<long long>(std::trunc(style.position));
        entries.emplace_back(QStringLiteral("Своё · ") + QString::number(whole) +
                                 QStringLiteral(" %"),
                             style.position);
    }
    choice->setEntries(entries, current);
}

} // namespace morvane
