#pragma once

#include <QHashFunctions>
#include <QUuid>

#include <cstddef>
#include <functional>

namespace morvane {

// The object a subject cut-out belongs to: a text overlay, a media overlay or a subtitle cue of
// the live selection, each named by its id. The key of the editor's foreground caches and the
// argument of every foreground command; never stored in a project.
struct VideoForegroundTarget {
    // In this order; the order is part of the hash.
    enum class Kind { text, media, subtitle };

    Kind kind = Kind::text;
    QUuid id;

    static VideoForegroundTarget text(const QUuid& id) { return {Kind::text, id}; }
    // Also the blur feature's target while it picks the object of one of its regions (the id is
    // the region's).
    static VideoForegroundTarget media(const QUuid& id) { return {Kind::media, id}; }
    static VideoForegroundTarget subtitle(const QUuid& id) { return {Kind::subtitle, id}; }

    // Equal only with the same kind and id: a text and a media overlay sharing an id differ.
    bool operator==(const VideoForegroundTarget&) const = default;
};

// Combines the kind's index, then the id.
std::size_t qHash(const VideoForegroundTarget& target, std::size_t seed = 0) noexcept;

} // namespace morvane

template <> struct std::hash<morvane::VideoForegroundTarget> {
    std::size_t operator()(const morvane::VideoForegroundTarget& target) const noexcept {
        return morvane::qHash(target);
    }
};
