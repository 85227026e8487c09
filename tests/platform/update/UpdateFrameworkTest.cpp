/*
 * Covers an update from choosing a release to switching to it: version order, feed, signature,
 * archive listing, unpacking and the install folder. The first four tests work on bytes in memory;
 * those on the fixture build real archives with the system's tar in a temporary folder, unpack
 * them and, in the last test, pass the unpacked top folder on to the install layout. Bad feeds,
 * listings, archives and version names are expected to throw UpdateError, while a bad signature
 * answers false and a malformed key gives an empty array.
 */
#include "platform/update/UpdateArchive.h"
#include "platform/update/UpdateError.h"
#include "platform/update/UpdateFeed.h"
#include "platform/update/UpdateInstallLayout.h"
#include "platform/update/UpdateSignature.h"
#include "platform/update/UpdateVersion.h"

#include "app/TestSigningKey.h"
#include "support/AwaitTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace morvane {
namespace {

TEST(UpdateVersion, OrdersPiecesAsNumbers) {
    // Compared as text, "1.10.0" would come first because '1' sorts before '9'; compared as
    // numbers, 10 is above 9.
    EXPECT_LT(UpdateVersion::compare("1.9.3", "1.10.0"), 0);
    EXPECT_GT(UpdateVersion::compare("1.10.0", "1.9.3"), 0);
    // A piece that is missing counts as zero, and leading zeros change nothing.
    EXPECT_EQ(UpdateVersion::compare("1.2", "1.2.0"), 0);
    EXPECT_EQ(UpdateVersion::compare("1.02.0", "1.2.0"), 0);
    // The last piece is too large for a signed 64-bit integer. A conversion that gave 0 on
    // overflow would put it below 9.
    EXPECT_GT(UpdateVersion::compare("1.2.99999999999999999999", "1.2.9"), 0);
}

TEST(UpdateFeed, ReadsItemsAndPicksTheNewestThatRunsHere) {
    const QByteArray feed = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:morvane="urn:morvane:update:1"><channel><title>Тромбалка</title>
  <item><title>Тромбалка 1.3.0</title><morvane:version>1.3.0</morvane:version>
    <enclosure url="https://h/releases/trombalka/a.tar.gz" length="10" morvane:signature="c2ln"/>
  </item>
  <item><morvane:version>1.5.0</morvane:version>
    <morvane:minimumSystemVersion>2.99</morvane:minimumSystemVersion></item>
  <item><morvane:version>2.0.0</morvane:version><morvane:majorUpgrade/></item>
  <item><title>no version</title></item>
</channel></rss>)";
    const auto items = UpdateFeed::parse(feed);
    // Four items go in and three come out: the one without a version is dropped. The assertion
    // stops the test here because the lines below index the list.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].title, QStringLiteral("Тромбалка 1.3.0"));
    EXPECT_EQ(items[0].archiveURL, QUrl("https://h/releases/trombalka/a.tar.gz"));
    EXPECT_EQ(items[0].archiveLength, 10);
    EXPECT_EQ(items[0].archiveSignature, QStringLiteral("c2ln"));
    EXPECT_FALSE(items[0].majorUpgrade);
    EXPECT_EQ(items[1].minimumSystemVersion, QStringLiteral("2.99"));
    EXPECT_TRUE(items[2].majorUpgrade);
    // An item without an enclosure is still kept, with its archive address unset.
    EXPECT_FALSE(items[1].archiveURL);

    // The newest release is offered, even a major upgrade: the application's policy decides.
    EXPECT_EQ(UpdateFeed::newest(items, "1.2.0", "2.36")->displayVersion, "2.0.0");
    // Leaves out 2.0.0, so that the system version decides between 1.3.0 and 1.5.0.
    const std::vector<UpdateFeedItem> minor(items.begin(), items.begin() + 2);
    // 1.5.0 needs system 2.99, so on 2.36 the older 1.3.0 is the answer; on exactly 2.99 the
    // minimum is met.
    EXPECT_EQ(UpdateFeed::newest(minor, "1.2.0", "2.36")->displayVersion, "1.3.0");
    EXPECT_EQ(UpdateFeed::newest(minor, "1.2.0", "2.99")->displayVersion, "1.5.0");
    // A release equal to the installed version is no update, so nothing is returned.
    EXPECT_FALSE(UpdateFeed::newest(minor, "1.5.0", "2.99"));

    // The first text closes its tags but has the wrong root element, the second breaks off inside
    // an item.
    EXPECT_THROW(UpdateFeed::parse("<html></html>"), UpdateError);
    EXPECT_THROW(UpdateFeed::parse("<rss><channel><item>"), UpdateError);
}

