#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace morvane::ConcatList {

// One entry of a concat list: a file name resolved by the demuxer against the list's own
// folder, the stated duration, already written by the caller's number format, and the frame
// rate a still picture is read at. An entry without duration closes a list of pictures.
struct Entry {
    QString fileName;
    std::optional<QString> duration;
    std::optional<QString> frameRate;

    bool operator==(const Entry&) const = default;
};

// The text of an "ffconcat version 1.0" list: the header line, then per entry "file '<name>'"
// (a "'" in the name written as '\''), when stated "option framerate <rate>" (lists with options
// are opened with "-safe 0") and "duration <text>", each line ending with a line feed.
QString text(const std::vector<Entry>& entries);

// Writes the list as UTF-8 in one step (a reader never sees half a list). Throws
// FileSystemError when it cannot be written.
void write(const QString& path, const std::vector<Entry>& entries);

} // namespace morvane::ConcatList
