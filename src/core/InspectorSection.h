#pragma once

#include <QString>

#include <span>

namespace morvane {

// The sections of the inspector sidebar; the editor model's `activeInspectorKey` holds the
// current one, and the raw values name them in object names and tests.
enum class InspectorSection {
    file,
    range,
    vertical,
    blur,
    autoZoom,
    speed,
    text,
    audio,
    media,
    dynamic,
    subtitles,
    segments,
    exportSection,
};

namespace InspectorSections {

// Every case in declaration order.
std::span<const InspectorSection> allCases();
QString rawValue(InspectorSection section);
QString title(InspectorSection section);
QString icon(InspectorSection section);
// Whether the tool rail has a button for the section (not range, text, audio, media, export).
bool isOnRail(InspectorSection section);

} // namespace InspectorSections
} // namespace morvane
