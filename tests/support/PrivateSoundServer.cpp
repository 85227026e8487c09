/*
 * Runs a sound server as a child process inside a temporary folder and talks to it through the
 * command line tools pactl and parec. start() checks the programs, then launch() starts the server
 * and polls until the null sink is its default output. Recording goes through a file in the same
 * folder, which stopRecording() reads once the recorder has ended. Server and recorder each lead
 * their own process group, which endGroup() relies on to stop them with all their children.
 */
#include "support/PrivateSoundServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace morvane::test {

namespace {

// The sink is loaded, made the default and recorded under this one name; its monitor source is the
// name with ".monitor" added.
constexpr const char* sinkName = "morvane_test";

// Every program the server of the kind needs, found on the PATH.
bool programsFound(PrivateSoundServer::Kind kind, QString& why) {
    QStringList programs{QStringLiteral("pactl"), QStringLiteral("parec")};
    if (kind == PrivateSoundServer::Kind::pipewire)
        programs << QStringLiteral("pipewire") << QStringLiteral("pipewire-pulse")
                 << QStringLiteral("wireplumber") << QStringLiteral("dbus-run-session");
    else
        programs << QStringLiteral("pulseaudio");
    // The first missing program ends the search, and only then is `why` written.
    for (const QString& program : programs)
        if (QStandardPaths::findExecutable(program).isEmpty()) {
            why = program + QStringLiteral(" is not installed");
            return false;
        }
    return true;
}

// Ends the process and everything it started: it leads a process group of its own. Waits until
// the whole group is gone, so that nothing writes into the server's folder while it is removed.
void endGroup(QProcess& process) {
    // A process that is not running has the id 0, and a kill aimed at group 0 would signal the
    // test program's own group.
    if (process.state() == QProcess::NotRunning)
        return;
    // Kept now because processId() is 0 once the process has ended. The negated id addresses the
    // whole group.
    const pid_t group = pid_t(process.processId());
    ::kill(-group, SIGTERM);
    // Also reaps the leader; as a zombie it would still count as a member and keep the loop below
    // waiting. Signal 0 there only asks whether the group exists.
    process.waitForFinished(3000);
    QElapsedTimer clock;
    clock.start();
    while (::kill(-group, 0) == 0 && clock.elapsed() < 3000)
        QThread::msleep(20);
    ::kill(-group, SIGKILL);
    process.waitForFinished(3000);
}

} // namespace

const char* PrivateSoundServer::name(Kind kind) {
    return kind == Kind::pipewire ? "PipeWire's PulseAudio server" : "PulseAudio";
}

// Letters only, since GoogleTest does not allow the spaces and apostrophe of name() in a test
// name.
const char* PrivateSoundServer::label(Kind kind) {
    return kind == Kind::pipewire ? "PipeWire" : "PulseAudio";
}

std::unique_ptr<PrivateSoundServer> PrivateSoundServer::start(Kind kind, QString& why) {
    if (!programsFound(kind, why))
        return nullptr;
    // The constructor is private, so std::make_unique cannot call it. If launch() fails, the
    // destructor stops whatever was already started.
    std::unique_ptr<PrivateSoundServer> server(new PrivateSoundServer(kind));
    if (!server->launch(why))
        return nullptr;
    return server;
}

// A short folder of its own in /tmp: the server's socket path must stay under the 108 bytes of
// a socket address.
PrivateSoundServer::PrivateSoundServer(Kind kind)
    : kind(kind), folder(QStringLiteral("/tmp/morvane-sound-XXXXXX")) {}

// Runs before the members are destroyed, so both groups have been ended when QTemporaryDir removes
// the folder. The recorder goes first, being a client of the server.
PrivateSoundServer::~PrivateSoundServer() {
    endGroup(recorder);
    endGroup(server);
}

// Both kinds listen here: PulseAudio is given the path, PipeWire's server derives it from
// XDG_RUNTIME_DIR. With the folder's 25 characters the socket path is 38 bytes long.
QString PrivateSoundServer::address() const {
    return QStringLiteral("unix:") + folder.path() + QStringLiteral("/pulse/native");
}

