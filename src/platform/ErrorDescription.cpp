/*
 * Picks the sentence by the error's dynamic type and, for a refused write, by the output path.
 */
#include "platform/ErrorDescription.h"

#include "platform/DescribedError.h"
#include "platform/SystemErrorText.h"

#include <QtGlobal>

namespace morvane {

QString describeError(const std::exception& error, const QString& output) {
    const auto* described = dynamic_cast<const DescribedError*>(&error);
    if (!described)
        return QString::fromUtf8(error.what());
    // Without an output path there is no file to name, so the error's own sentence serves even for
    // ENOSPC.
    const int refused = output.isEmpty() ? 0 : described->refusedWrite();
    const QString sentence =
        refused ? fileFailureText(output, systemErrorText(refused)) : described->errorDescription();
    if (const QString details = described->details(); !details.isEmpty())
        qWarning("%s\n%s", qUtf8Printable(sentence), qUtf8Printable(details));
    return sentence;
}

} // namespace morvane