TEST(UpdateSignature, VerifiesOnlyTheSignedBytesUnderTheRightKey) {
    const test::TestSigningKey key;
    const test::TestSigningKey other;
    const QByteArray data("archive bytes");
    const QString signature = key.sign(data);
    const QByteArray publicKey = UpdateSignature::publicKeyBytes(key.publicKey());
    ASSERT_EQ(publicKey.size(), 32);
    const auto verify = [&](const QByteArray& bytes, const QString& sig, const QByteArray& pub) {
        return UpdateSignature::verify(reinterpret_cast<const uchar*>(bytes.constData()),
                                       bytes.size(), sig, pub);
    };
    EXPECT_TRUE(verify(data, signature, publicKey));
    // One byte differs and the length stays the same, so only the content can give it away.
    EXPECT_FALSE(verify("archive bytez", signature, publicKey));
    // Key and signature must belong together: first the wrong key with the right signature, then
    // the reverse.
    EXPECT_FALSE(verify(data, signature, UpdateSignature::publicKeyBytes(other.publicKey())));
    EXPECT_FALSE(verify(data, other.sign(data), publicKey));
    // Text around the signature is not trimmed: one added newline makes it invalid, and so it does
    // for the public key below.
    EXPECT_FALSE(verify(data, signature + "\n", publicKey));
    EXPECT_FALSE(verify(data, QString(), publicKey));
    EXPECT_TRUE(UpdateSignature::publicKeyBytes(key.publicKey() + "\n").isEmpty());
    EXPECT_TRUE(UpdateSignature::publicKeyBytes(key.publicKey().chopped(1)).isEmpty());
}

TEST(UpdateArchive, ListingRulesKeepEverythingInsideOneFolder) {
    const QByteArray head = "drwxr-xr-x 0/0 0 2024-01-01 00:00 ";
    // Entries have the form of tar's verbose listing with quoted names. The link's target "a.so.1"
    // is not listed itself and is accepted all the same; the last name has escaped quotes and
    // bytes.
    const QByteArray good = head + "\"T/\"\n" +
                            "-rwxr-xr-x 0/0 9 2024-01-01 00:00 \"T/bin/morvane\"\n" +
                            "lrwxrwxrwx 0/0 0 2024-01-01 00:00 \"T/lib/a.so\" -> \"a.so.1\"\n" +
                            "-rw-r--r-- 0/0 9 2024-01-01 00:00 \"T/share/\\\"q\\\" \\320\\271\"\n";
    EXPECT_EQ(UpdateArchive::checkListing(good), QStringLiteral("T"));

    // Some of these would stay inside T and are refused even so: "../x" seen from T/bin is T/x,
    // and the hard link names T/x too.
    const std::vector<std::pair<const char*, QByteArray>> refused = {
        {"absolute name", "-rw-r--r-- 0/0 1 2024-01-01 00:00 \"/etc/passwd\"\n"},
        {"dot-dot", "-rw-r--r-- 0/0 1 2024-01-01 00:00 \"T/../x\"\n"},
        {"two top folders", head + "\"T/\"\n" + head + "\"U/\"\n"},
        {"a file at the top", "-rw-r--r-- 0/0 1 2024-01-01 00:00 \"x\"\n"},
        {"absolute link", "lrwxrwxrwx 0/0 0 2024-01-01 00:00 \"T/l\" -> \"/etc\"\n"},
        {"link upwards", "lrwxrwxrwx 0/0 0 2024-01-01 00:00 \"T/bin/l\" -> \"../x\"\n"},
        {"hard link", "hrw-r--r-- 0/0 0 2024-01-01 00:00 \"T/h\" link to \"T/x\"\n"},
        {"device", "crw-r--r-- 0/0 1,3 2024-01-01 00:00 \"T/null\"\n"},
        {"fifo", "prw-r--r-- 0/0 0 2024-01-01 00:00 \"T/pipe\"\n"},
        {"empty", ""},
    };
    for (const auto& [what, listing] : refused)
        EXPECT_THROW(UpdateArchive::checkListing(listing), UpdateError) << what;
}

class UpdateArchiveFiles : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    // Packs the folder `top` made by `make` into an archive with the system's tar.
    QString pack(const QString& name, const std::function<void(const QString&)>& make,
                 const QStringList& extra = {}) {
        // Source folder, archive and destination all take their names from `name`, so each call
        // within a test needs a new one.
        const QString source = folder.filePath(name + "-source");
        QDir().mkpath(source + "/T/bin");
        QFile program(source + "/T/bin/morvane");
        EXPECT_TRUE(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\necho 1.4.0\n");
        program.close();
        // tar stores the mode bits, so the executable bit set here is what the tests look for
        // after unpacking.
        program.setPermissions(program.permissions() | QFile::ExeOwner);
        // Runs after the program is written, so a caller can also change or remove it, as
        // "noprogram" does.
        make(source);
        const QString archive = folder.filePath(name + ".tar.gz");
        // With -C the stored names begin at T instead of the temporary path. `extra` replaces the
        // default list, so it has to name T as well. This is an EXPECT because ASSERT cannot be
        // used in a function that returns a value.
        EXPECT_EQ(QProcess::execute("tar", QStringList{"-czf", archive, "-C", source} +
                                               (extra.isEmpty() ? QStringList{"T"} : extra)),
                  0);
        return archive;
    }

    QString unpack(const QString& archive) {
        // baseName stops at the first dot: "good.tar.gz" gives "good-out".
        const QString destination = folder.filePath(QFileInfo(archive).baseName() + "-out");
        QDir().mkpath(destination);
        return test::waitForTask(UpdateArchive::unpack(archive, destination));
    }

    QTemporaryDir folder;
};

