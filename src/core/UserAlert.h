#pragma once

#include <QString>
#include <QUuid>

namespace morvane {

// A one-button alert. Any part of the editor shows it by assigning it to the editor model's
// `alert`; every value gets a new id, so the same text shown twice is two alerts.
struct UserAlert {
    UserAlert(QString title, QString message);

    QUuid id;
    QString title;
    QString message;

    bool operator==(const UserAlert&) const = default;
};

} // namespace morvane
