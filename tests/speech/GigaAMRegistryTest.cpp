/*
 * Checks how the shared registry of speech installations is read, trimmed, rewritten and locked.
 * The registry is a JSON file of Python and model paths that another application reads too, so the
 * tests check both the pairs the environment returns and the bytes on disk. Tests of plain reading
 * and writing use invented paths. Those for link handling and for `remember` build real files,
 * because there the outcome depends on what the disk holds. A typical test writes a registry text
 * by hand, lets the environment read or extend it, and compares the order of pairs, oldest first.
 */
#include "SpeechFolder.h"
#include "speech/GigaAMInstallLock.h"
#include "speech/GigaAMSetupError.h"
#include "support/ProcessTestSupport.h"
#include "tools/FileSystemError.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace morvane;
using namespace morvane::test;

namespace {

// Written by hand rather than with the code under test, so reading is checked independently of
// writing. `toEncoded` percent-encodes spaces, quotes and Cyrillic letters, which is why the URL
// can go between the quotes without JSON escaping.
QByteArray entryText(const GigaAMInstallation& pair) {
    return "{\"python\":\"" + QUrl::fromLocalFile(pair.python).toEncoded() + "\",\"models\":\"" +
           QUrl::fromLocalFile(pair.models).toEncoded() + "\"}";
}

// The separator goes before each entry but the first, so an empty list still gives valid JSON. A
// `schema` other than 1 produces a file that must be refused.
QByteArray registryText(const std::vector<GigaAMInstallation>& pairs, int schema = 1) {
    QByteArray text = "{\"schema\": " + QByteArray::number(schema) + ", \"installations\": [";
    for (std::size_t i = 0; i < pairs.size(); ++i)
        text += (i ? ",\n" : "") + entryText(pairs[i]);
    return text + "]}";
}

// Plain paths, compared as stored.
std::vector<std::pair<QString, QString>> paths(const std::vector<GigaAMInstallation>& pairs) {
    // Comparing strings is stricter than comparing `GigaAMInstallation` values, whose equality
    // also accepts different spellings of one location.
    std::vector<std::pair<QString, QString>> result;
    for (const GigaAMInstallation& pair : pairs)
        result.emplace_back(pair.python, pair.models);
    return result;
}

class GigaAMRegistryTest : public ::testing::Test {
protected:
    // Pairs that need not exist: the registry holds paths, whatever is on the disk.
    GigaAMInstallation pair(int number) const {
        // The space and the Cyrillic letters make each path need percent-encoding, so a mistake in
        // converting to or from a URL shows up in the comparisons.
        const QString name = QStringLiteral("Среда %1").arg(number);
        return {folder.path(name + QStringLiteral("/bin/python3")),
                folder.path(QStringLiteral("Модель %1").arg(number))};
    }

