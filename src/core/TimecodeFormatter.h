#pragma once

#include <QString>

#include <optional>

// The one place where times become the timecode the user sees, typed timecode becomes a time,
// and a time becomes part of a file name. No state and no locale; safe on any thread.
namespace morvane::TimecodeFormatter {

// "HH:MM:SS.mmm" (or "HH:MM:SS"), rounded to whole milliseconds; hours do not wrap and may
// have more than two digits. Negative times count as 0; a time that is not finite gives
// "00:00:00.000" in both forms.
QString string(double seconds, bool includeMilliseconds = true);

// Reads "S", "M:S" or "H:M:S"; any piece may have a fraction, "," is accepted as the decimal
// separator and pieces after the first must be below 60. No value for anything else.
std::optional<double> seconds(const QString& text);

// "HH-MM-SS" of the whole seconds (cut, not rounded).
QString filenameComponent(double seconds);

} // namespace morvane::TimecodeFormatter
