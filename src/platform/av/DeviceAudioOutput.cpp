#include "platform/av/DeviceAudioOutput.h"

#include <QAudioSink>
#include <QIODevice>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace morvane::av {

namespace {

constexpr int bufferMilliseconds = 50;
constexpr int reopenDelayMilliseconds = 1000;

std::int16_t toInt16(float sample) {
    return static_cast<std::int16_t>(std::lrint(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
}

} // namespace

// The device the sink pulls from: hands every request to the output.
class DeviceAudioOutput::Feed : public QIODevice {
public:
    explicit Feed(DeviceAudioOutput& output) : owner(output) {}

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override { return owner.fill(data, maxSize); }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    DeviceAudioOutput& owner;
};

DeviceAudioOutput::DeviceAudioOutput(const QAudioDevice& device)
    : device(device), context(std::make_unique<QObject>()) {
    format.setSampleRate(sampleRate);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Float);
    if (!device.isFormatSupported(format))
        format.setSampleFormat(QAudioFormat::Int16);
    bytesPerFrame = format.bytesPerFrame();
    thread.setObjectName(QStringLiteral("audio output"));
    context->moveToThread(&thread);
    thread.start();
}

DeviceAudioOutput::~DeviceAudioOutput() {
    stop();
    thread.quit();
    thread.wait();
    context.reset();
}

template <typename Function> void DeviceAudioOutput::runOnOutputThread(Function function) {
    QMetaObject::invokeMethod(context.get(), function, Qt::BlockingQueuedConnection);
}

void DeviceAudioOutput::start(Pull pull) {
    runOnOutputThread([this, &pull] {
        closeSink();
        output.pull = std::move(pull);
        output.started = true;
        output.heardBeforeSink = 0;
        output.carried.clear();
        pulled = 0;
        {
            std::lock_guard lock(heardMutex);
            heard = Heard{};
        }
        openSink();
    });
}

void DeviceAudioOutput::stop() {
    runOnOutputThread([this] {
        output.started = false;
        closeSink();
        output.pull = nullptr;
    });
}

std::int64_t DeviceAudioOutput::pulledFrames() const {
    return pulled;
}

std::int64_t DeviceAudioOutput::playedFrames() const {
    const auto now = Clock::now();
    Heard copy;
    {
        std::lock_guard lock(heardMutex);
        copy = heard;
    }
    std::int64_t frames = copy.frames;
    if (copy.playing) {
        const auto since = std::chrono::duration_cast<std::chrono::microseconds>(now - copy.at);
        frames += std::max<std::int64_t>(0, since.count()) * sampleRate / 1'000'000;
    }
    return std::min(frames, pulledFrames());
}

void DeviceAudioOutput::openSink() {
    output.sink = new QAudioSink(device, format);
    output.feed = new Feed(*this);
    output.feed->open(QIODevice::ReadOnly);
    output.sink->setBufferSize(qsizetype(bytesPerFrame) * sampleRate * bufferMilliseconds / 1000);
    QObject::connect(output.sink, &QAudioSink::stateChanged, context.get(),
                     [this](QAudio::State state) { handleState(state); });
    output.sink->start(output.feed);
}

void DeviceAudioOutput::closeSink() {
    if (!output.sink)
        return;
    {
        std::lock_guard lock(heardMutex);
        // A stopped sink reports nothing processed: its last reading stands then.
        if (output.sink->state() != QAudio::StoppedState)
            heard.frames = heardNow().frames;
        heard.at = Clock::now();
        heard.playing = false;
        output.heardBeforeSink = heard.frames;
    }
    ++output.sinkGeneration;
    QObject::disconnect(output.sink, nullptr, context.get(), nullptr);
    output.sink->stop();
    delete output.sink;
    output.sink = nullptr;
    delete output.feed;
    output.feed = nullptr;
}

void DeviceAudioOutput::handleState(QAudio::State state) {
    if (!output.sink || state != QAudio::StoppedState)
        return;
    // Underruns leave the sink idle and it goes on pulling; a stop we did not ask for is a failure.
    const QAudio::Error error = output.sink->error();
    if (error == QAudio::NoError || !output.started)
        return;
    qWarning("Audio output \"%s\" stopped with error %d; reopening it",
             qUtf8Printable(device.description()), int(error));
    {
        std::lock_guard lock(heardMutex);
        heard.playing = false;
    }
    // The sink is inside its own signal here: it is replaced later, from the event loop.
    QTimer::singleShot(reopenDelayMilliseconds, context.get(),
                       [this, failed = output.sinkGeneration] {
                           if (!output.started || output.sinkGeneration != failed)
                               return;
                           closeSink();
                           openSink();
                       });
}

qint64 DeviceAudioOutput::fill(char* data, qint64 size) {
    qint64 written = std::min<qint64>(size, qint64(output.carried.size()));
    std::memcpy(data, output.carried.data(), std::size_t(written));
    output.carried.erase(output.carried.begin(), output.carried.begin() + written);
    if (written < size) {
        const std::int64_t frames = (size - written + bytesPerFrame - 1) / bytesPerFrame;
        const std::size_t count = std::size_t(frames) * channels;
        if (output.samples.size() < count)
            output.samples.resize(count);
        if (output.pull)
            output.pull(output.samples.data(), frames);
        else
            std::fill_n(output.samples.begin(), count, 0.0f);
        pulled += frames;

        const std::size_t byteCount = std::size_t(frames) * std::size_t(bytesPerFrame);
        if (output.bytes.size() < byteCount)
            output.bytes.resize(byteCount);
        if (format.sampleFormat() == QAudioFormat::Float) {
            std::memcpy(output.bytes.data(), output.samples.data(), byteCount);
        } else {
            auto* target = reinterpret_cast<std::int16_t*>(output.bytes.data());
            for (std::size_t i = 0; i < count; ++i)
                target[i] = toInt16(output.samples[i]);
        }
        const std::size_t taken = std::size_t(size - written);
        std::memcpy(data + written, output.bytes.data(), taken);
        output.carried.assign(output.bytes.begin() + std::ptrdiff_t(taken),
                              output.bytes.begin() + std::ptrdiff_t(byteCount));
        written = size;
    }
    sampleHeardFrames();
    return written;
}

DeviceAudioOutput::Heard DeviceAudioOutput::heardNow() const {
    return Heard{output.heardBeforeSink + output.sink->processedUSecs() * sampleRate / 1'000'000,
                 Clock::now(), output.sink->state() == QAudio::ActiveState};
}

void DeviceAudioOutput::sampleHeardFrames() {
    const Heard now = heardNow();
    std::unique_lock lock(heardMutex, std::try_to_lock);
    if (lock.owns_lock())
        heard = now;
}

} // namespace morvane::av
