#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <tuple>

namespace morvane {

// What the file system says about one file, read once for the identities and cache keys built
// on it. The path is resolved through symbolic links and standardised first, so two names of
// one file give the same facts.
struct FileFacts {
    QString resolvedPath;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    // Modification time in seconds since 1970, with the nanoseconds as a fraction.
    std::optional<double> modificationTime;
    bool isRegularFile = false;
    // The user id of the file's owner.
    std::uint32_t owner = 0;

    bool operator==(const FileFacts&) const = default;

    // One version of one file: the resolved path, device, inode, size and modification time.
    // The key of the in-memory caches of what was read from a file.
    using Identity = std::tuple<QString, std::uint64_t, std::uint64_t, std::int64_t, double>;
    Identity identity() const;

    // Reads the facts of an existing file; no value when it cannot be resolved or stat'ed.
    static std::optional<FileFacts> read(const QString& path);

    // The modification time as text: the shortest round-trip form, always with a fraction
    // ("1700000000.25", "1700000000.0"), or "0.0" when the time is unknown.
    QString modificationTimeText() const;
};

} // namespace morvane
