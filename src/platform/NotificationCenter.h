#pragma once

#include <QObject>
#include <QString>

namespace morvane {

// The application's notification centre: a named announcement reaches every listener of
// `posted` at once, on the GUI thread, with no sender and no payload. Views that must end an
// entry of another view (a name field, a number being typed) post and listen by name.
// GUI thread only.
class NotificationCenter : public QObject {
    Q_OBJECT
public:
    // The one centre of the process, made on first use.
    static NotificationCenter& defaultCenter();

    // Emits `posted(name)` before returning.
    void post(const QString& name);

Q_SIGNALS:
    void posted(const QString& name);

private:
    NotificationCenter() = default;
};

} // namespace morvane
