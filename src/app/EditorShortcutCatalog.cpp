#include "app/EditorShortcutCatalog.h"

#include <QStringList>

namespace morvane::EditorShortcutCatalog {

const std::vector<Section>& sections() {
    static const std::vector<Section> table{
        {QStringLiteral("Просмотр"),
         {
             {QStringLiteral("Space / K"),
              QStringLiteral("Воспроизведение от курсора / пауза. K сразу ставит просмотр на "
                             "паузу; короткое K из паузы запускает просмотр при отпускании.")},
             {QStringLiteral("J / L"),
              QStringLiteral("Просмотр назад без звука / вперёд. Каждое новое нажатие той же "
                             "клавиши удваивает скорость: 1×, 2×, 4×, 8×, 16×. Смена направления "
                             "начинает с 1×.")},
             {QStringLiteral("Удерживать K + J / L"),
              QStringLiteral("Предыдущий / следующий кадр. Сначала зажмите K, затем нажимайте J "
                             "или L; отпускание K после покадрового шага оставляет паузу.")},
             {QStringLiteral("; / Ж"),
              QStringLiteral("Включить или выключить звук выбранного кадра при шаге K + J / L.")},
             {QStringLiteral("← / →"), QStringLiteral("Предыдущий / следующий кадр.")},
             {QStringLiteral("Shift ← / →"), QStringLiteral("Назад / вперёд на 5 секунд.")},
             {QStringLiteral("Alt ← / →"),
              QStringLiteral("Предыдущий / следующий ключевой кадр видеокодека.")},
             {QStringLiteral("Ctrl Shift F"),
              QStringLiteral("Полноэкранный просмотр / возврат в редактор.")},
             {QStringLiteral("Esc"),
              QStringLiteral(
                  "Выйти из полноэкранного просмотра или завершить размещение области.")},
         }},
        {QStringLiteral("Монтаж"),
         {
             {QStringLiteral("C / Ctrl B"),
              QStringLiteral("Разрезать основное видео в позиции курсора.")},
             {QStringLiteral("Q"),
              QStringLiteral("Удалить слева от курсора до начала текущей части со сдвигом. На "
                             "разрезе удаляется часть слева. Одно нажатие — одно удаление.")},
             {QStringLiteral("W"),
              QStringLiteral("Удалить справа от курсора до следующего разреза со сдвигом. На "
                             "разрезе удаляется часть справа; в конце видео действие ничего не "
                             "меняет.")},
             {QStringLiteral("I / O"),
              QStringLiteral("Установить вход / выход в позиции курсора.")},
             {QStringLiteral("Backspace / Delete"),
              QStringLiteral("Удалить выбранный клип, медиа или эффект на таймлайне. При "
                             "удалении части основной дорожки соседние части сдвигаются.")},
             {QStringLiteral("Ctrl D"),
              QStringLiteral("Добавить выбранный диапазон в список фрагментов.")},
             {QStringLiteral("Ctrl Z / Ctrl Shift Z"),
              QStringLiteral("Отменить / повторить изменение.")},
         }},
        {QStringLiteral("Проект и экспорт"),
         {
             {QStringLiteral("Ctrl O"), QStringLiteral("Открыть видео или проект.")},
             {QStringLiteral("Ctrl S"), QStringLiteral("Сохранить проект.")},
             {QStringLiteral("Ctrl Shift S"), QStringLiteral("Сохранить проект как новый файл.")},
             {QStringLiteral("Ctrl E"), QStringLiteral("Открыть экспорт выбранного диапазона.")},
             {QStringLiteral("Ctrl Shift E"), QStringLiteral("Экспортировать все фрагменты.")},
             {QStringLiteral("Ctrl Shift J"), QStringLiteral("Сохранить текущий кадр в JPEG.")},
         }},
    };
    return table;
}

const QString& inputNote() {
    static const QString note = QStringLiteral(
        "Буквенные клавиши работают и в русской раскладке. В текстовых и числовых полях, окнах "
        "настроек и диалогах сохраняется обычный ввод. Удержание Q, W, C, Space, J или L не "
        "повторяет действие; K + J/L допускает повтор покадрового шага.");
    return note;
}

QString helpText() {
    QStringList blocks;
    for (const Section& section : sections()) {
        QStringList lines{section.title};
        for (const Entry& entry : section.entries)
            lines.append(entry.keys + QStringLiteral(" — ") + entry.detail);
        blocks.append(lines.join(u'\n'));
    }
    blocks.append(inputNote());
    return blocks.join(QStringLiteral("\n\n"));
}

} // namespace morvane::EditorShortcutCatalog
