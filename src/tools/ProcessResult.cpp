/*
 * Decodes a program's captured error output, all or nothing.
 */
#include "tools/ProcessResult.h"

#include <QStringDecoder>

namespace morvane {

QString ProcessResult::standardErrorString() const {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(standardError);
    // The decoding happens on the conversion to QString above, so the error state means something
    // only from here on.
    if (decoder.hasError())
        return {};
    return text;
}

} // namespace morvane
