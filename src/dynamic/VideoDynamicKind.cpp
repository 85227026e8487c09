/*
 * Gives each dynamic kind its Russian title and its icon's symbol name.
 */
#include "dynamic/VideoDynamicKind.h"

namespace morvane {

QString title(VideoDynamicKind kind) {
    switch (kind) {
    case VideoDynamicKind::stopwatch:
        return QStringLiteral("Секундомер");
    case VideoDynamicKind::countdown:
        return QStringLiteral("Обратный отсчёт");
    case VideoDynamicKind::counter:
        return QStringLiteral("Счётчик");
    }
    // Reached only by a value outside the enumerators. Without a default label the compiler can
    // warn when a new kind has no case.
    return {};
}

QString icon(VideoDynamicKind kind) {
    switch (kind) {
    case VideoDynamicKind::stopwatch:
        return QStringLiteral("stopwatch");
    case VideoDynamicKind::countdown:
        return QStringLiteral("timer");
    case VideoDynamicKind::counter:
        return QStringLiteral("number");
    }
    return {};
}

} // namespace morvane
