#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

namespace morvane::test {

// A sound server of the test's own: PipeWire with its PulseAudio server, or PulseAudio itself,
// started in a runtime folder of its own with one null sink as its default output, so that a
// real QAudioSink plays through the whole sound stack without a sound card. What the sink plays
// can be recorded from its monitor.
class PrivateSoundServer {
public:
    enum class Kind { pipewire, pulseaudio };

    // Starts a server; none, with the reason in `why`, when this machine cannot run one.
    static std::unique_ptr<PrivateSoundServer> start(Kind kind, QString& why);
    static const char* name(Kind kind);
    // The kind as a test name's suffix.
    static const char* label(Kind kind);

    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // Sends this process's PulseAudio clients, Qt's audio devices among them, to the server.
    // Must come before the process first asks Qt for its audio devices.
    void serveThisProcess() const;

    // Records the null sink's monitor (48 kHz stereo float) until stopRecording(), which returns
    // the interleaved samples.
    bool startRecording();
    std::vector<float> stopRecording();

private:
    explicit PrivateSoundServer(Kind kind);
    bool launch(QString& why);
    QString address() const;
    // Runs pactl against the server; its output, or none when it failed.
    std::optional<QString> pactl(const QStringList& arguments) const;

    const Kind kind;
    QTemporaryDir folder;
    QProcess server;
    QProcess recorder;
    QString recording;
};

} // namespace morvane::test
