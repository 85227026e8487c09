#pragma once

#include "audio/VideoAudioDuckingSource.h"

#include <QString>

namespace morvane {

// One entry of the side-chain picker, identified by the source it selects.
struct VideoAudioSidechainChoice {
    VideoAudioDuckingSource id;
    QString title;

    bool operator==(const VideoAudioSidechainChoice&) const = default;
};

} // namespace morvane
