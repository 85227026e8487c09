/*
 * Reads and writes settings through QSettings, handing back a value only when its stored type fits
 * the one asked for.
 */
#include "platform/UserDefaults.h"

namespace morvane {

UserDefaults::UserDefaults() : settings(QStringLiteral("Morvane"), QStringLiteral("Morvane")) {}

std::optional<bool> UserDefaults::boolean(const QString& key) const {
    const QVariant value = settings.value(key);
    // A value set during this run can still be a real Boolean, while one loaded from the file
    // arrives as a string.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // The settings file keeps Booleans as the words true and false.
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        // Only these exact lower-case words count; "True" or "1" reads as absent.
        if (text == QStringLiteral("true"))
            return true;
        if (text == QStringLiteral("false"))
            return false;
    }
    return std::nullopt;
}

std::optional<QString> UserDefaults::string(const QString& key) const {
    const QVariant value = settings.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

void UserDefaults::setBoolean(const QString& key, bool value) {
    settings.setValue(key, value);
}

void UserDefaults::setString(const QString& key, const QString& value) {
    settings.setValue(key, value);
}

void UserDefaults::remove(const QString& key) {
    settings.remove(key);
}

} // namespace morvane
