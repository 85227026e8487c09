#include "platform/av/MatroskaCluster.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace morvane::av;

namespace {

// A cluster as a muxer writes it: its mark, its size (one byte), a checksum, its timestamp and
// `payload` as the rest.
QByteArray cluster(std::uint8_t timestamp, const QByteArray& payload) {
    const QByteArray body = QByteArray::fromHex("bf8400000000e781") + char(timestamp) + payload;
    return QByteArray::fromHex("1f43b675") + char(0x80 | body.size()) + body;
}

TEST(MatroskaCluster, TheLastWholeClusterBeforeAPositionIsFoundPastMarksInsidePictures) {
    // The second cluster's payload holds a cluster mark whose claimed end lands inside the
    // payload, not at a top-level element; the third cluster breaks off at the file's end.
    const QByteArray fake = QByteArray::fromHex("1f43b67588e78109aabbccddeeff0011");
    const QByteArray first = cluster(1, QByteArray(20, 'a'));
    const QByteArray second = cluster(2, QByteArray(8, 'b') + fake + QByteArray(8, 'b'));
    const QByteArray third = cluster(3, QByteArray(30, 'c')).left(20);
    const QByteArray head = QByteArray(40, 'h');
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("clusters.mkv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(head + first + second + third);
    file.close();
    const std::int64_t firstAt = head.size();
    const std::int64_t secondAt = firstAt + first.size();
    const std::int64_t thirdAt = secondAt + second.size();

    struct Case {
        const char* name;
        std::int64_t position;
        std::int64_t earliest;
        std::int64_t latest;
        std::optional<std::int64_t> found;
    };
    const Case cases[] = {
        {"past the fake mark", thirdAt - 2, 0, 100, secondAt},
        {"in a cluster that breaks off", thirdAt + 10, 0, 100, secondAt},
        {"a later cluster is too late", thirdAt - 2, 0, 1, firstAt},
        {"the search stops short of it", thirdAt - 2, secondAt + 1, 100, std::nullopt},
        {"at a cluster's start", secondAt, 0, 100, secondAt},
        {"before every cluster", firstAt - 1, 0, 100, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<MatroskaCluster> found =
            MatroskaCluster::before(path, c.position, c.earliest, c.latest);
        ASSERT_EQ(found.has_value(), c.found.has_value());
        if (!found)
            continue;
        EXPECT_EQ(found->position, *c.found);
        EXPECT_EQ(found->timestamp, *c.found == firstAt ? 1 : 2);
        EXPECT_EQ(found->end, *c.found == firstAt ? secondAt : thirdAt);
    }
}

} // namespace
