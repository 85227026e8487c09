// One fragment with a record of every kind, written by hand, through "remove 2…3 s of a 10 s
// main track", compared with the result worked out by hand (retiming/expected.json). The
// expectation names only the fields the re-timing decides; an id written "new:<name>" is one
// that the input does not hold, the same for every use of that name.

#include "document/BaseTimelineRetimingClip.h"
#include "support/TestEnvironment.h"
#include "timeline/TimelineFixtures.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace morvane;
using namespace morvane::test;

namespace {

Json readFixture(const QString& name) {
    QFile file(TestEnvironment::sources() + QStringLiteral("/document/retiming/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return Json::parse(file.readAll().toStdString());
}

// Every id text anywhere in the input.
void collectIds(const Json& value, QSet<QString>& ids) {
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>());
        if (!QUuid::fromString(text).isNull())
            ids.insert(text.toLower());
    } else if (value.is_structured()) {
        for (const Json& item : value)
            collectIds(item, ids);
    }
}

class Matcher {
public:
    explicit Matcher(QSet<QString> inputIds) : inputIds(std::move(inputIds)) {}

    void match(const Json& expected, const Json& actual, const std::string& path) {
        if (expected.is_object()) {
            ASSERT_TRUE(actual.is_object()) << path;
            for (const auto& [key, value] : expected.items()) {
                ASSERT_TRUE(actual.contains(key)) << path << "." << key;
                match(value, actual[key], path + "." + key);
            }
        } else if (expected.is_array()) {
            ASSERT_TRUE(actual.is_array()) << path;
            ASSERT_EQ(expected.size(), actual.size()) << path;
            for (std::size_t i = 0; i < expected.size(); ++i)
                match(expected[i], actual[i], path + "[" + std::to_string(i) + "]");
        } else if (expected.is_number()) {
            ASSERT_TRUE(actual.is_number()) << path;
            EXPECT_NEAR(expected.get<double>(), actual.get<double>(), 1e-12) << path;
        } else if (expected.is_string() && expected.get<std::string>().starts_with("new:")) {
            const QString id = QString::fromStdString(actual.get<std::string>()).toLower();
            EXPECT_FALSE(inputIds.contains(id)) << path << " kept an id of the input";
            const auto [known, added] = placeholders.try_emplace(expected.get<std::string>(), id);
            EXPECT_EQ(known->second, id) << path;
            if (added) {
                EXPECT_FALSE(newIds.contains(id)) << path << " reuses a new id";
                newIds.insert(id);
            }
        } else {
            EXPECT_EQ(expected, actual) << path;
        }
    }

private:
    QSet<QString> inputIds;
    QSet<QString> newIds;
    std::map<std::string, QString> placeholders;
};

TEST(BaseTimelineRetimingGolden, EveryKindThroughARemoval) {
    const Json input = readFixture(QStringLiteral("fragment.json"));
    const ClipSegment fragment = input.get<ClipSegment>();
    const auto edit = timeline(10, {sourceSpan(1, 0, 10)}).removing(2, 3);
    ASSERT_TRUE(edit);

    Json actual = Json::array();
    for (const ClipSegment& piece : BaseTimelineRetiming::clip(fragment, *edit))
        actual.push_back(piece);
    QSet<QString> inputIds;
    collectIds(input, inputIds);
    Matcher(inputIds).match(readFixture(QStringLiteral("expected.json")), actual, "fragments");
}

} // namespace
