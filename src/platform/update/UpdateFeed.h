#pragma once

#include "platform/update/UpdateFeedItem.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace morvane {

// The release feed: an RSS 2.0 document whose items carry the release facts in the namespace
// UpdateFeed::xmlNamespace:
//
//   <rss version="2.0" xmlns:morvane="urn:morvane:update:1"><channel><item>
//     <title>Тромбалка 1.4.0</title>
//     <morvane:version>1.4.0</morvane:version>
//     <morvane:minimumSystemVersion>2.36</morvane:minimumSystemVersion>
//     <morvane:majorUpgrade/>                     (only on a major upgrade)
//     <enclosure url="https://…/Trombalka-1.4.0-x86_64.tar.gz" length="123"
//                type="application/gzip" morvane:signature="BASE64"/>
//   </item></channel></rss>
class UpdateFeed {
public:
    static inline const QString xmlNamespace = QStringLiteral("urn:morvane:update:1");

    // The items that name a version, in feed order. A document that is not such a feed is
    // an UpdateError.
    static std::vector<UpdateFeedItem> parse(const QByteArray& document);

    // The newest item above `currentVersion` whose minimum system is at most `systemVersion`.
    static std::optional<UpdateFeedItem> newest(const std::vector<UpdateFeedItem>& items,
                                                const QString& currentVersion,
                                                const QString& systemVersion);
};

} // namespace morvane