    SpeechFolder folder;
    // Initialised from `folder`, so it must stay declared after it.
    const GigaAMEnvironment& environment = folder.environment();
};

TEST(GigaAMEnvironmentPaths, TheSharedRootLiesInTheUsersDataFolder) {
    // The test process's own data folder (tests/support), never the real one.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Built without arguments, so the environment has to find the user's folders by itself. The
    // expected names are spelled out in full because a changed folder or file name would separate
    // this application from the pairs already registered.
    const GigaAMEnvironment user;
    EXPECT_EQ(user.root(), data + QStringLiteral("/Vondrel/GigaAM"));
    EXPECT_EQ(user.registry(), data + QStringLiteral("/Vondrel/GigaAM/registry-v1.json"));
    EXPECT_EQ(user.installLock(), data + QStringLiteral("/Vondrel/GigaAM/install.lock"));
    EXPECT_EQ(user.sharedModels(), data + QStringLiteral("/Vondrel/GigaAM/Models"));
    EXPECT_EQ(user.home, QDir::homePath());
}

TEST_F(GigaAMRegistryTest, KeepsTheNewestTwentyAndWritesTheNewPairLast) {
    std::vector<GigaAMInstallation> stored;
    // Five more than the registry keeps: pairs 0 to 24, with 0 the oldest.
    for (int i = 0; i < 25; ++i)
        stored.push_back(pair(i));
    folder.writeRegistry(registryText(stored));

    const std::vector<GigaAMInstallation> read = environment.registered();
    // Reading already applies the limit, although the file holds 25: the first five are passed
    // over and pairs 5 to 24 remain.
    EXPECT_EQ(paths(read), paths({stored.begin() + 5, stored.end()}));

    environment.writeRegistration(pair(100));
    // The new pair would be the twenty-first, so pair 5 gives way: pairs 6 to 24 are nineteen, and
    // pair 100 makes twenty.
    std::vector<GigaAMInstallation> expected(stored.begin() + 6, stored.end());
    expected.push_back(pair(100));
    EXPECT_EQ(paths(environment.registered()), paths(expected));

    // What the other application reads: schema 1 and absolute, percent-encoded file URLs.
    const QJsonObject written = QJsonDocument::fromJson(readFile(environment.registry())).object();
    EXPECT_EQ(written.value(QStringLiteral("schema")).toInt(), 1);
    const QJsonArray entries = written.value(QStringLiteral("installations")).toArray();
    // The file itself has shrunk from 25 entries to 20; the limit is not just applied to what
    // `registered` returns.
    ASSERT_EQ(entries.size(), 20);
    const QString lastPython = entries.last().toObject().value(QStringLiteral("python")).toString();
    EXPECT_TRUE(lastPython.startsWith(QStringLiteral("file:///"))) << lastPython.toStdString();
    EXPECT_TRUE(lastPython.contains(QStringLiteral("%20"))) << lastPython.toStdString();
    // Decoding the URL must give back the exact path, Cyrillic letters included.
    EXPECT_EQ(QUrl(lastPython).toLocalFile(), pair(100).python);
}

TEST_F(GigaAMRegistryTest, AnEqualPairMovesToTheEndInsteadOfRepeating) {
    const GigaAMInstallation first = folder.makeSharedPair();
    const GigaAMInstallation second = folder.makeSharedPair();
    // Two steps up from the interpreter: from ".../bin/python3" to ".../bin", then to the runtime
    // folder, which is what the link has to point at.
    const QString runtime = QFileInfo(QFileInfo(first.python).path()).path();
    ASSERT_TRUE(QFile::link(runtime, folder.path(QStringLiteral("runtime-link"))));
    ASSERT_TRUE(QFile::link(first.models, folder.path(QStringLiteral("models-link"))));

    // Two environments whose "python3" links lead to one interpreter stay two runtimes.
    const QString otherRuntime = folder.root() + QStringLiteral("/Runtimes/other");
    // Only the last component, "python3", is a link here. Equality may therefore follow links in
    // the folder part of the path but must not resolve the interpreter itself, or two virtual
    // environments made from one Python would merge.
    QDir().mkpath(otherRuntime + QStringLiteral("/bin"));
    ASSERT_TRUE(QFile::link(first.python, otherRuntime + QStringLiteral("/bin/python3")));

    const struct {
        const char* name;
        GigaAMInstallation again;
        bool equal;
    } cases[] = {
        {"the same paths", first, true},
        {"through a link to the runtime folder",
         {folder.path(QStringLiteral("runtime-link/bin/python3")), first.models},
         true},
        {"through a link to the model folder",
         {first.python, folder.path(QStringLiteral("models-link"))},
         true},
        {"with a trailing slash and a dot",
         {first.python, first.models + QStringLiteral("/./")},
         true},
        {"another environment linking the same interpreter",
         {otherRuntime + QStringLiteral("/bin/python3"), first.models},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a registry each case starts from the same order: `first`, then `second`, then
        // the pair under test.
        QFile::remove(environment.registry());
        environment.writeRegistration(first);
        environment.writeRegistration(second);

        environment.writeRegistration(c.again);

        const std::vector<GigaAMInstallation> read = environment.registered();
        // An equal pair replaces the earlier entry and takes the last place, so `first` disappears
        // from the front. An unequal one is added and all three stay.
        const std::vector<GigaAMInstallation> expected =
            c.equal ? std::vector{second, c.again} : std::vector{first, second, c.again};
        // Uses the type's own equality, not text: in the "/./" case the stored path is already
        // tidied while `c.again` is not, and the two must still match.
        EXPECT_EQ(read, expected);
        // Stored as written (standardised), not as resolved.
        EXPECT_EQ(read.back().python, QDir::cleanPath(c.again.python));
        EXPECT_EQ(read.back().models, QDir::cleanPath(c.again.models));
    }
}

TEST_F(GigaAMRegistryTest, AnUnusableRegistryReadsEmptyAndIsStartedAnew) {
    // A good entry placed before a broken one. It shows that one malformed record makes the whole
    // registry unusable instead of being skipped alone.
    const QByteArray valid = entryText(pair(1));
    const struct {
        const char* name;
        QByteArray text;
    } cases[] = {
        {"another schema", registryText({pair(1), pair(2)}, 2)},
        {"not JSON", "{\"schema\": 1, \"installations\": ["},
        {"not an object", "[1]"},
        {"a record without models", "{\"schema\":1,\"installations\":[" + valid +
                                        ",{\"python\":\"file:///usr/bin/python3\"}]}"},
        {"a models value that is no text",
         "{\"schema\":1,\"installations\":[" + valid +
             ",{\"python\":\"file:///usr/bin/python3\",\"models\":5}]}"},
        {"a URL that does not parse",
         "{\"schema\":1,\"installations\":[" + valid +
             ",{\"python\":\"file:///a\",\"models\":\"http://[bad\"}]}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder.writeRegistry(c.text);
        // Unusable content counts as an empty registry and raises no error.
        EXPECT_TRUE(environment.registered().empty());

        environment.writeRegistration(pair(9));

        // Pair 1, which was readable in several of these texts, is not rescued: the new file holds
        // just the pair being written.
        EXPECT_EQ(paths(environment.registered()), paths({pair(9)}));
    }
}

TEST_F(GigaAMRegistryTest, EntriesThatAreNotFileUrlsAreSkippedAndDroppedAtTheNextWrite) {
    // Unlike a malformed record, an entry with valid URLs of the wrong kind is passed over alone.
    // The first has an https address, the last a file URL without an absolute path. The unknown
    // "note" key, the order of keys and a schema written as 1.0 must not matter either.
    folder.writeRegistry("{\"installations\":[{\"python\":\"https://example.invalid/python3\","
                         "\"models\":\"file:///models\",\"note\":\"kept by the other program\"}," +
                         entryText(pair(1)) +
                         ",{\"python\":\"file:relative/python3\",\"models\":\"file:///m\"}],"
                         "\"schema\":1.0}");
    EXPECT_EQ(paths(environment.registered()), paths({pair(1)}));

    environment.writeRegistration(pair(2));

    // A write starts from the pairs that were read, so entries skipped in reading do not survive
    // it.
    EXPECT_FALSE(readFile(environment.registry()).contains("example.invalid"));
    EXPECT_EQ(paths(environment.registered()), paths({pair(1), pair(2)}));
}

TEST_F(GigaAMRegistryTest, RememberRegistersAFoundPairUnderTheLock) {
    // Nothing of the shared folder exists yet.
    QDir(folder.path(QStringLiteral("data"))).removeRecursively();
    // These files have to exist, unlike those of `pair()`, because `remember` checks a found pair
    // before registering it.
    const GigaAMInstallation elsewhere{
        SpeechFolder::makePython(folder.path(QStringLiteral("legacy/Runtime"))),
        folder.path(QStringLiteral("legacy/Models"))};
    SpeechFolder::makeModels(elsewhere.models);

    environment.remember(elsewhere);

    EXPECT_EQ(paths(environment.registered()), paths({elsewhere}));
    // Released afterwards: the next holder gets it at once.
    EXPECT_NO_THROW(GigaAMInstallLock lock(environment.installLock()));
    struct stat facts {};
    ASSERT_EQ(::stat(QFile::encodeName(environment.installLock()).constData(), &facts), 0);
    // The lock file stays after the lock is released, readable and writable by its owner alone.
    // The mask removes the file type bits from the mode.
    EXPECT_EQ(facts.st_mode & 0777, 0600u);
}

TEST_F(GigaAMRegistryTest, RememberRefusesWhatVanishedAndLeavesTheRegistryAlone) {
    // Kept as bytes, so that even a rewrite with the same content but another layout would be
    // noticed.
    const QByteArray before = registryText({pair(1)});
    const QString vanished =
        QStringLiteral("Найденные компоненты больше недоступны. Повторите проверку.");
    const QString busy = QStringLiteral(
        "Другое приложение уже подготавливает модель распознавания речи. Дождитесь завершения и "
        "нажмите «Проверить снова».");
    const struct {
        const char* name;
        std::function<void(const GigaAMInstallation&)> spoil;
        QString message;
    } cases[] = {
        {"the tokenizer is gone",
         [](const GigaAMInstallation& p) {
             QFile::remove(p.models + QStringLiteral("/v3_e2e_rnnt_tokenizer.model"));
         },
         vanished},
        {"Python lost its executable permission",
         [](const GigaAMInstallation& p) {
             QFile::setPermissions(p.python, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
         },
         vanished},
        {"Python is a dangling link",
         [](const GigaAMInstallation& p) {
             QFile::remove(p.python);
             // Nothing is ever created under the "-gone" name, so the link exists while its target
             // does not.
             QFile::link(p.python + QStringLiteral("-gone"), p.python);
         },
         vanished},
        {"the other application holds the lock", [](const GigaAMInstallation&) {}, busy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder.writeRegistry(before);
        const GigaAMInstallation found = folder.makeSharedPair();
        c.spoil(found);
        // Holds the lock for one pass of the loop and only in the busy case; its destructor frees
        // it before the next one. The holder lives in the same process, so the lock has to exclude
        // a second holder there as well.
        std::optional<GigaAMInstallLock> other;
        if (c.message == busy)
            other.emplace(environment.installLock());

        try {
            environment.remember(found);
            ADD_FAILURE() << "registered";
        } catch (const GigaAMSetupError& error) {
            EXPECT_EQ(error.errorDescription(), c.message);
        }
        EXPECT_EQ(readFile(environment.registry()), before);
    }
}

TEST_F(GigaAMRegistryTest, RememberPassesOnAFolderThatCannotBeMade) {
    writeFile(folder.path(QStringLiteral("blocked")), "a file where a folder should be");
    const GigaAMEnvironment blocked(folder.path(QStringLiteral("blocked")),
                                    folder.path(QStringLiteral("home")), SpeechRuntimeSettings{});
    // The pair is complete, so the failure can only come from the root, whose path is taken by an
    // ordinary file.
    const GigaAMInstallation found = folder.makeSharedPair();

    EXPECT_THROW(blocked.remember(found), FileSystemError);
}

} // namespace
