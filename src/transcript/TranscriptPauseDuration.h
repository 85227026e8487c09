#pragma once

#include <QString>

#include <optional>

// Pause lengths as the transcript editor shows them and reads them back: seconds with three
// decimals and a decimal comma.
namespace morvane::TranscriptPauseDuration {

// "0,250" for a quarter of a second; a negative or non-finite length reads "0,000".
QString format(double seconds);

// The length of silence to keep that the user typed for a pause `pause` seconds long: "," or
// "." as the decimal point, white space around it ignored, rounded to whole milliseconds (halves
// away from zero). None when it does not parse, is negative or not finite, or is not shorter
// than the pause once rounded. 0 keeps nothing of the pause.
std::optional<double> value(const QString& text, double pause);

} // namespace morvane::TranscriptPauseDuration
