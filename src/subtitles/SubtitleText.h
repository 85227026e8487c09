#pragma once

#include <QString>

#include <vector>

namespace morvane::SubtitleText {

// Characters with the Unicode White_Space property: spaces (also no-break and ideographic
// ones), tabs and line breaks. Every one of them lies in the Basic Multilingual Plane, so a
// UTF-16 unit decides it.
bool isWhiteSpace(char16_t unit);

// The tokens of a line: the text split at every white-space character, empty pieces dropped,
// in order. Word lists and typography blocks address a line's words by token position.
std::vector<QString> tokens(const QString& text);

// The text without leading and trailing white space and line breaks.
QString trimmed(const QString& text);

} // namespace morvane::SubtitleText
