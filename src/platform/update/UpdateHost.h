#pragma once

#include "platform/UserDefaults.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace morvane {

// The program that the updater updates: its information dictionary (where the updater finds
// its public key under publicKeyKey, and the application its channel settings), its running
// version, its install layout and how it is started again.
struct UpdateHost {
    // The keys that the update framework itself defines in the information dictionary.
    static inline const QString feedURLKey = QStringLiteral("MorvaneUpdateFeedURL");
    static inline const QString publicKeyKey = QStringLiteral("MorvaneUpdatePublicKey");

    QVariantMap info;
    QString version;
    // The root of the per-user install layout (UpdateInstallLayout).
    QString installRoot;
    // The arguments the program runs with, given again to the new program.
    QStringList arguments;
    // The running system's C library version, compared with each release's minimum.
    QString systemVersion = cLibraryVersion();
    // Where the automatic-check setting is kept; none keeps it in memory only.
    std::shared_ptr<UserDefaults> preferences;
    // Starts the installed program and ends this one.
    std::function<void(const QString& program, const QStringList& arguments)> relaunch =
        startAndQuit;

    static QString cLibraryVersion();
    static void startAndQuit(const QString& program, const QStringList& arguments);
};

} // namespace morvane
