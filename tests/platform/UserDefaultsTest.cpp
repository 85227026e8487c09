/*
 * Checks that settings are read back only when the stored type fits, and that the application's
 * paths lie in the test home. The settings test writes raw values beneath UserDefaults first, then
 * goes through its own setters.
 */
#include "platform/UserDefaults.h"
#include "platform/AppPaths.h"

#include "support/TestEnvironment.h"

#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

using namespace morvane;

TEST(UserDefaults, ReadsValuesOnlyWithTheirType) {
    {
        // The raw QSettings can store a wrong type. Its scope ends before the reading starts,
        // since its destructor writes pending changes out.
        QSettings raw(QStringLiteral("Morvane"), QStringLiteral("Morvane"));
        raw.setValue(UserDefaults::frameAudioEnabled, QStringLiteral("yes"));
        raw.setValue(UserDefaults::timelineShowsKeyframes, false);
        raw.setValue(UserDefaults::defaultOutputFolder, QStringLiteral("/nowhere/Видео"));
    }
    UserDefaults defaults;
    EXPECT_FALSE(defaults.boolean(UserDefaults::frameAudioEnabled)) << "a string is no Boolean";
    // Comparing with false, not testing for truth, tells a stored false from a missing value.
    EXPECT_EQ(defaults.boolean(UserDefaults::timelineShowsKeyframes), false);
    EXPECT_EQ(defaults.string(UserDefaults::defaultOutputFolder), QStringLiteral("/nowhere/Видео"));
    EXPECT_FALSE(defaults.string(UserDefaults::gigaRuntimePath));
    defaults.setBoolean(UserDefaults::frameAudioEnabled, true);
    // A new object shows that the value reached the shared store.
    EXPECT_EQ(UserDefaults().boolean(UserDefaults::frameAudioEnabled), true);
    defaults.remove(UserDefaults::frameAudioEnabled);
    EXPECT_FALSE(UserDefaults().boolean(UserDefaults::frameAudioEnabled));
}

TEST(AppPaths, StayInsideTheTestHome) {
    const QString home = test::TestEnvironment::home();
    EXPECT_TRUE(AppPaths::applicationSupport().startsWith(home));
    EXPECT_EQ(AppPaths::caches(), home + QStringLiteral("/.cache/Morvane"));
    EXPECT_TRUE(QFileInfo(AppPaths::resources()).isDir());
}