bool PrivateSoundServer::launch(QString& why) {
    if (!folder.isValid()) {
        why = QStringLiteral("no folder for the server");
        return false;
    }
    QFile::setPermissions(folder.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // PATH and the rest are inherited, while the user's own settings and state stay out of use.
    // The two variables removed below would point at another sound server, perhaps one set by
    // serveThisProcess(), or at the desktop's session bus.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.path());
    environment.insert(QStringLiteral("HOME"), folder.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       folder.path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), folder.path() + QStringLiteral("/state"));
    environment.remove(QStringLiteral("PULSE_SERVER"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    server.setProcessEnvironment(environment);
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.setStandardOutputFile(folder.path() + QStringLiteral("/server.log"));
    // Runs in the child before the program starts, making its process id the group id that
    // endGroup() signals.
    server.setChildProcessModifier([] { ::setsid(); });

    // The script holds back the other two programs until PipeWire's socket exists. Its final
    // `wait` keeps the shell alive, and with it the session bus.
    if (kind == Kind::pipewire) {
        // The session manager links the streams to the sink; it wants a session bus.
        server.start(QStringLiteral("dbus-run-session"),
                     {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("pipewire & "
                                     "while [ ! -S \"$XDG_RUNTIME_DIR/pipewire-0\" ]; do "
                                     "sleep 0.05; done; "
                                     "wireplumber & pipewire-pulse & wait")});
    } else {
        // The module's socket needs its folder to exist. With -n no default modules are loaded,
        // and the idle time of -1 keeps the server from quitting between clients.
        QDir().mkpath(folder.path() + QStringLiteral("/pulse"));
        server.start(QStringLiteral("pulseaudio"),
                     {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                      QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                      QStringLiteral("--log-target=stderr"), QStringLiteral("-L"),
                      QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") +
                          folder.path() + QStringLiteral("/pulse/native")});
    }
    if (!server.waitForStarted(5000)) {
        why = QStringLiteral("the server did not start: ") + server.errorString();
        return false;
    }

    // The server answers, then takes a null sink as its default output (PipeWire's session
    // manager may come up a moment after the server).
    QElapsedTimer clock;
    clock.start();
    bool loaded = false;
    while (clock.elapsed() < 15000) {
        if (server.state() == QProcess::NotRunning)
            break;
        // `loaded` makes sure the sink is loaded once; a repeated load-module would add another.
        // Setting the default is retried every 100 ms until the server reports it.
        if (!loaded && pactl({QStringLiteral("info")}))
            loaded = pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                            QStringLiteral("sink_name=") + sinkName})
                         .has_value();
        if (loaded && pactl({QStringLiteral("set-default-sink"), sinkName})) {
            const auto info = pactl({QStringLiteral("info")});
            if (info && info->contains(QStringLiteral("Default Sink: ") + sinkName))
                return true;
        }
        QThread::msleep(100);
    }
    // The end of the log is where the last messages before the failure are.
    QFile log(folder.path() + QStringLiteral("/server.log"));
    log.open(QIODevice::ReadOnly);
    why = QStringLiteral("the server did not take a null sink: ") +
          QString::fromUtf8(log.readAll().right(1500));
    return false;
}

// A pactl that cannot start, hangs for 5 s, crashes or exits with an error gives the same empty
// result.
std::optional<QString> PrivateSoundServer::pactl(const QStringList& arguments) const {
    QProcess process;
    process.start(QStringLiteral("pactl"),
                  QStringList{QStringLiteral("-s"), address()} + arguments);
    if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(1000);
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Changes the environment of the whole process, and the variable stays set after this object is
// gone.
void PrivateSoundServer::serveThisProcess() const {
    qputenv("PULSE_SERVER", address().toUtf8());
}

// True means that parec is running, not that sound has already arrived.
bool PrivateSoundServer::startRecording() {
    recording = folder.path() + QStringLiteral("/monitor.raw");
    recorder.setStandardOutputFile(recording);
    recorder.setChildProcessModifier([] { ::setsid(); });
    recorder.start(QStringLiteral("parec"),
                   {QStringLiteral("-s"), address(), QStringLiteral("-d"),
                    QString::fromLatin1(sinkName) + QStringLiteral(".monitor"),
                    // Small fragments: what was recorded is on disk when the recorder ends.
                    QStringLiteral("--latency-msec=20"), QStringLiteral("--raw"),
                    QStringLiteral("--format=float32le"), QStringLiteral("--rate=48000"),
                    QStringLiteral("--channels=2")});
    return recorder.waitForStarted(5000);
}

// One second is 48000 x 2 x 4 = 384,000 bytes. The division drops an incomplete last sample: 10
// bytes give 2 floats. The bytes are copied unconverted, which needs a little-endian machine.
std::vector<float> PrivateSoundServer::stopRecording() {
    endGroup(recorder);
    QFile file(recording);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<float> samples(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

} // namespace morvane::test
