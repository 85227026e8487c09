#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace morvane {

// The application's notification centre: a named announcement reaches every listener of
// `posted` at once, on the GUI thread. Views that must end an entry of another view (a name
// field, a number being typed) post and listen by name. An announcement may carry the object it
// is about and a few named values; those listeners take `postedWith` (every post emits both).
// GUI thread only.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    // The one centre of the process, made on first use.
    static NotificationCenter& defaultCenter();

    // Emits `posted(name)` and `postedWith(name, nullptr, {})` before returning.
    void post(const QString& name);
    // Emits `posted(name)` and `postedWith(name, object, userInfo)` before returning.
    void post(const QString& name, QObject* object, const QVariantMap& userInfo);

Q_SIGNALS:
    void posted(const QString& name);
    void postedWith(const QString& name, QObject* object, const QVariantMap& userInfo);

private:
    NotificationCenter() = default;
};

} // namespace morvane
