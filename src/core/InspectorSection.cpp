/*
 * Keeps the key, title and icon name of each section in one compile-time table and answers the
 * lookups by using the section's numeric value as the row index. The list of cases is derived from
 * the same table, so the two cannot drift apart. Rail membership is the one fact held elsewhere,
 * in a switch.
 */
#include "core/InspectorSection.h"

#include <array>

namespace morvane::InspectorSections {

namespace {

struct Row {
    InspectorSection section;
    // Differs from the enumerator for exportSection, whose key is "export": that word is a C++
    // keyword and cannot be an enumerator.
    const char16_t* raw;
    const char16_t* title;
    const char* icon;
};

// Rows stand in the enum's declaration order: blur has the value 3 and is row 3. A section
// inserted into the enum needs its row at the same place, or later lookups return a neighbour's
// texts.
constexpr std::array rows{
    Row{InspectorSection::file, u"file", u"Файл и папка", "folder.badge.gearshape"},
    Row{InspectorSection::range, u"range", u"Диапазон", "selection.pin.in.out"},
    Row{InspectorSection::vertical, u"vertical", u"Кадр 9:16", "rectangle.portrait"},
    Row{InspectorSection::blur, u"blur", u"Объект и фон", "drop.halffull"},
    Row{InspectorSection::autoZoom, u"autoZoom", u"Автоприближение", "plus.magnifyingglass"},
    Row{InspectorSection::speed, u"speed", u"Скорость", "speedometer"},
    Row{InspectorSection::text, u"text", u"Текст", "textformat"},
    Row{InspectorSection::audio, u"audio", u"Аудио", "waveform"},
    Row{InspectorSection::media, u"media", u"Медиа", "photo.on.rectangle"},
    Row{InspectorSection::dynamic, u"dynamic", u"Динамический", "timer"},
    Row{InspectorSection::subtitles, u"subtitles", u"Субтитры", "captions.bubble"},
    Row{InspectorSection::segments, u"segments", u"Фрагменты", "square.stack"},
    Row{InspectorSection::exportSection, u"export", u"Экспорт", "arrow.down.to.line"},
};

// Static storage lets allCases() return a span that never dangles.
constexpr std::array<InspectorSection, rows.size()> cases = [] {
    std::array<InspectorSection, rows.size()> all{};
    for (std::size_t index = 0; index < rows.size(); ++index)
        all[index] = rows[index].section;
    return all;
}();

const Row& row(InspectorSection section) {
    return rows[static_cast<std::size_t>(section)];
}

} // namespace

std::span<const InspectorSection> allCases() {
    return cases;
}

QString rawValue(InspectorSection section) {
    return QString::fromUtf16(row(section).raw);
}

QString title(InspectorSection section) {
    return QString::fromUtf16(row(section).title);
}

QString icon(InspectorSection section) {
    return QString::fromLatin1(row(section).icon);
}

bool isOnRail(InspectorSection section) {
    switch (section) {
    case InspectorSection::range:
    case InspectorSection::text:
    case InspectorSection::audio:
    case InspectorSection::media:
    case InspectorSection::exportSection:
        return false;
    // A new section gets a rail button unless it is listed above.
    default:
        return true;
    }
}

} // namespace morvane::InspectorSections
