/*
 * Checks which Python runtimes count as ready and which runtime and models are chosen by default.
 * One test lays out runtimes that differ in marker, execute permission or registration, registers
 * one pair, then deletes what it made and expects the legacy paths. The order matters, since the
 * second half relies on the removals.
 */
#include "speech/SpeechRuntime.h"
#include "SpeechFolder.h"
#include "platform/AppPaths.h"
#include "speech/GigaAMEnvironment.h"
#include "support/ProcessTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace morvane;
using namespace morvane::test;

namespace {

// Runtimes in the test's own data folder (the user's folders point into the test's home).
TEST(SpeechRuntime, ARuntimeIsReadyWhenExecutableAndMarkedOrRegistered) {
    const QString runtimes = AppPaths::applicationSupport() + QStringLiteral("/readiness");
    // Leftovers of an earlier run could carry markers or permissions that change the answers.
    QDir(runtimes).removeRecursively();
    // Makes an executable python3 and, unless marker is null, an empty marker file beside its bin
    // folder; gives the path of python3.
    const auto runtime = [&](const QString& name, const char* marker) {
        const QString python = SpeechFolder::makePython(runtimes + u'/' + name);
        if (marker)
            writeFile(runtimes + u'/' + name + u'/' + QLatin1String(marker), "");
        return python;
    };
    const QString own = runtime(QStringLiteral("own"), ".morvane-ready");
    const QString shared = runtime(QStringLiteral("shared"), ".vondrel-ready");
    const QString registered = runtime(QStringLiteral("registered"), nullptr);
    const QString unknown = runtime(QStringLiteral("unknown"), nullptr);
    const QString notExecutable = runtime(QStringLiteral("plain"), ".morvane-ready");
    // It keeps its marker and loses the execute permission, so the refusal below comes from the
    // permission alone.
    QFile::setPermissions(notExecutable, QFile::ReadOwner | QFile::WriteOwner);

    const GigaAMEnvironment environment;
    const QString models = environment.root() + QStringLiteral("/Models-readiness");
    SpeechFolder::makeModels(models);
    // The runtime in registered has no marker file, so this entry is what sets it apart from
    // unknown.
    environment.writeRegistration({registered, models});

    EXPECT_TRUE(SpeechRuntime::runtimeReady(own));
    EXPECT_TRUE(SpeechRuntime::runtimeReady(shared));
    EXPECT_TRUE(SpeechRuntime::runtimeReady(registered));
    EXPECT_FALSE(SpeechRuntime::runtimeReady(unknown));
    EXPECT_FALSE(SpeechRuntime::runtimeReady(notExecutable));
    EXPECT_FALSE(SpeechRuntime::runtimeReady(runtimes + QStringLiteral("/none/bin/python3")));

    // Without anything installed, the defaults are the legacy places of the editor's own
    // folder; the registered pair is found first once it exists.
    EXPECT_EQ(SpeechRuntime::defaultRuntimeURL(), registered);
    EXPECT_EQ(SpeechRuntime::defaultModelsURL(), models);
    EXPECT_TRUE(SpeechRuntime::modelsReady());
    // Registry, models and runtimes are removed together, so that neither default can still find
    // the pair.
    QFile::remove(environment.registry());
    QDir(models).removeRecursively();
    QDir(runtimes).removeRecursively();
    EXPECT_EQ(SpeechRuntime::defaultRuntimeURL(), SpeechRuntime::legacyRuntime());
    EXPECT_EQ(SpeechRuntime::defaultModelsURL(), SpeechRuntime::legacyModels());
    EXPECT_TRUE(SpeechRuntime::legacyRuntime().endsWith(
        QStringLiteral("/Morvane/GigaAM/Runtime/bin/python3")));
    EXPECT_FALSE(SpeechRuntime::modelsReady());
}

} // namespace
