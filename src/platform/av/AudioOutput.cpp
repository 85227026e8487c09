#include "platform/av/AudioOutput.h"

#include "platform/av/DeviceAudioOutput.h"
#include "platform/av/NullAudioOutput.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace morvane::av {

std::unique_ptr<AudioOutput> makeDefaultAudioOutput() {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return std::make_unique<NullAudioOutput>();
    return std::make_unique<DeviceAudioOutput>(device);
}

} // namespace morvane::av
