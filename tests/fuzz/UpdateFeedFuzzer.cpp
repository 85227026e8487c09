// The release feed: any document gives its items or an UpdateError, and choosing the newest
// item compares any versions the feed states.
#include "platform/update/UpdateError.h"
#include "platform/update/UpdateFeed.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<UpdateFeedItem> items;
    try {
        items = UpdateFeed::parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const UpdateError&) {
        return 0;
    }
    for (const UpdateFeedItem& item : items)
        if (item.displayVersion.isEmpty())
            std::abort();
    const auto newest = UpdateFeed::newest(items, QStringLiteral("1.2.0"), QStringLiteral("2.36"));
    if (newest && std::find(items.begin(), items.end(), *newest) == items.end())
        std::abort();
    return 0;
}
