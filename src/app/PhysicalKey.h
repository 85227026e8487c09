#pragma once

#include <QKeyEvent>

#include <optional>
#include <span>

namespace morvane {

// The keys that the editor's single-key commands use, named by their position on a US
// keyboard. Commands are matched by the physical key, so that they work in every layout (the
// key of ";" reads "Ж" in the Russian one).
enum class PhysicalKey {
    i,
    o,
    c,
    q,
    w,
    space,
    k,
    j,
    l,
    semicolon,
    backspace,
    forwardDelete,
    left,
    right,
    escape,
};

namespace PhysicalKeys {

struct Entry {
    PhysicalKey key;
    // The key's native scan code under X11 and Wayland (the evdev code + 8).
    quint32 scanCode;
};

// The editor's keys with their scan codes.
std::span<const Entry> table();

// The key of an event: by its native scan code when the event carries one, else (an event made
// by the program itself, a platform without scan codes) by its Qt key.
std::optional<PhysicalKey> of(const QKeyEvent& event);

// The Qt key that the key with this native scan code gives in the US layout; none for a key
// outside the layout's letters, digits, punctuation and the editing keys.
std::optional<Qt::Key> usLayoutKey(quint32 scanCode);

// The native scan code of a key (for events that tests and tools make).
quint32 scanCode(PhysicalKey key);
// The Qt key of a key in the US layout.
Qt::Key qtKey(PhysicalKey key);

} // namespace PhysicalKeys
} // namespace morvane
