/*
 * Runs the GoogleTest tests inside a QApplication, created only after the environment variables
 * are set.
 */
#include "support/TestEnvironment.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char* argv[]) {
    morvane::test::TestEnvironment environment;
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
