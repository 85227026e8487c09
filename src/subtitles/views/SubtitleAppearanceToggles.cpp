/*
 * Two checkboxes, each editing one flag of the subtitle style. A click passes change a small
 * function that sets only that flag, leaving the other style fields alone. In the opposite
 * direction, showStyle copies a style into the boxes without triggering those edits.
 */
#include "subtitles/views/SubtitleAppearanceToggles.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QSignalBlocker>

namespace morvane {

SubtitleAppearanceToggles::SubtitleAppearanceToggles(SubtitleEditing& subtitles,
                                                     const SubtitleStyle& style, bool horizontal,
                                                     QWidget* parent)
    : SubtitleStyleControl(subtitles, parent),
      highlightWords(new QCheckBox(QStringLiteral("Подсветка слов"), this)),
      background(new QCheckBox(QStringLiteral("Подложка субтитров"), this)) {
    setObjectName(QStringLiteral("subtitleAppearance"));
    highlightWords->setObjectName(QStringLiteral("highlightWords"));
    highlightWords->setToolTip(
        QStringLiteral("Текущее слово выделяется цветом при воспроизведении и экспорте видео."));
    background->setObjectName(QStringLiteral("background"));
    background->setToolTip(
        QStringLiteral("Полупрозрачная тёмная подложка для читаемости на светлом фоне."));
    auto* layout =
        new QBoxLayout(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(horizontal ? 24 : 8);
    // In a column, left alignment keeps each box at its natural width instead of stretching it
    // across.
    const Qt::Alignment alignment = horizontal ? Qt::AlignVCenter : Qt::AlignLeft;
    layout->addWidget(highlightWords, 0, alignment);
    layout->addWidget(background, 0, alignment);
    connect(highlightWords, &QCheckBox::toggled, this, [this](bool checked) {
        // The state is captured by value, so the function does not depend on this handler's
        // parameter still existing.
        change([checked](SubtitleStyle& changed) { changed.highlightWords = checked; });
    });
    connect(background, &QCheckBox::toggled, this, [this](bool checked) {
        change([checked](SubtitleStyle& changed) { changed.background = checked; });
    });
    setStyle(style);
}

void SubtitleAppearanceToggles::showStyle(const SubtitleStyle& style) {
    // Both blockers must stand before the first setChecked, which emits toggled whenever the state
    // differs and would report the shown style as a user's edit.
    const QSignalBlocker quietHighlight(highlightWords);
    const QSignalBlocker quietBackground(background);
    highlightWords->setChecked(style.highlightWords);
    background->setChecked(style.background);
}

} // namespace morvane
