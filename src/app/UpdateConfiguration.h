#pragma once

#include "app/UpdateServer.h"

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace morvane {

// The settings of the one trusted update channel of this build, read from the information
// dictionary, and the check of each release that the feed offers.
//
// The channel's archives are "Trombalka-<version>-<architecture>.tar.gz" in /releases/trombalka
// on the channel's server, where the architecture is this build's (x86_64 or aarch64).
struct UpdateConfiguration {
    static inline const QString profileKey = QStringLiteral("MorvaneUpdateProfile");
    static inline const QString majorKey = QStringLiteral("MorvaneUpdateMajor");
    static inline const QString bundleIdentifierKey = QStringLiteral("CFBundleIdentifier");
    static inline const QString feedPath = QStringLiteral("/updates/trombalka/v1/appcast.xml");
    static inline const QString archiveFolder = QStringLiteral("/releases/trombalka");
    // "-x86_64.tar.gz" or "-aarch64.tar.gz": how every archive name of this build ends.
    static QString archiveSuffix();

    QUrl feedURL;
    QString publicKey;
    bool isQA = false;
    // The server that the feed and every archive must come from.
    UpdateServer server = UpdateServer::shipped();

    // Builds the configuration or throws UpdatePolicyError(configuration). `permitsQA` does
    // not change the result: this build knows only the "stable" profile. `server` is the
    // channel's server; only tests name another one.
    explicit UpdateConfiguration(const QVariantMap& info, bool permitsQA = false,
                                 UpdateServer server = UpdateServer::shipped());

    // Returns when the offered release may be installed by this channel; otherwise throws
    // UpdatePolicyError(majorUpgrade) or UpdatePolicyError(archive).
    void validate(const QString& version, bool majorUpgrade,
                  const std::optional<QUrl>& archiveURL) const;
};

} // namespace morvane
