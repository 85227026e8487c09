/*
 * Gathers what the updater needs to know about the running program, starting from the compiled-in
 * channel settings.
 */
#include "app/ApplicationInfo.h"

#include "platform/update/UpdateInstallLayout.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace morvane {

QVariantMap ApplicationInfo::dictionary() {
    QVariantMap info;
    QFile settings(QStringLiteral(":/morvane/UpdateChannel.json"));
    if (settings.open(QIODevice::ReadOnly))
        info = QJsonDocument::fromJson(settings.readAll()).object().toVariantMap();
    // Inserted after the settings are read, so this build's version replaces an equal key there
    // and is present even when the resource cannot be read.
    info.insert(QStringLiteral("CFBundleShortVersionString"), QStringLiteral(MORVANE_VERSION));
    info.insert(QStringLiteral("CFBundleVersion"), QStringLiteral(MORVANE_VERSION));
    return info;
}

UpdateHost ApplicationInfo::mainBundle() {
    UpdateHost host;
    host.info = dictionary();
    host.version = QStringLiteral(MORVANE_VERSION);
    host.installRoot = UpdateInstallLayout::defaultRoot();
    // Drops the first argument, the program's own name.
    host.arguments = QCoreApplication::arguments().mid(1);
    host.preferences = std::make_shared<UserDefaults>();
    return host;
}

} // namespace morvane
