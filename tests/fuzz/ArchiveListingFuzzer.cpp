// The update archive's listing: any listing is accepted with one top folder whose name is a
// single plain piece, or refused with an UpdateError.
#include "platform/update/UpdateArchive.h"
#include "platform/update/UpdateError.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QString top;
    try {
        top = UpdateArchive::checkListing(
            QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const UpdateError&) {
        return 0;
    }
    if (top.isEmpty() || top.contains(u'/') || top == u"." || top == u"..")
        std::abort();
    return 0;
}
