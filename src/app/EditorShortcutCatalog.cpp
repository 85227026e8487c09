/*
 * Groups the registry's help lines under fixed section titles and renders them as plain text.
 * helpText is built on sections, and both read the registry anew on each call, so the result
 * follows the commands registered at that time.
 */
#include "app/EditorShortcutCatalog.h"

#include "editor/EditorCommandRegistry.h"

#include <QStringList>

namespace morvane::EditorShortcutCatalog {

std::vector<Section> sections(const EditorCommandRegistry& commands) {
    using Kind = EditorShortcutHelp::Section;
    // The rows set the display order, whatever the order of registration. A line whose kind has no
    // row matches nothing and is dropped, so a new kind needs a row here.
    std::vector<std::pair<Kind, Section>> table{
        {Kind::viewing, {QStringLiteral("Просмотр"), {}}},
        {Kind::editing, {QStringLiteral("Монтаж"), {}}},
        {Kind::projectAndExport, {QStringLiteral("Проект и экспорт"), {}}},
    };
    for (const EditorShortcutHelp& line : commands.help())
        for (auto& [kind, section] : table)
            if (kind == line.section)
                section.entries.push_back({line.keys, line.detail});
    std::vector<Section> shown;
    for (auto& [kind, section] : table)
        if (!section.entries.empty())
            shown.push_back(std::move(section));
    return shown;
}

const QString& inputNote() {
    static const QString note = QStringLiteral(
        "Буквенные клавиши работают и в русской раскладке. В текстовых и числовых полях, окнах "
        "настроек и диалогах сохраняется обычный ввод. Удержание Q, W, C, Space, J или L не "
        "повторяет действие; K + J/L допускает повтор покадрового шага.");
    return note;
}

QString helpText(const EditorCommandRegistry& commands) {
    QStringList blocks;
    for (const Section& section : sections(commands)) {
        QStringList lines{section.title};
        for (const Entry& entry : section.entries)
            lines.append(entry.keys + QStringLiteral(" — ") + entry.detail);
        blocks.append(lines.join(u'\n'));
    }
    // With no help lines the note is the only block, and join then adds no empty lines around it.
    blocks.append(inputNote());
    return blocks.join(QStringLiteral("\n\n"));
}

} // namespace morvane::EditorShortcutCatalog
