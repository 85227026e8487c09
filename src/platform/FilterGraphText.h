#pragma once

#include <QString>

namespace morvane::FilterGraphText {

// Escapes a path or a text so that it arrives unchanged as the value of one filter option
// inside a filter graph (e.g. movie=<value>, subtitles=filename=<value>). Two levels apply:
// the option level ('\', '\'' and ':'), then the graph level ('\', '\'', '[', ']', ',', ';').
// White space at either end is escaped too, since ffmpeg trims it otherwise.
//   /tmp/it's:1.srt  ->  /tmp/it\\\'s\\:1.srt
QString optionValue(const QString& text);

// One escaping level, as ffmpeg's backslash escaping does it: '\', '\'' and `specials` get a
// backslash, and so does white space at the first or the last position.
QString escapeLevel(const QString& text, const QString& specials);

// Whether every character of a pad label (written without brackets) is a letter, a mark or a
// digit of any script, or "_". The length limit belongs to each stage: see isValidLabel.
bool validLabel(const QString& text);

// A usable pad label: not empty, at most `maxLength` user-perceived characters, and made of
// validLabel's characters only.
bool isValidLabel(const QString& text, qsizetype maxLength = 120);

} // namespace morvane::FilterGraphText
