/*
 * Downloads the two model files from a loopback server and checks what lands in the download
 * folder, which errors come out and what was requested. The fixture supplies the server, a
 * temporary folder and settings whose digests match the served bodies; each case spoils one of
 * these. Download picks the address and the digest from the settings, while fetch takes a plain
 * address and only transfers. The last cases read the settings file that ships with the program
 * and exercise the hash function alone.
 */
#include "SpeechFolder.h"
#include "platform/AppPaths.h"
#include "speech/DownloadTransferError.h"
#include "speech/GigaAMSetupError.h"
#include "support/AwaitTask.h"
#include "support/EventLoop.h"
#include "support/LoopbackHttpServer.h"
#include "support/ProcessTestSupport.h"
#include "tools/FileSystemError.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>

using namespace morvane;
using namespace morvane::test;

namespace {

const QString checkpoint = QStringLiteral("v3_e2e_rnnt.ckpt");
const QString tokenizer = QStringLiteral("v3_e2e_rnnt_tokenizer.model");
// The bodies differ in content and length, 5,011 and 710 bytes, so neither can pass for the other.
const QByteArray checkpointBody = QByteArray("checkpoint ") + QByteArray(5000, 'c');
const QByteArray tokenizerBody = QByteArray("tokenizer ") + QByteArray(700, 't');

// Each test has its own server and folders, so requests and leftovers never carry over from one
// case to the next.
class GigaAMDownloadTest : public ::testing::Test {
protected:
    // The folder has to exist before a case writes into it or lists it.
    void SetUp() override { QDir().mkpath(downloads); }

