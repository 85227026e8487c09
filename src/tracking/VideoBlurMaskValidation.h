#pragma once

#include <QByteArray>
#include <QHash>

#include <list>
#include <mutex>

namespace morvane {

// The process-wide cache of mask PNG checks, keyed by the PNG bytes: masks are validated on
// every edit, load and export, and decoding them each time would be wasted work. At most 2,048
// answers and 64 MiB of PNG bytes are kept; the least recently used go first. Safe from any
// thread.
class VideoBlurMaskValidation {
public:
    static constexpr qsizetype countLimit = 2048;
    static constexpr qsizetype costLimit = 64 * 1024 * 1024;

    VideoBlurMaskValidation() = default;
    VideoBlurMaskValidation(const VideoBlurMaskValidation&) = delete;
    VideoBlurMaskValidation& operator=(const VideoBlurMaskValidation&) = delete;

    // The one cache of the process, made on first use.
    static VideoBlurMaskValidation& shared();

    // Whether the bytes hold exactly one PNG image of 1…512 pixels per side that decodes. The
    // answer, positive or negative, is kept for the next check of the same bytes.
    bool isValidPng(const QByteArray& png);

    // Whether an answer for these bytes is held (for tests and diagnostics).
    bool contains(const QByteArray& png) const;
    qsizetype count() const;

    // The check itself, without the cache.
    static bool checkPng(const QByteArray& png);

private:
    struct Entry {
        QByteArray png;
        bool valid = false;
    };
    using Entries = std::list<Entry>;

    void insert(const QByteArray& png, bool valid);

    mutable std::mutex mutex;
    Entries entries; // most recently used first
    QHash<QByteArray, Entries::iterator> index;
    qsizetype cost = 0;
};

} // namespace morvane
