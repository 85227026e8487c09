#pragma once

#include <QString>

#include <cstdint>

namespace morvane {

// Whether publishing may take the place of a file that already exists at the destination.
enum class Replace { no, yes };

enum class PublishOutcome {
    published,
    // The staged file is smaller than the caller's minimum; nothing was moved.
    tooSmall,
};

// Moves a complete staged file onto its destination in one step, so that the destination is
// either the old file or the whole new one. The staged file must lie on the destination's file
// system (beside it). Replace::yes is rename(2), which replaces an existing destination
// atomically; Replace::no is renameat2(RENAME_NOREPLACE), which fails with EEXIST instead. Where
// the file system does not know that flag (EINVAL: FUSE drives, NFS), Replace::no reserves the
// name with an empty file made by O_CREAT | O_EXCL and renames onto that placeholder, so an
// existing file is never replaced there either (EEXIST too).
//
// A staged file of fewer than `minimumBytes` bytes is not moved (tooSmall): 1 for a user's
// output, usableFileMinimumBytes for a cache entry. A failed stat or rename throws
// FileSystemError with the errno value and the destination's path; the caller picks the message.
// On every failure the staged file stays where it is: removing it is the caller's clean-up.
[[nodiscard]] PublishOutcome publishFile(const QString& staged, const QString& destination,
                                         std::int64_t minimumBytes, Replace replace);

// Gives the finished file at `source` a second name `destination` on the same file system: a
// hard link, or a copy where the file system has no links. Only for files that are never
// rewritten in place (published cache entries). Throws FileSystemError with the destination's
// path; a partial copy stays for the caller.
void linkOrCopy(const QString& source, const QString& destination);

// A cache entry or intermediate file counts as made only when it holds more than 64 bytes:
// anything smaller is a header without content or a leftover of an interrupted write.
inline constexpr std::int64_t usableFileMinimumBytes = 65;

// A regular file (after following links) of more than 64 bytes.
bool isUsableFile(const QString& path);

} // namespace morvane
