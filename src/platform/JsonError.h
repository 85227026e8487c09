#pragma once

#include "platform/DescribedError.h"

#include <string>

namespace morvane {

// A document that does not have the expected shape. `path` names the member that failed,
// e.g. "segments[2].blurRegions[0].end"; the reason says what was wrong with it.
class JsonError : public DescribedError {
public:
    JsonError(std::string path, std::string reason);

    const std::string& path() const { return memberPath; }
    const std::string& reason() const { return why; }
    QString errorDescription() const override;

    // The same error seen from the enclosing object or array.
    JsonError insideMember(const std::string& key) const;
    JsonError insideElement(std::size_t index) const;

private:
    std::string memberPath;
    std::string why;
};

} // namespace morvane
