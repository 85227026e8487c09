#pragma once

#include <QString>

namespace morvane {

// The identity each source video had when the editor opened it (device, inode, size and
// modification time, through FileFacts), so that what is made from that path later (exports,
// proxies) can tell that the file has been replaced or changed since and refuse. Any thread.
namespace OpenedSources {

// Notes the identity `path` has now (a path that cannot be read is noted as such).
void record(const QString& path);

// Whether `path` still names the file it named when it was noted, unaltered (a path never noted
// does).
bool isAsOpened(const QString& path);

// Throws SourceChangedError unless isAsOpened(path).
void check(const QString& path);

} // namespace OpenedSources
} // namespace morvane
