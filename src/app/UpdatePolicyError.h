#pragma once

#include "platform/DescribedError.h"

namespace morvane {

// Why the update channel refuses to start or refuses an offered update.
class UpdatePolicyError : public DescribedError {
public:
    enum class Case {
        configuration,
        majorUpgrade,
        archive,
    };

    explicit UpdatePolicyError(Case value) : value(value) {}

    Case errorCase() const { return value; }
    QString errorDescription() const override;

private:
    Case value;
};

} // namespace morvane
