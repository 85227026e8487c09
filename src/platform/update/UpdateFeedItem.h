#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace morvane {

// One release of the feed: its display version, the oldest system it runs on, whether the
// feed marks it as a major upgrade, and its archive with size and Ed25519 signature.
struct UpdateFeedItem {
    QString title;
    QString displayVersion;
    // The oldest C library version the release runs on ("2.36"); empty for any.
    QString minimumSystemVersion;
    bool majorUpgrade = false;
    std::optional<QUrl> archiveURL;
    // The archive's size in bytes as the feed states it; 0 when not stated.
    qint64 archiveLength = 0;
    // Base64 text of the 64-byte Ed25519 signature of the archive's bytes.
    QString archiveSignature;

    bool operator==(const UpdateFeedItem&) const = default;
};

} // namespace morvane