    // Complete settings that work with this server. The checkpoint is proved by MD5 and the
    // tokenizer by SHA-256, and cases change single fields of a copy. The base address ends in a
    // slash because the file name is put straight after it.
    SpeechRuntimeSettings settings() const {
        SpeechRuntimeSettings result;
        result.modelBaseAddress = server.url(QStringLiteral("/gigaam/"));
        result.checkpointMD5 = Digest::md5(checkpointBody);
        result.tokenizerSHA256 = Digest::sha256(tokenizerBody);
        return result;
    }
    // Both roots lie in the temporary folder, so nothing touches the user's own data or home.
    GigaAMEnvironment environment(SpeechRuntimeSettings chosen) const {
        return GigaAMEnvironment(folder.path(QStringLiteral("data")),
                                 folder.path(QStringLiteral("home")), std::move(chosen));
    }
    // Everything in the download folder, hidden files too.
    QStringList left() const {
        // Hidden files count, so a partial download under a dotted name would show up. QDir sorts
        // by name, which lets callers compare whole lists.
        return QDir(downloads).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QString destination(const QString& name) const { return downloads + u'/' + name; }

    LoopbackHttpServer server;
    SpeechFolder folder;
    // Declared after the folder because its initial value asks the folder for a path, and members
    // are set up in the order of their declaration.
    const QString downloads = folder.path(QStringLiteral("data/Vondrel/GigaAM/Downloads/D"));
};

TEST_F(GigaAMDownloadTest, DownloadsBothModelFilesAndVerifiesThem) {
    server.serve(QStringLiteral("/gigaam/") + checkpoint, checkpointBody);
    server.serve(QStringLiteral("/gigaam/") + tokenizer, tokenizerBody);
    const GigaAMEnvironment giga = environment(settings());

    // Goes through the class's own list of files, so a file added there without being served here
    // makes the test fail.
    for (const QString& name : GigaAMEnvironment::modelFiles)
        waitForTask(giga.download(name, destination(name), CancellationToken::create()));

    EXPECT_EQ(readFile(destination(checkpoint)), checkpointBody);
    EXPECT_EQ(readFile(destination(tokenizer)), tokenizerBody);
    // Hashes the file on disk again, apart from the check that the download itself made.
    EXPECT_EQ(
        GigaAMEnvironment::hash(destination(checkpoint), GigaAMEnvironment::HashAlgorithm::md5),
        Digest::md5(checkpointBody));
    // One request for each file, in the order of the list: no retry and no extra probe.
    EXPECT_EQ(server.requestedPaths(), QStringList({QStringLiteral("/gigaam/") + checkpoint,
                                                    QStringLiteral("/gigaam/") + tokenizer}));
    // Only the two final names remain, with no temporary file beside them.
    EXPECT_EQ(left(), QStringList({checkpoint, tokenizer}));
}

TEST_F(GigaAMDownloadTest, AWrongBodyFailsItsOwnDigest) {
    const struct {
        QString name;
        QString message;
    } cases[] = {
        {checkpoint,
         QStringLiteral("Контрольная сумма v3_e2e_rnnt.ckpt не совпала. Файл не установлен.")},
        {tokenizer, QStringLiteral("Контрольная сумма v3_e2e_rnnt_tokenizer.model не совпала. Файл "
                                   "не установлен.")},
    };
    // Each body matches the other file's digest, so only the right algorithm and value pass.
    SpeechRuntimeSettings swapped = settings();
    // The checkpoint arrives intact, but its MD5 is compared with that of the tokenizer's body, so
    // the check must fail. The tokenizer goes through the same with SHA-256.
    swapped.checkpointMD5 = Digest::md5(tokenizerBody);
    swapped.tokenizerSHA256 = Digest::sha256(checkpointBody);
    server.serve(QStringLiteral("/gigaam/") + checkpoint, checkpointBody);
    server.serve(QStringLiteral("/gigaam/") + tokenizer, tokenizerBody);
    const GigaAMEnvironment giga = environment(swapped);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        try {
            waitForTask(giga.download(c.name, destination(c.name), CancellationToken::create()));
            ADD_FAILURE() << "verified";
        } catch (const GigaAMSetupError& error) {
            // The message names the file that failed, so a mix-up between the two would show.
            EXPECT_EQ(error.errorDescription(), c.message);
        }
        // Left for the caller, who discards its whole staging folder.
        EXPECT_TRUE(QFile::exists(destination(c.name)));
    }
}

// A server that answers with an error is told apart from one that cannot be reached at all
// (nothing listens on the port, the name does not resolve): the computer then has no
// connection, and the message says so, with what the set-up downloads once it has one.
TEST_F(GigaAMDownloadTest, FailedTransfersLeaveNothingBehind) {
    // Port 0 lets the system choose a free port. Closing the server at once leaves a port number
    // on which nothing listens, so the connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    // The first address reaches the server, which has nothing registered and answers 404. The
    // names under .invalid are reserved and never resolve.
    const struct {
        const char* name;
        QUrl address;
        QString message;     // empty: a transfer error
        QString unreachable; // the host a transfer error names; empty: it reached the server
    } cases[] = {
        {"status 404",
         QUrl(server.url(QStringLiteral("/gigaam/") + checkpoint)),
         QStringLiteral("Не удалось загрузить v3_e2e_rnnt.ckpt. Проверьте интернет и повторите "
                        "установку."),
         {}},
        {"no server",
         QUrl(QStringLiteral("http://127.0.0.1:%1/gigaam/%2").arg(closedPort).arg(checkpoint)),
         {},
         QStringLiteral("127.0.0.1")},
        {"a name that does not resolve",
         QUrl(QStringLiteral("http://no-such-host.invalid/gigaam/") + checkpoint),
         {},
         QStringLiteral("no-such-host.invalid")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            waitForTask(GigaAMEnvironment::fetch(c.address, destination(checkpoint),
                                                 CancellationToken::create()));
            ADD_FAILURE() << "downloaded";
        } catch (const GigaAMSetupError& error) {
            // The expected message is empty for the two unreachable cases, so a set-up error there
            // fails this comparison.
            EXPECT_EQ(error.errorDescription(), c.message);
        } catch (const DownloadTransferError& error) {
            // The reverse check: the 404 case has a message and must not end up here.
            EXPECT_TRUE(c.message.isEmpty()) << error.errorDescription().toStdString();
            // The network's own reason is kept apart from the text shown to the user.
            EXPECT_FALSE(error.reason().isEmpty());
            EXPECT_EQ(error.isUnreachable(), !c.unreachable.isEmpty());
            const QString said = error.errorDescription();
            // The full stop after the host makes the match exact: a port or path following the
            // name would fail it.
            EXPECT_TRUE(said.startsWith(
                QStringLiteral("Нет подключения к интернету: компьютер не может связаться с ") +
                c.unreachable + u'.'))
                << said.toStdString();
            // What the set-up downloads, from where, and the way without a connection.
            for (const QString& part :
                 {QStringLiteral("около 450 МБ"), QStringLiteral("uv с github.com"),
                  QStringLiteral("пакеты Python с pypi.org"),
                  QStringLiteral("модель с cdn.chatwm.opensmodel.sberdevices.ru"),
                  QStringLiteral("«Локальная среда…»")})
                EXPECT_TRUE(said.contains(part)) << part.toStdString();
            // The requested address contains this file name, so finding it would mean that the
            // address had leaked into the message.
            EXPECT_FALSE(said.contains(checkpoint)) << "the network's own words stay out";
        }
        // Checked after every case, because they share one destination and a leftover would
        // disturb the next.
        EXPECT_EQ(left(), QStringList());
    }
}

TEST_F(GigaAMDownloadTest, AnExistingDestinationIsNeverReplaced) {
    server.serve(QStringLiteral("/gigaam/") + checkpoint, checkpointBody);
    writeFile(destination(checkpoint), "the file already there");

    try {
        // The address is valid and the body is served, so the existing file is the only thing that
        // can make this fail.
        waitForTask(
            GigaAMEnvironment::fetch(QUrl(server.url(QStringLiteral("/gigaam/") + checkpoint)),
                                     destination(checkpoint), CancellationToken::create()));
        ADD_FAILURE() << "replaced";
    } catch (const FileSystemError& error) {
        // The error number tells a taken name apart from other file errors.
        EXPECT_EQ(error.errorNumber(), EEXIST);
    }
    EXPECT_EQ(readFile(destination(checkpoint)), "the file already there");
    // The downloaded copy must be gone as well, not left under another name.
    EXPECT_EQ(left(), QStringList({checkpoint}));
}

TEST_F(GigaAMDownloadTest, CancellingDuringTheBodyStopsTheTransfer) {
    // The body holds 4,096 bytes against a size of 1 << 30, which is 1,073,741,824, so the
    // transfer cannot finish by itself.
    server.serveStalled(QStringLiteral("/gigaam/") + checkpoint, QByteArray(4096, 'c'), 1 << 30);
    const auto token = CancellationToken::create();
    // A QCoro task starts running when it is created, so the request goes out while the test runs
    // the event loop below.
    QCoro::Task<> fetching = GigaAMEnvironment::fetch(
        QUrl(server.url(QStringLiteral("/gigaam/") + checkpoint)), destination(checkpoint), token);
    // The answer has begun and its first bytes have had time to arrive.
    ASSERT_TRUE(waitUntil([&] { return !server.requestedPaths().isEmpty(); }));
    runEventsFor(300);
    // If the task had already ended, cancelling would prove nothing.
    ASSERT_FALSE(fetching.isReady());

    token->cancel();

    // The task can only be moved, and waiting for it takes it over. Cancelling must surface as
    // CancelledError and not as a failed transfer.
    EXPECT_THROW(waitForTask(std::move(fetching)), CancelledError);
    // The bytes that had already arrived are removed too.
    EXPECT_EQ(left(), QStringList());
}

TEST_F(GigaAMDownloadTest, AnUnconfiguredBuildRefusesBeforeAnyRequest) {
    const QString refusal =
        QStringLiteral("В этой сборке не настроена загрузка компонентов распознавания речи.");
    // Each copy lacks just one field, so the refusal can only come from that field.
    SpeechRuntimeSettings noAddress = settings();
    noAddress.modelBaseAddress.clear();
    SpeechRuntimeSettings noDigest = settings();
    noDigest.tokenizerSHA256.clear();
    const struct {
        const char* name;
        SpeechRuntimeSettings settings;
        QString file;
    } cases[] = {
        {"no base address", noAddress, checkpoint},
        {"no digest for the file", noDigest, tokenizer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The second case has a working address and lacks only the tokenizer's digest, so a
            // file that could not be checked is not fetched either.
            waitForTask(environment(c.settings)
                            .download(c.file, destination(c.file), CancellationToken::create()));
            ADD_FAILURE() << "downloaded";
        } catch (const GigaAMSetupError& error) {
            EXPECT_EQ(error.errorDescription(), refusal);
        }
    }
    // Read after both cases: neither may have sent a request.
    EXPECT_TRUE(server.requestedPaths().isEmpty());
    EXPECT_EQ(left(), QStringList());
}

TEST_F(GigaAMDownloadTest, ATokenizerWithoutADigestComesOnlyOverHttps) {
    SpeechRuntimeSettings unpublished = settings();
    // A marker in place of a digest: there is no value to compare with, so the connection itself
    // has to vouch for the file.
    unpublished.tokenizerSHA256 = SpeechRuntimeSettings::httpsOnly;
    server.serve(QStringLiteral("/gigaam/") + tokenizer, tokenizerBody);

    // The loopback server speaks plain HTTP: nothing would prove the file, so nothing is asked.
    try {
        waitForTask(environment(unpublished)
                        .download(tokenizer, destination(tokenizer), CancellationToken::create()));
        ADD_FAILURE() << "downloaded over plain HTTP";
    } catch (const GigaAMSetupError& error) {
        // The same refusal as for a build without settings, although the address is filled in.
        EXPECT_EQ(error.errorDescription(), GigaAMSetupError::unconfiguredBuild().message());
    }
    // The file is served, so an empty list shows that the refusal came before the request and not
    // from a failed one.
    EXPECT_TRUE(server.requestedPaths().isEmpty());
    EXPECT_EQ(left(), QStringList());

    // A copy already on the machine has nothing to be compared with, and is taken.
    writeFile(destination(tokenizer), "any tokenizer");
    // With the marker set, any content passes, even text that is plainly no tokenizer.
    EXPECT_NO_THROW(GigaAMEnvironment::verifyModel(destination(tokenizer), tokenizer, unpublished));
    // The checkpoint is still compared with its digest.
    writeFile(destination(checkpoint), "not the checkpoint");
    // The marker belongs to one file only and does not loosen the check of the other.
    EXPECT_THROW(GigaAMEnvironment::verifyModel(destination(checkpoint), checkpoint, unpublished),
                 GigaAMSetupError);
}

TEST_F(GigaAMDownloadTest, TheShippedSettingsCarryThePublicAddressesAndChecks) {
    const QByteArray file = readFile(AppPaths::resources() + QStringLiteral("/SpeechRuntime.json"));
    // Every key has a value.
    const QJsonObject object = QJsonDocument::fromJson(file).object();
    // QJsonObject returns its keys sorted, so the expected list is alphabetical. A key added to
    // the file or removed from it fails here.
    EXPECT_EQ(object.keys(), QStringList({"checkpointMD5", "modelBaseAddress", "packageIndex",
                                          "tokenizerSHA256", "uvChecksum", "uvReleaseAddress"}));
    // The text of a value that is not a string is empty, so this also demands that each value be a
    // string.
    for (const QString& key : object.keys())
        EXPECT_FALSE(object.value(key).toString().isEmpty()) << key.toStdString();

    const SpeechRuntimeSettings shipped = SpeechRuntimeSettings::fromJson(file);
    // The settings built into the program must equal the file, so a change to one without the
    // other is caught.
    EXPECT_EQ(SpeechRuntimeSettings::compiledIn(), shipped);
    EXPECT_EQ(shipped.uvReleaseAddress,
              QStringLiteral("https://github.com/astral-sh/uv/releases/download/0.9.30/"));
    // Here the setting holds a marker and not a checksum.
    EXPECT_EQ(shipped.uvChecksum, SpeechRuntimeSettings::publishedBeside);
    EXPECT_EQ(shipped.packageIndex, QStringLiteral("https://pypi.org/simple"));
    EXPECT_EQ(shipped.modelBaseAddress,
              QStringLiteral("https://cdn.chatwm.opensmodel.sberdevices.ru/GigaAM/"));
    EXPECT_EQ(shipped.checkpointMD5, QStringLiteral("2730de7545ac43ad256485a462b0a27a"));
    EXPECT_EQ(shipped.tokenizerSHA256, SpeechRuntimeSettings::httpsOnly);
    // What the set-up tells the user of its downloads comes from the same addresses.
    EXPECT_EQ(shipped.downloadSummary(),
              QStringLiteral("около 450 МБ: uv с github.com, пакеты Python с pypi.org и модель с "
                             "cdn.chatwm.opensmodel.sberdevices.ru"));
    // With only the model's address set, the summary must leave out the other two sources. With no
    // address at all, it ends after the size, without a colon.
    SpeechRuntimeSettings modelOnly;
    modelOnly.modelBaseAddress = shipped.modelBaseAddress;
    EXPECT_EQ(modelOnly.runtimeSources(), QString());
    EXPECT_EQ(modelOnly.downloadSummary(),
              QStringLiteral("около 450 МБ: модель с cdn.chatwm.opensmodel.sberdevices.ru"));
    EXPECT_EQ(SpeechRuntimeSettings().downloadSummary(), QStringLiteral("около 450 МБ"));

    // The forms the reader takes: a checksum per architecture, and a value that is not text.
    const SpeechRuntimeSettings read = SpeechRuntimeSettings::fromJson(R"({
        "uvReleaseAddress": "https://example.invalid/uv/0.9.30/",
        "uvChecksum": {"x86_64": "1111", "aarch64": "2222"},
        "packageIndex": "https://example.invalid/simple",
        "modelBaseAddress": "https://example.invalid/gigaam/",
        "checkpointMD5": "3333", "tokenizerSHA256": 4444})");
    EXPECT_EQ(read.uvReleaseAddress, QStringLiteral("https://example.invalid/uv/0.9.30/"));
#if defined(__x86_64__)
    // Only the entry for the architecture this test was built for is kept; the other one is
    // dropped.
    EXPECT_EQ(read.uvChecksum, QStringLiteral("1111"));
#else
    EXPECT_EQ(read.uvChecksum, QStringLiteral("2222"));
#endif
    EXPECT_EQ(read.packageIndex, QStringLiteral("https://example.invalid/simple"));
    EXPECT_EQ(read.modelBaseAddress, QStringLiteral("https://example.invalid/gigaam/"));
    EXPECT_EQ(read.checkpointMD5, QStringLiteral("3333"));
    // A value that is not text counts as not filled in.
    EXPECT_EQ(read.tokenizerSHA256, QString());
}

