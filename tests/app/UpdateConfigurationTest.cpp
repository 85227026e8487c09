/*
 * Checks which settings the update configuration accepts and which releases it then lets through.
 * The tests start from one good set of settings and change a single entry at a time, so a refusal
 * can be put down to that entry. Constructing a configuration judges the settings, and validate
 * judges a version together with its archive address. Both refuse by throwing, and a small helper
 * turns the exception into a value that can be compared.
 */
#include "app/UpdateConfiguration.h"

#include "app/UpdatePolicyError.h"
#include "platform/update/UpdateHost.h"

#include <gtest/gtest.h>

#include <optional>

namespace morvane {
namespace {

using Case = UpdatePolicyError::Case;

// Base64 of 32 bytes is 44 characters ending in a single =, which is the form the key rows below
// vary.
const QString key = QString::fromLatin1(QByteArray(32, '\x5a').toBase64());
const QString feed =
    QStringLiteral("https://updates.brisel.local/updates/trombalka/v1/appcast.xml");

// Returns a fresh map on each call, so a test may change its copy freely. The major version is an
// integer on purpose: the same number as text or as a fraction is refused.
QVariantMap goodInfo() {
    return {{QStringLiteral("MorvaneUpdateProfile"), QStringLiteral("stable")},
            {QStringLiteral("CFBundleIdentifier"), QStringLiteral("local.brisel.morvane")},
            {UpdateHost::feedURLKey, feed},
            {UpdateHost::publicKeyKey, key},
            {QStringLiteral("MorvaneUpdateMajor"), 1}};
}

// Runs the action and returns the case it was refused with, or nullopt when it went through. Only
// UpdatePolicyError is caught, so an exception of another type still fails the test.
std::optional<Case> refusal(const auto& action) {
    try {
        action();
    } catch (const UpdatePolicyError& error) {
        return error.errorCase();
    }
    return std::nullopt;
}

TEST(UpdateConfiguration, BuildsTheShippedChannelFromGoodSettings) {
    const UpdateConfiguration configuration(goodInfo());
    EXPECT_EQ(configuration.feedURL.toString(), feed);
    EXPECT_EQ(configuration.publicKey, key);
    EXPECT_FALSE(configuration.isQA);
    // With the stable profile, passing true as the second argument does not turn isQA on.
    EXPECT_FALSE(UpdateConfiguration(goodInfo(), true).isQA);
}

TEST(UpdateConfiguration, RefusesEveryMalformedOrForeignSetting) {
    struct Row {
        const char* what;
        QString key;
        QVariant value; // an invalid QVariant removes the key
    };
    const QString keyText = UpdateHost::publicKeyKey;
    const QString feedKey = UpdateHost::feedURLKey;
    const QByteArray bytes(32, '\x5a');
    // Keys of 31, 32 and 33 bytes all give 44 characters of Base64, differing only in their
    // padding, so the length of the text cannot tell them apart and the decoded size has to be
    // checked.
    const std::vector<Row> rows = {
        {"no profile", "MorvaneUpdateProfile", {}},
        {"profile not a string", "MorvaneUpdateProfile", 1},
        {"beta profile", "MorvaneUpdateProfile", "beta"},
        {"no identifier", "CFBundleIdentifier", {}},
        {"other identifier", "CFBundleIdentifier", "local.brisel.other"},
        {"no feed", feedKey, {}},
        {"empty feed", feedKey, ""},
        {"feed over http", feedKey, "http://updates.brisel.local/updates/trombalka/v1/appcast.xml"},
        {"feed on another host", feedKey, "https://example.org/updates/trombalka/v1/appcast.xml"},
        {"feed on port 8443", feedKey,
         "https://updates.brisel.local:8443/updates/trombalka/v1/appcast.xml"},
        {"feed with user", feedKey,
         "https://me@updates.brisel.local/updates/trombalka/v1/appcast.xml"},
        {"feed with query", feedKey, feed + "?x=1"},
        {"feed with fragment", feedKey, feed + "#top"},
        {"feed at another path", feedKey,
         "https://updates.brisel.local/updates/trombalka/v2/appcast.xml"},
        {"no key", keyText, {}},
        {"empty key (an unconfigured build)", keyText, ""},
        {"key with a trailing line break", keyText, key + "\n"},
        {"key without its final =", keyText, key.chopped(1)},
        {"key of 31 bytes", keyText, QString::fromLatin1(bytes.left(31).toBase64())},
        {"key of 33 bytes", keyText, QString::fromLatin1((bytes + 'a').toBase64())},
        {"no major", "MorvaneUpdateMajor", {}},
        {"major as a string", "MorvaneUpdateMajor", "1"},
        {"major 2", "MorvaneUpdateMajor", 2},
        {"major as a fraction", "MorvaneUpdateMajor", 1.0},
    };
    for (const Row& row : rows) {
        QVariantMap info = goodInfo();
        // An entry given as {} is invalid and gets removed, while an empty string is valid and
        // stays in the map, so a missing and an empty setting are tested separately.
        if (row.value.isValid())
            info[row.key] = row.value;
        else
            info.remove(row.key);
        // The object needs a name: UpdateConfiguration(info); on its own would declare a new
        // variable called info instead of passing the map.
        EXPECT_EQ(refusal([&] { UpdateConfiguration configuration(info); }), Case::configuration)
            << row.what;
    }
    EXPECT_EQ(refusal([] { UpdateConfiguration configuration({}); }), Case::configuration);
    EXPECT_EQ(UpdatePolicyError(Case::configuration).errorDescription(),
              QStringLiteral("В этой сборке не настроен доверенный канал обновлений."));
}

TEST(UpdateConfiguration, AcceptsOnlyThreePartVersionsOfMajorOne) {
    const UpdateConfiguration configuration(goodInfo());
    // Builds the address from the version under test, so the address always fits the version and
    // only the version rule can refuse.
    const auto archive = [](const QString& version) {
        return QUrl(QStringLiteral("https://updates.brisel.local/releases/trombalka/Trombalka-") +
                    version + UpdateConfiguration::archiveSuffix());
    };
    // 1.10.0 shows that a part may have more than one digit.
    for (const QString& version : {QStringLiteral("1.2.3"), QStringLiteral("1.10.0")})
        EXPECT_EQ(refusal([&] { configuration.validate(version, false, archive(version)); }),
                  std::nullopt)
            << version.toStdString();
    // Besides another major version, these cover a leading zero, too few and too many parts, an
    // empty part, a suffix, a letter and no text at all. All are reported as a major upgrade, not
    // as a separate format error.
    for (const QString& version :
         {QStringLiteral("2.0.0"), QStringLiteral("01.2.3"), QStringLiteral("1.2"),
          QStringLiteral("1.2.3.4"), QStringLiteral("1..3"), QStringLiteral("1.2.3-beta"),
          QStringLiteral("1.2.x"), QString()})
        EXPECT_EQ(refusal([&] { configuration.validate(version, false, archive(version)); }),
                  Case::majorUpgrade)
            << version.toStdString();
    // The version and address are good here, so the refusal comes from the second argument alone.
    EXPECT_EQ(refusal([&] { configuration.validate("1.2.3", true, archive("1.2.3")); }),
              Case::majorUpgrade);
    // The version rule comes first: an unusable version with no archive is a major upgrade.
    EXPECT_EQ(refusal([&] { configuration.validate("2.0.0", false, std::nullopt); }),
              Case::majorUpgrade);
    EXPECT_EQ(UpdatePolicyError(Case::majorUpgrade).errorDescription(),
              QStringLiteral("Этот канал обновляет только Тромбалку 1.x. Новая основная версия "
                             "устанавливается отдельно."));
}

TEST(UpdateConfiguration, AcceptsOnlyTheChannelsArchiveAddress) {
    const UpdateConfiguration configuration(goodInfo());
    const QString suffix = UpdateConfiguration::archiveSuffix();
    const QString good =
        QStringLiteral("https://updates.brisel.local/releases/trombalka/Trombalka-1.4.0") + suffix;
    EXPECT_EQ(refusal([&] { configuration.validate("1.4.0", false, QUrl(good)); }), std::nullopt);
    // 443 is the default port of https, so writing it out names the same server as leaving it out.
    EXPECT_EQ(refusal([&] {
                  configuration.validate(
                      "1.4.0", false,
                      QUrl("https://updates.brisel.local:443/releases/trombalka/Trombalka-1.4.0" +
                           suffix));
              }),
              std::nullopt);

    // Each address departs from the good one in one respect. The one named for 1.4.1 is well
    // formed in itself and fails only because version 1.4.0 is being validated.
    const std::vector<std::pair<const char*, QString>> rows = {
        {"one folder deeper",
         "https://updates.brisel.local/releases/trombalka/old/Trombalka-1.4.0" + suffix},
        {"with a query", good + "?mirror=1"},
        {"with a fragment", good + "#x"},
        {"with a user",
         "https://me@updates.brisel.local/releases/trombalka/Trombalka-1.4.0" + suffix},
        {"on port 8443",
         "https://updates.brisel.local:8443/releases/trombalka/Trombalka-1.4.0" + suffix},
        {"over plain http",
         "http://updates.brisel.local/releases/trombalka/Trombalka-1.4.0" + suffix},
        {"on another host", "https://example.org/releases/trombalka/Trombalka-1.4.0" + suffix},
        {"named for 1.4.1",
         "https://updates.brisel.local/releases/trombalka/Trombalka-1.4.1" + suffix},
        {"for another architecture",
         "https://updates.brisel.local/releases/trombalka/Trombalka-1.4.0-arm64.zip"},
        {"with an encoded space",
         "https://updates.brisel.local/releases/trombalka/Trombalka-1.4.0%20" + suffix},
        {"with a trailing slash", good + "/"},
    };
    for (const auto& [what, address] : rows)
        EXPECT_EQ(refusal([&] { configuration.validate("1.4.0", false, QUrl(address)); }),
                  Case::archive)
            << what;
    // With a usable version, a missing address is reported as an archive error, unlike the 2.0.0
    // case above, where the version is refused first.
    EXPECT_EQ(refusal([&] { configuration.validate("1.4.0", false, std::nullopt); }),
              Case::archive);
    EXPECT_EQ(UpdatePolicyError(Case::archive).errorDescription(),
              QStringLiteral("Адрес обновления не соответствует каналу Тромбалки."));
}

// The same loopback settings are refused by default and accepted once the server is passed in. The
// archive then has to come from that very scheme, host and port.
TEST(UpdateConfiguration, ALoopbackServerIsAcceptedOnlyWhenNamed) {
    const UpdateServer loopback{QStringLiteral("http"), QStringLiteral("127.0.0.1"), 8080};
    QVariantMap info = goodInfo();
    info[UpdateHost::feedURLKey] =
        QStringLiteral("http://127.0.0.1:8080/updates/trombalka/v1/appcast.xml");
    // Constructed without a server, so the feed is compared with the shipped channel and refused.
    EXPECT_EQ(refusal([&] { UpdateConfiguration configuration(info); }), Case::configuration);
    const UpdateConfiguration configuration(info, false, loopback);
    EXPECT_EQ(refusal([&] {
                  configuration.validate(
                      "1.4.0", false,
                      QUrl("http://127.0.0.1:8080/releases/trombalka/Trombalka-1.4.0" +
                           UpdateConfiguration::archiveSuffix()));
              }),
              std::nullopt);
    // Without the port, http means port 80: another server.
    EXPECT_EQ(refusal([&] {
                  configuration.validate(
                      "1.4.0", false,
                      QUrl("http://127.0.0.1/releases/trombalka/Trombalka-1.4.0" +
                           UpdateConfiguration::archiveSuffix()));
              }),
              Case::archive);
}

} // namespace
} // namespace morvane
