/*
 * Fixes two rules about speech folders: when a model folder counts as ready, and when a path under
 * the shared root counts as unfinished and must stay hidden. Both tables build a fresh
 * SpeechFolder for each row, arrange it and compare a plain yes or no answer. A runtime or
 * generated model folder under the root stops being hidden once it is registered, and a runtime
 * also once it holds a marker with the published text. The last test checks that this answer
 * depends on where a path really leads, not on how it is spelled.
 */
#include "SpeechFolder.h"
#include "support/ProcessTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

using namespace morvane;
using namespace morvane::test;

namespace {

const QString checkpoint = QStringLiteral("v3_e2e_rnnt.ckpt");

// Runs as root in CI: "cannot be read" is shown with a dangling link or a folder, never with
// permissions.
TEST(GigaAMFolderRules, ReadableFileAndModelReadiness) {
    // Each arrange starts from a folder where both model files are already complete, so a row has
    // to spoil or replace something to change the answer.
    const struct {
        const char* name;
        std::function<void(const QString& models, const QString& elsewhere)> arrange;
        bool ready;
    } cases[] = {
        {"two regular files", [](const QString&, const QString&) {}, true},
        {"an empty checkpoint",
         [](const QString& models, const QString&) { writeFile(models + u'/' + checkpoint, ""); },
         false},
        {"a checkpoint linking to a missing file",
         [](const QString& models, const QString& elsewhere) {
             // The complete checkpoint has to go first, because QFile::link does not replace an
             // existing name and the row would then test a regular file.
             QFile::remove(models + u'/' + checkpoint);
             QFile::link(elsewhere + QStringLiteral("/missing"), models + u'/' + checkpoint);
         },
         false},
        {"a checkpoint that is a folder",
         [](const QString& models, const QString&) {
             QFile::remove(models + u'/' + checkpoint);
             QDir().mkpath(models + u'/' + checkpoint);
         },
         false},
        {"no tokenizer",
         [](const QString& models, const QString&) {
             QFile::remove(models + QStringLiteral("/v3_e2e_rnnt_tokenizer.model"));
         },
         false},
        {"both files linking to readable copies elsewhere",
         [](const QString& models, const QString& elsewhere) {
             SpeechFolder::makeModels(elsewhere);
             for (const QString& name : GigaAMEnvironment::modelFiles) {
                 QFile::remove(models + u'/' + name);
                 QFile::link(elsewhere + u'/' + name, models + u'/' + name);
             }
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpeechFolder folder;
        const QString models = folder.path(QStringLiteral("models"));
        SpeechFolder::makeModels(models);
        c.arrange(models, folder.path(QStringLiteral("elsewhere")));

        EXPECT_EQ(GigaAMEnvironment::modelsReady(models), c.ready);
        // Through a link to the whole folder as well.
        QFile::link(models, folder.path(QStringLiteral("models-link")));
        EXPECT_EQ(GigaAMEnvironment::modelsReady(folder.path(QStringLiteral("models-link"))),
                  c.ready);
    }

    // The file test itself never follows a link.
    SpeechFolder folder;
    const QString file = folder.path(QStringLiteral("file"));
    writeFile(file, "x");
    QFile::link(file, folder.path(QStringLiteral("link")));
    EXPECT_TRUE(GigaAMEnvironment::readableFile(file));
    // A link is refused even though its target passes one line above. modelsReady accepts linked
    // model files, so the two checks are not interchangeable.
    EXPECT_FALSE(GigaAMEnvironment::readableFile(folder.path(QStringLiteral("link"))));
    EXPECT_FALSE(GigaAMEnvironment::readableFile(folder.path(QStringLiteral("absent"))));
}

TEST(GigaAMFolderRules, FoldersUnderConstructionAreHidden) {
    enum class Registration { none, runtime, models };
    const struct {
        const char* name;
        // Relative to the shared root.
        QString path;
        // Which half of the registered pair points into the root; the other half then lies outside
        // it.
        Registration registration;
        // No value writes no marker file at all, while an empty QByteArray writes a file of zero
        // bytes. Both leave the runtime hidden, and the text registry-v1 does not.
        std::optional<QByteArray> marker; // written into the runtime "X"
        bool hidden;
    } cases[] = {
        {"a new runtime", QStringLiteral("Runtimes/X/bin/python3"), Registration::none, {}, true},
        {"a registered runtime",
         QStringLiteral("Runtimes/X/bin/python3"),
         Registration::runtime,
         {},
         false},
        {"a runtime with a published marker", QStringLiteral("Runtimes/X/bin/python3"),
         Registration::none, QByteArray("registry-v1"), false},
        {"a runtime with an empty marker", QStringLiteral("Runtimes/X/bin/python3"),
         Registration::none, QByteArray(), true},
        {"a new model folder",
         QStringLiteral("Models-X/v3_e2e_rnnt.ckpt"),
         Registration::none,
         {},
         true},
        {"a registered model folder",
         QStringLiteral("Models-X/v3_e2e_rnnt.ckpt"),
         Registration::models,
         {},
         false},
        {"the searched model folder",
         QStringLiteral("Models/v3_e2e_rnnt.ckpt"),
         Registration::none,
         {},
         false},
        {"the runtimes folder itself", QStringLiteral("Runtimes"), Registration::none, {}, false},
        {"the root's own file", QStringLiteral("registry-v1.json"), Registration::none, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpeechFolder folder;
        const GigaAMEnvironment& environment = folder.environment();
        const QString root = folder.root();
        // All three folders exist in each row, so the answer cannot come from a missing path but
        // from the registration, the marker or the place of the path.
        SpeechFolder::makePython(root + QStringLiteral("/Runtimes/X"));
        SpeechFolder::makeModels(root + QStringLiteral("/Models-X"));
        SpeechFolder::makeModels(root + QStringLiteral("/Models"));
        if (c.registration == Registration::runtime)
            environment.writeRegistration({root + QStringLiteral("/Runtimes/X/bin/python3"),
                                           folder.path(QStringLiteral("models"))});
        if (c.registration == Registration::models)
            environment.writeRegistration(
                {folder.path(QStringLiteral("python3")), root + QStringLiteral("/Models-X")});
        if (c.marker)
            writeFile(root + QStringLiteral("/Runtimes/X/") + GigaAMEnvironment::publishedMarker,
                      *c.marker);

        // For Runtimes/X/bin/python3 with no registration and no marker the answer is true; the
        // same path with the runtime half registered gives false.
        EXPECT_EQ(environment.unpublishedOwnedPath(root + u'/' + c.path), c.hidden);
    }
}

TEST(GigaAMFolderRules, AFolderUnderConstructionIsHiddenWhicheverPathLeadsThere) {
    SpeechFolder folder;
    const GigaAMEnvironment& environment = folder.environment();
    const QString runtime = folder.root() + QStringLiteral("/Runtimes/X");
    SpeechFolder::makePython(runtime);
    // bin-link lies outside the root but leads into Runtimes/X/bin, so bin-link/python3 and the
    // runtime's own python3 are one file.
    QFile::link(runtime + QStringLiteral("/bin"), folder.path(QStringLiteral("bin-link")));
    QDir().mkpath(folder.path(QStringLiteral("outside/Runtimes/X/bin")));

    EXPECT_TRUE(environment.unpublishedOwnedPath(folder.path(QStringLiteral("bin-link/python3"))));
    // Collapsing the step through Runtimes/.. gives the same file under the root, so the detour
    // must not change the answer.
    EXPECT_TRUE(environment.unpublishedOwnedPath(
        folder.path(QStringLiteral("data/Vondrel/GigaAM/Runtimes/../Runtimes/X/bin/python3"))));
    // The same Runtimes/X names under another parent do not belong to the root, so nothing is
    // hidden there.
    EXPECT_FALSE(environment.unpublishedOwnedPath(
        folder.path(QStringLiteral("outside/Runtimes/X/bin/python3"))));

    // The runtime counts as registered through its Python, whatever name it was stored under.
    environment.writeRegistration(
        {folder.path(QStringLiteral("bin-link/python3")), folder.path(QStringLiteral("models"))});
    EXPECT_FALSE(environment.unpublishedOwnedPath(runtime + QStringLiteral("/bin/python3")));

    // The marker text written here is the one the table above accepts as published, so writer and
    // reader have to change together.
    GigaAMEnvironment::writePublishedMarker(runtime);
    EXPECT_EQ(readFile(runtime + u'/' + GigaAMEnvironment::publishedMarker), "registry-v1");
}

} // namespace
