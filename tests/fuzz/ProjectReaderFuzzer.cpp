// The project reader: any file text gives a project or a JsonError, and a project it reads is
// written and read back unchanged.
#include "document/ClipSegment.h"
#include "document/EditorProject.h"
#include "platform/JsonError.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    EditorProject project;
    try {
        project = EditorProject::fromFileText(
            std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const JsonError&) {
        return 0;
    }
    std::string written;
    try {
        written = project.fileText();
    } catch (const JsonError&) {
        return 0; // a number that is not finite: refused when saving, as documented
    }
    if (EditorProject::fromFileText(written) != project)
        std::abort();
    return 0;
}