TEST_F(UpdateArchiveFiles, UnpacksAGoodArchive) {
    const QString archive = pack("good", [](const QString& source) {
        QDir().mkpath(source + "/T/share/morvane");
        // The first argument is the link's target, relative to the link's own folder, so it stays
        // inside T/bin.
        QFile::link("morvane", source + "/T/bin/trombalka");
    });
    const QString top = unpack(archive);
    EXPECT_TRUE(QFileInfo(top + "/bin/morvane").isExecutable());
    EXPECT_TRUE(QFileInfo(top + "/bin/trombalka").isSymLink());
}

TEST_F(UpdateArchiveFiles, RefusesArchivesThatReachOutside) {
    const QString outside = folder.filePath("outside");
    // "updir" leads from T/bin two levels up, to the folder that holds T. "noprogram" reaches
    // nowhere but lacks bin/morvane, which is refused as well.
    const std::vector<QString> archives = {
        pack("link", [&](const QString& source) { QFile::link(outside, source + "/T/escape"); }),
        pack("updir", [](const QString& source) { QFile::link("../..", source + "/T/bin/up"); }),
        pack("hard",
             [](const QString& source) {
                 // Gives the program a second name for the same file, which tar records as a hard
                 // link entry.
                 ASSERT_EQ(::link(QFile::encodeName(source + "/T/bin/morvane").constData(),
                                  QFile::encodeName(source + "/T/copy").constData()),
                           0);
             }),
        pack("second", [](const QString& source) { QDir().mkpath(source + "/U"); }, {"T", "U"}),
        pack("noprogram", [](const QString& source) { QFile::remove(source + "/T/bin/morvane"); }),
    };
    for (const QString& archive : archives) {
        EXPECT_THROW(unpack(archive), UpdateError) << archive.toStdString();
        // Nothing creates this path beforehand, so its existence would mean that unpacking wrote
        // through the link.
        EXPECT_FALSE(QFileInfo::exists(outside));
    }
    QFile garbage(folder.filePath("garbage.tar.gz"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not an archive");
    garbage.close();
    EXPECT_THROW(unpack(garbage.fileName()), UpdateError);
}

TEST_F(UpdateArchiveFiles, InstallSwapsTheCurrentLinkAndKeepsTheOldVersion) {
    const UpdateInstallLayout layout(folder.filePath("install"));
    // Before the first install the root does not exist, and the version is empty instead of an
    // error.
    EXPECT_EQ(layout.currentVersion(), QString());
    layout.install(unpack(pack("one", [](const QString&) {})), "1.3.0");
    EXPECT_EQ(layout.currentVersion(), "1.3.0");
    layout.install(unpack(pack("two", [](const QString&) {})), "1.4.0");
    EXPECT_EQ(layout.currentVersion(), "1.4.0");
    // symLinkTarget gives an absolute path, so the other side is made absolute too.
    EXPECT_EQ(QFileInfo(layout.currentLink()).symLinkTarget(),
              QFileInfo(layout.versionFolder("1.4.0")).absoluteFilePath());
    EXPECT_TRUE(QFileInfo(layout.versionFolder("1.3.0") + "/bin/morvane").isExecutable());
    // The same version again replaces its folder.
    layout.install(unpack(pack("again", [](const QString&) {})), "1.4.0");
    EXPECT_EQ(layout.currentVersion(), "1.4.0");
    // Hidden entries are listed as well, so a temporary folder left behind by an install would
    // show up here.
    EXPECT_EQ(QDir(layout.versionsFolder())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"1.3.0", "1.4.0"}));
    // QDir::System also lists broken links, so a leftover link without a target would be seen.
    EXPECT_EQ(QDir(layout.root())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList({"current", "versions"}));
    const QString top = unpack(pack("bad", [](const QString&) {}));
    // The version becomes a folder name, so "../x" would land beside the versions folder. The
    // refusal must leave the current link as it was.
    EXPECT_THROW(layout.install(top, "../x"), UpdateError);
    EXPECT_EQ(layout.currentVersion(), "1.4.0");
}

} // namespace
} // namespace morvane
