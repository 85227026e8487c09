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

private:
    mutable std::string whatText;
};

} // namespace morvane
