#pragma once

#include <QString>

namespace morvane::test {

// Points HOME, the XDG folders and TMPDIR of the test process at folders inside the build
// tree, so that no test touches the user's real home, settings or /tmp. Each process gets its
// own home (removed at exit); the temporary folder is shared so that the private per-user
// folder inside it is exercised as in the program. The locale is C.UTF-8 whatever the caller's.
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    static QString root();
    static QString home();
    // The tests' folder of the source tree, for the data files that tests keep beside them.
    static QString sources();

private:
    QString homePath;
};

} // namespace morvane::test
