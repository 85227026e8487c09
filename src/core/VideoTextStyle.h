#pragma once

#include "core/VideoRGBA.h"
#include "core/VideoTextBackgroundMode.h"
#include "platform/Json.h"

#include <QString>

#include <cstddef>
#include <optional>

namespace morvane {

// How a text looks: font, colours and the plate behind it. Shared by text overlays and the
// dynamic overlays. Sizes (font, paddings, corner radius) are points of a frame whose shorter
// side is 720 pixels.
struct VideoTextStyle {
    std::optional<QString> fontName; // absent: the system font
    double fontSize = 44;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    VideoRGBA textColor = VideoRGBA::white;
    bool backgroundEnabled = false;
    double backgroundOpacity = 0.5; // of the plate
    VideoRGBA backgroundColor = VideoRGBA::black;
    double paddingHorizontal = 12;
    double paddingVertical = 12;
    double cornerRadius = 10;
    VideoTextBackgroundMode backgroundMode = VideoTextBackgroundMode::color;
    double backgroundBlurRadius = 12;
    double blockOpacity = 1; // of text and plate together

    // The single padding of older documents: reads the horizontal one, sets both.
    double padding() const { return paddingHorizontal; }
    void setPadding(double value) { paddingHorizontal = paddingVertical = value; }

    bool operator==(const VideoTextStyle&) const = default;

    bool isValid() const;
};

// Writes "fontName" only when present, every other field always, and the legacy "padding"
// (the horizontal padding) for readers that know only one padding.
void to_json(Json& j, const VideoTextStyle& style);
// Every key is optional; a missing padding falls back to the legacy "padding", then to 12.
// Does not check validity.
void from_json(const Json& j, VideoTextStyle& style);

} // namespace morvane

template <> struct std::hash<morvane::VideoTextStyle> {
    std::size_t operator()(const morvane::VideoTextStyle& style) const noexcept;
};
