#include "app/PhysicalKey.h"

#include <algorithm>
#include <array>

namespace morvane::PhysicalKeys {

namespace {

constexpr std::array entries{
    Entry{PhysicalKey::i, 31, Qt::Key_I},
    Entry{PhysicalKey::o, 32, Qt::Key_O},
    Entry{PhysicalKey::c, 54, Qt::Key_C},
    Entry{PhysicalKey::q, 24, Qt::Key_Q},
    Entry{PhysicalKey::w, 25, Qt::Key_W},
    Entry{PhysicalKey::space, 65, Qt::Key_Space},
    Entry{PhysicalKey::k, 45, Qt::Key_K},
    Entry{PhysicalKey::j, 44, Qt::Key_J},
    Entry{PhysicalKey::l, 46, Qt::Key_L},
    Entry{PhysicalKey::semicolon, 47, Qt::Key_Semicolon},
    Entry{PhysicalKey::backspace, 22, Qt::Key_Backspace},
    Entry{PhysicalKey::forwardDelete, 119, Qt::Key_Delete},
    Entry{PhysicalKey::left, 113, Qt::Key_Left},
    Entry{PhysicalKey::right, 114, Qt::Key_Right},
    Entry{PhysicalKey::escape, 9, Qt::Key_Escape},
};

const Entry& entry(PhysicalKey key) {
    return *std::find_if(entries.begin(), entries.end(),
                         [key](const Entry& each) { return each.key == key; });
}

} // namespace

std::span<const Entry> table() {
    return entries;
}

std::optional<PhysicalKey> of(const QKeyEvent& event) {
    const quint32 code = event.nativeScanCode();
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& each) {
        return code != 0 ? each.scanCode == code : each.qtKey == event.key();
    });
    if (found == entries.end())
        return std::nullopt;
    return found->key;
}

quint32 scanCode(PhysicalKey key) {
    return entry(key).scanCode;
}

Qt::Key qtKey(PhysicalKey key) {
    return entry(key).qtKey;
}

} // namespace morvane::PhysicalKeys
