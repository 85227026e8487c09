/*
 * Edits the subtitle size with one value field whose changes go to the editor through the base
 * class. Each change comes back through showStyle(), so the field ends at the size the editor
 * holds.
 */
#include "subtitles/views/SubtitleSizeControl.h"

#include "controls/ExportViewStyle.h"
#include "controls/FilledValueControl.h"

#include <QVBoxLayout>

namespace morvane {

SubtitleSizeControl::SubtitleSizeControl(SubtitleEditing& subtitles, const SubtitleStyle& style,
                                         QWidget* parent)
    : SubtitleStyleControl(subtitles, parent),
      value(new FilledValueControl({.title = QStringLiteral("Размер субтитров"),
                                    .value = style.size,
                                    .lower = 2,
                                    .upper = 10,
                                    .step = 0.1,
                                    .symbol = QStringLiteral("textformat.size"),
                                    .unit = QStringLiteral("%"),
                                    .scale = 1,
                                    .decimals = 1},
                                   this)) {
    setObjectName(QStringLiteral("subtitleSize"));
    setFont(ExportViewStyle::font(11));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    column->addWidget(value);
    // Brackets the values that onChange stores during a scrub, which makes them one gesture.
    value->onEditingChanged = [this](bool began) { scrubbing(began); };
    value->onChange = [this](double size) {
        change([size](SubtitleStyle& changed) { changed.size = size; });
    };
    // Needed although the field already has its size: without it the base would hold a default
    // style, and the first change() would write that over the track's other settings.
    setStyle(style);
}

void SubtitleSizeControl::showStyle(const SubtitleStyle& style) {
    value->setValue(style.size);
}

} // namespace morvane