TEST(GigaAMHash, DigestsInLowerCaseHexAndStopsWhenCancelled) {
    QTemporaryDir folder;
    const QString empty = folder.filePath(QStringLiteral("empty"));
    writeFile(empty, "");
    // These are the standard digests of empty input, so an empty file is hashed like any other and
    // is no error.
    EXPECT_EQ(GigaAMEnvironment::hash(empty, GigaAMEnvironment::HashAlgorithm::md5),
              QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(GigaAMEnvironment::hash(empty, GigaAMEnvironment::HashAlgorithm::sha256),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));

    const QString large = folder.filePath(QStringLiteral("large"));
    // 3 << 20 is 3,145,728 bytes, enough to show that the digest covers a file of several
    // megabytes to its end.
    writeFile(large, QByteArray(3 << 20, 'A'));
    EXPECT_EQ(GigaAMEnvironment::hash(large, GigaAMEnvironment::HashAlgorithm::sha256),
              Digest::sha256(QByteArray(3 << 20, 'A')));
    const auto token = CancellationToken::create();
    // Cancelled before the call, so the result does not depend on timing.
    token->cancel();
    EXPECT_THROW(GigaAMEnvironment::hash(large, GigaAMEnvironment::HashAlgorithm::md5, token),
                 CancelledError);

    // A file that cannot be opened must throw. Returning the digest of no bytes would make it look
    // like the empty file above.
    EXPECT_THROW(GigaAMEnvironment::hash(folder.filePath(QStringLiteral("absent")),
                                         GigaAMEnvironment::HashAlgorithm::md5),
                 DescribedError);
}

} // namespace
