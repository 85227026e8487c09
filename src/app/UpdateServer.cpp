/*
 * Defines the shipped update server and decides whether an address belongs to a server.
 */
#include "app/UpdateServer.h"

namespace morvane {

UpdateServer UpdateServer::shipped() {
    return {QStringLiteral("https"), QStringLiteral("updates.brisel.local"), 443};
}

bool UpdateServer::serves(const QUrl& url) const {
    if (url.scheme() != scheme || url.host().isEmpty() || url.host() != host)
        return false;
    // With port 443, an https address without a port matches and one with ":8443" does not.
    const int defaultPort = scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1;
    return url.port(defaultPort) == port;
}

} // namespace morvane
