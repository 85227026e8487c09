#include "audio/VideoAudioRMS.h"

namespace morvane {

void to_json(Json& j, const VideoAudioRMS& rms) {
    j = Json{{"step", rms.step}, {"duration", rms.duration}, {"levels", rms.levels}};
}

} // namespace morvane
