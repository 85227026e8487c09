/*
 * Translates between the editor's keys, native scan codes and Qt keys by linear search through two
 * constant tables. The wide table gives the US meaning of a scan code, and the narrow one pairs
 * each PhysicalKey with its code. The narrow table stores no Qt keys: that lookup goes from key to
 * code to US layout, so the two tables have to agree on the codes.
 */
#include "app/PhysicalKey.h"

#include <algorithm>
#include <array>
#include <utility>

namespace morvane::PhysicalKeys {

namespace {

// The US layout by native scan code: the rows of the main block, then the editing keys.
constexpr std::array<std::pair<quint32, Qt::Key>, 55> usLayout{{
    {10, Qt::Key_1},         {11, Qt::Key_2},           {12, Qt::Key_3},
    {13, Qt::Key_4},         {14, Qt::Key_5},           {15, Qt::Key_6},
    {16, Qt::Key_7},         {17, Qt::Key_8},           {18, Qt::Key_9},
    {19, Qt::Key_0},         {20, Qt::Key_Minus},       {21, Qt::Key_Equal},
    {24, Qt::Key_Q},         {25, Qt::Key_W},           {26, Qt::Key_E},
    {27, Qt::Key_R},         {28, Qt::Key_T},           {29, Qt::Key_Y},
    {30, Qt::Key_U},         {31, Qt::Key_I},           {32, Qt::Key_O},
    {33, Qt::Key_P},         {34, Qt::Key_BracketLeft}, {35, Qt::Key_BracketRight},
    {38, Qt::Key_A},         {39, Qt::Key_S},           {40, Qt::Key_D},
    {41, Qt::Key_F},         {42, Qt::Key_G},           {43, Qt::Key_H},
    {44, Qt::Key_J},         {45, Qt::Key_K},           {46, Qt::Key_L},
    {47, Qt::Key_Semicolon}, {48, Qt::Key_Apostrophe},  {49, Qt::Key_QuoteLeft},
    {51, Qt::Key_Backslash}, {52, Qt::Key_Z},           {53, Qt::Key_X},
    {54, Qt::Key_C},         {55, Qt::Key_V},           {56, Qt::Key_B},
    {57, Qt::Key_N},         {58, Qt::Key_M},           {59, Qt::Key_Comma},
    {60, Qt::Key_Period},    {61, Qt::Key_Slash},       {65, Qt::Key_Space},
    {22, Qt::Key_Backspace}, {119, Qt::Key_Delete},     {113, Qt::Key_Left},
    {114, Qt::Key_Right},    {9, Qt::Key_Escape},       {23, Qt::Key_Tab},
    {36, Qt::Key_Return},
}};

// Each PhysicalKey needs a row here, because entry() dereferences its search result unchecked, and
// each code here needs a row in usLayout, because qtKey() does the same.
constexpr std::array entries{
    Entry{PhysicalKey::i, 31},         Entry{PhysicalKey::o, 32},
    Entry{PhysicalKey::c, 54},         Entry{PhysicalKey::q, 24},
    Entry{PhysicalKey::w, 25},         Entry{PhysicalKey::space, 65},
    Entry{PhysicalKey::k, 45},         Entry{PhysicalKey::j, 44},
    Entry{PhysicalKey::l, 46},         Entry{PhysicalKey::semicolon, 47},
    Entry{PhysicalKey::backspace, 22}, Entry{PhysicalKey::forwardDelete, 119},
    Entry{PhysicalKey::left, 113},     Entry{PhysicalKey::right, 114},
    Entry{PhysicalKey::escape, 9},
};

const Entry& entry(PhysicalKey key) {
    return *std::find_if(entries.begin(), entries.end(),
                         [key](const Entry& each) { return each.key == key; });
}

} // namespace

std::span<const Entry> table() {
    return entries;
}

// A non-zero scan code is decisive: 47 gives semicolon whatever character the layout types, and 38
// gives none, although usLayout knows it as A. The Qt key is compared when the code is 0.
std::optional<PhysicalKey> of(const QKeyEvent& event) {
    const quint32 code = event.nativeScanCode();
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const Entry& each) {
        return code != 0 ? each.scanCode == code : qtKey(each.key) == event.key();
    });
    if (found == entries.end())
        return std::nullopt;
    return found->key;
}

std::optional<Qt::Key> usLayoutKey(quint32 scanCode) {
    const auto found = std::find_if(usLayout.begin(), usLayout.end(), [scanCode](const auto& each) {
        return each.first == scanCode;
    });
    if (found == usLayout.end())
        return std::nullopt;
    return found->second;
}

quint32 scanCode(PhysicalKey key) {
    return entry(key).scanCode;
}

// For PhysicalKey::semicolon, entry() gives 47 and usLayoutKey(47) gives Qt::Key_Semicolon.
Qt::Key qtKey(PhysicalKey key) {
    return *usLayoutKey(scanCode(key));
}

} // namespace morvane::PhysicalKeys
