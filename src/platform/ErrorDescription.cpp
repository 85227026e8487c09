#include "platform/ErrorDescription.h"

#include "platform/DescribedError.h"

namespace morvane {

QString describeError(const std::exception& error) {
    if (const auto* described = dynamic_cast<const DescribedError*>(&error))
        return described->errorDescription();
    return QString::fromUtf8(error.what());
}

} // namespace morvane
