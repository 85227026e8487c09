#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace morvane {

// What a finished outside program left behind. A non-zero status is an ordinary result here:
// each caller decides what it means (as a rule MorvaneError::processFailed).
struct ProcessResult {
    // The exit status; for a program ended by a signal, the number of that signal.
    std::int32_t terminationStatus = 0;
    QByteArray standardOutput;
    QByteArray standardError;

    bool operator==(const ProcessResult&) const = default;

    // Standard error as UTF-8, untrimmed; the empty text when the bytes are not valid UTF-8.
    QString standardErrorString() const;
};

} // namespace morvane
