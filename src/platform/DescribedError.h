#pragma once

#include <QString>

#include <exception>
#include <string>

namespace morvane {

// Base of every error that reaches the user: the Russian sentence comes from
// errorDescription(), what() is the same text in UTF-8 for diagnostics.
class DescribedError : public std::exception {
public:
    virtual QString errorDescription() const = 0;
    const char* what() const noexcept override;

    // The errno value (ENOSPC, EDQUOT) when this error is a write that the disk had no room for,
    // else 0. A job tells such a failure with the name of the file it writes for the user
    // (describeError), whatever staged or work file the error itself names.
    virtual int refusedWrite() const { return 0; }
    // What the sentence leaves out, for the log: a failed program's own last words where the
    // sentence tells their cause instead. Empty by default.
    virtual QString details() const { return {}; }

private:
    mutable std::string whatText;
};

} // namespace morvane
