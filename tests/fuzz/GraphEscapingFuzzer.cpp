// A path or text escaped for a filter option arrives unchanged through FFmpeg's own tokenizer
// at both levels: the graph parser's (which stops at "[],;") and then the option parser's
// (which stops at ":"), and neither level reads past the value.
#include "platform/FilterGraphText.h"

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/mem.h>
}

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace morvane;

namespace {

// One tokenizer level over `value` followed by `rest`: the token, or an abort when the
// tokenizer did not stop exactly where `rest` begins.
QByteArray token(const QByteArray& value, const char* rest, const char* terminators) {
    const QByteArray text = value + rest;
    const char* position = text.constData();
    char* read = av_get_token(&position, terminators);
    if (!read)
        std::abort();
    const QByteArray result(read);
    av_free(read);
    if (std::strcmp(position, rest) != 0)
        std::abort();
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    // A file name or a C string never holds a NUL.
    if (text.contains(QChar(0)))
        return 0;
    const QByteArray escaped = FilterGraphText::optionValue(text).toUtf8();
    const QByteArray optionLevel = token(escaped, ",next", "[],;");
    const QByteArray value = token(optionLevel, ":next=1", ":");
    if (value != text.toUtf8())
        std::abort();
    return 0;
}
