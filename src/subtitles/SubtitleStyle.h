#pragma once

#include "platform/Json.h"
#include "subtitles/SubtitleDisplayMode.h"

#include <QString>

namespace morvane {

// The look of every line of a subtitle track. A default-constructed style is the default look.
struct SubtitleStyle {
    double size = 5;      // text size, percent of the frame width
    double position = 88; // lower edge of the text box, percent of the frame height from the top
    QString color = QStringLiteral("white"); // "white", "yellow" or "mint"
    bool outline = true;
    bool highlightWords = false;
    bool background = false; // semi-transparent dark backdrop behind the text
    SubtitleDisplayMode displayMode = SubtitleDisplayMode::sentence;
    double wordMinimumDuration = 0.2; // s, minimum display time of a word in word mode
    bool wordSpring = true;           // springy appearance of a word in word mode
    bool wordExitSpring = false;      // springy disappearance of a word in word mode
    double widthFraction = 1;         // share of the usable frame width the text may take

    bool operator==(const SubtitleStyle&) const = default;

    // The numeric ranges and the colour name; a non-finite number is out of every range.
    bool isValid() const;
};

// Always writes all eleven keys.
void to_json(Json& j, const SubtitleStyle& value);
// Every key is optional and takes its default when missing, so {} reads as the default style.
void from_json(const Json& j, SubtitleStyle& value);

} // namespace morvane
