/*
 * Turns the feed's XML into items and picks the one to offer. parse() streams through rss, channel
 * and item elements and hands each item to readItem(), which reads up to that item's end tag. XML
 * errors end the loops quietly and are checked once at the end. newest() then filters and ranks
 * the parsed items by version alone, without regard to feed order or archive facts.
 */
#include "platform/update/UpdateFeed.h"

#include "platform/update/UpdateError.h"
#include "platform/update/UpdateVersion.h"

#include <QXmlStreamReader>

namespace morvane {

namespace {

UpdateError unreadableFeed() {
    return UpdateError(QStringLiteral("Список обновлений повреждён или имеет неверный формат."));
}

// Expects the reader on the item's start tag. Each branch must consume its element to the end tag;
// otherwise the next readNextStartElement() would meet that end tag, return false and cut the item
// short.
UpdateFeedItem readItem(QXmlStreamReader& reader) {
    UpdateFeedItem item;
    while (reader.readNextStartElement()) {
        const auto name = reader.name();
        // Compares the namespace URI, not the prefix, so a feed may bind any prefix to it.
        const bool ours = reader.namespaceUri() == UpdateFeed::xmlNamespace;
        if (ours && name == u"version") {
            item.displayVersion = reader.readElementText().trimmed();
        } else if (ours && name == u"minimumSystemVersion") {
            item.minimumSystemVersion = reader.readElementText().trimmed();
        } else if (ours && name == u"majorUpgrade") {
            item.majorUpgrade = true;
            reader.skipCurrentElement();
        } else if (reader.namespaceUri().isEmpty() && name == u"title") {
            item.title = reader.readElementText().trimmed();
        } else if (reader.namespaceUri().isEmpty() && name == u"enclosure") {
            // Taken before skipCurrentElement(), which moves the reader past this tag and its
            // attributes.
            const QXmlStreamAttributes attributes = reader.attributes();
            const QString url = attributes.value(QStringLiteral("url")).toString();
            if (!url.isEmpty())
                item.archiveURL = QUrl(url, QUrl::StrictMode);
            item.archiveLength = attributes.value(QStringLiteral("length")).toLongLong();
            item.archiveSignature =
                attributes.value(UpdateFeed::xmlNamespace, QStringLiteral("signature"))
                    .toString()
                    .trimmed();
            reader.skipCurrentElement();
        } else {
            reader.skipCurrentElement();
        }
    }
    return item;
}

} // namespace

std::vector<UpdateFeedItem> UpdateFeed::parse(const QByteArray& document) {
    QXmlStreamReader reader(document);
    if (!reader.readNextStartElement() || reader.name() != u"rss")
        throw unreadableFeed();
    std::vector<UpdateFeedItem> items;
    bool sawChannel = false;
    while (reader.readNextStartElement()) {
        if (reader.name() != u"channel") {
            reader.skipCurrentElement();
            continue;
        }
        sawChannel = true;
        while (reader.readNextStartElement()) {
            if (reader.name() != u"item") {
                reader.skipCurrentElement();
                continue;
            }
            UpdateFeedItem item = readItem(reader);
            // An item without a version can't be ranked, so it is dropped without failing the
            // whole feed.
            if (!item.displayVersion.isEmpty())
                items.push_back(std::move(item));
        }
    }
    // Broken XML also makes readNextStartElement() return false, so a document cut off after two
    // good items is rejected here instead of yielding those two. A channel without items is valid
    // and gives an empty list.
    if (reader.hasError() || !sawChannel)
        throw unreadableFeed();
    return items;
}

std::optional<UpdateFeedItem> UpdateFeed::newest(const std::vector<UpdateFeedItem>& items,
                                                 const QString& currentVersion,
                                                 const QString& systemVersion) {
    std::optional<UpdateFeedItem> best;
    for (const UpdateFeedItem& item : items) {
        // An equal version is no update: 1.4.0 is not offered to a running 1.4.0.
        if (UpdateVersion::compare(item.displayVersion, currentVersion) <= 0)
            continue;
        if (!item.minimumSystemVersion.isEmpty() &&
            UpdateVersion::compare(item.minimumSystemVersion, systemVersion) > 0)
            continue;
        // Strictly greater, so of two items with the same version the earlier one in the list
        // wins.
        if (!best || UpdateVersion::compare(item.displayVersion, best->displayVersion) > 0)
            best = item;
    }
    return best;
}

} // namespace morvane
