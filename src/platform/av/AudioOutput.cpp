#include "platform/av/AudioOutput.h"

#include "platform/av/AlsaAudioOutput.h"
#include "platform/av/NullAudioOutput.h"
#include "platform/av/PulseAudioOutput.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace morvane::av {

std::unique_ptr<AudioOutput> makeDefaultAudioOutput() {
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    // Qt's devices are the sinks of the sound server, its id a sink's name.
    if (!device.isNull())
        if (auto sink =
                PulseAudioOutput::open(QString::fromUtf8(device.id()), device.description()))
            return sink;
    // Without a sound server, ALSA's default device.
    if (auto card = AlsaAudioOutput::open(QStringLiteral("default")))
        return card;
    return std::make_unique<NullAudioOutput>();
}

} // namespace morvane::av
