#pragma once

#include "platform/DescribedError.h"

#include <QString>

namespace morvane {

// A failure of the update framework (network, feed, signature, archive, installation), with
// the Russian sentence shown to the user.
class UpdateError : public DescribedError {
public:
    explicit UpdateError(QString message);
    QString errorDescription() const override;

private:
    QString message;
};

} // namespace morvane
