#pragma once

#include <QString>
#include <QUrl>

namespace morvane {

// The one server of the update channel, which serves both the feed and the archives: its
// scheme, host and port. The program knows only shipped(); a test builds a configuration for a
// server of its own on the loopback address.
struct UpdateServer {
    QString scheme;
    QString host;
    int port = 443;

    // The maker's update server over https.
    static UpdateServer shipped();

    // Whether `url` names this server: same scheme and host, and a port that is absent (the
    // scheme's default) or equal, where the port must equal `port`.
    bool serves(const QUrl& url) const;
};

} // namespace morvane
