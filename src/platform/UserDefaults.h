#pragma once

#include <QSettings>
#include <QString>

#include <optional>

namespace morvane {

// The user's settings store (organisation and application "Morvane"). Values are read with
// their type checked: a key holding something else reads as absent, so each caller's own
// default applies.
class UserDefaults {
public:
    static inline const QString frameAudioEnabled = QStringLiteral("frameAudioEnabled");
    static inline const QString gigaRuntimePath = QStringLiteral("gigaRuntimePath");
    static inline const QString defaultOutputFolder = QStringLiteral("defaultOutputFolder");
    static inline const QString timelineShowsKeyframes = QStringLiteral("timelineShowsKeyframes");

    UserDefaults();

    std::optional<bool> boolean(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    void setBoolean(const QString& key, bool value);
    void setString(const QString& key, const QString& value);
    void remove(const QString& key);

private:
    QSettings settings;
};

} // namespace morvane
