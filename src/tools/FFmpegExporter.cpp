#include "tools/FFmpegExporter.h"

#include "core/MorvaneError.h"
#include "platform/NumberText.h"
#include "platform/TemporaryFolder.h"
#include "tools/FilePublishing.h"
#include "tools/FileSystemError.h"
#include "tools/OutputGuard.h"
#include "tools/ProcessRunner.h"
#include "tools/ScopeExit.h"
#include "tools/StagedOutput.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

namespace morvane::FFmpegExporter {

namespace {

// The script form of a graph option, or none when the argument is no graph option.
std::optional<QString> scriptOption(const QString& option) {
    if (option == u"-filter_complex")
        return QStringLiteral("-filter_complex_script");
    if (option == u"-vf")
        return QStringLiteral("-filter_script:v");
    if (option == u"-af")
        return QStringLiteral("-filter_script:a");
    if (option == u"-filter" || option.startsWith(u"-filter:"))
        return QStringLiteral("-filter_script") + option.mid(QStringLiteral("-filter").size());
    return std::nullopt;
}

QString writeScript(const QByteArray& graph) {
    const QString path = TemporaryFolder::path() + u'/' +
                         TemporaryFolder::ownedName(QStringLiteral("Morvane-filter-")) +
                         QStringLiteral(".txt");
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(graph) != graph.size() || !file.commit())
        throw FileSystemError(path, file.errorString());
    return path;
}

// Writes the whole text into a new file; refuses to open anything that already exists there.
void writeNewFile(const QString& path, const QByteArray& bytes) {
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0)
        throw FileSystemError(path, errno);
    const ScopeExit closeFile([descriptor] { ::close(descriptor); });
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t count =
            ::write(descriptor, bytes.constData() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throw FileSystemError(path, errno);
        written += count;
    }
}

} // namespace

QString number(double value) {
    return QString::fromStdString(NumberText::fixed6(value));
}

QCoro::Task<void> run(QString executable, QStringList arguments, CancellationTokenPtr token,
                      std::optional<double> duration, std::function<void(double)> progress,
                      std::map<QString, QString> environment,
                      std::function<void()> onOutputsComplete) {
    QStringList scripts;
    const ScopeExit removeScripts([&scripts] {
        for (const QString& script : scripts)
            QFile::remove(script);
    });
    // ffmpeg 5.1 runs a graph's filters one after another, and a filter with slice threads wakes
    // and waits for all of them on every frame. Our graphs chain many filters over small parts
    // of the picture, where that costs far more than it gains and takes the cores the decoder
    // and encoder use: one filter thread is faster in wall time and in CPU (a blurred box's
    // export on eight cores: 84 s with a thread per core, 24 s with one).
    if (std::ranges::any_of(
            arguments, [](const QString& argument) { return scriptOption(argument).has_value(); }))
        arguments = QStringList{QStringLiteral("-filter_threads"), QStringLiteral("1"),
                                QStringLiteral("-filter_complex_threads"), QStringLiteral("1")} +
                    arguments;
    for (qsizetype i = 0; i + 1 < arguments.size(); ++i) {
        const auto option = scriptOption(arguments[i]);
        if (!option)
            continue;
        const QByteArray graph = arguments[i + 1].toUtf8();
        if (graph.size() <= longGraphBytes)
            continue;
        scripts << writeScript(graph);
        arguments[i] = *option;
        arguments[i + 1] = scripts.back();
        ++i;
    }

    const ProcessResult result =
        co_await ProcessRunner::run(executable, arguments, token, std::move(environment), duration,
                                    false, std::move(progress), std::move(onOutputsComplete));
    checkFinished(result);
    token->checkCancellation();
}

void checkFinished(const ProcessResult& result, const QString& tool) {
    const QString words = result.standardErrorString();
    if (result.terminationStatus != 0 ||
        words.contains(QLatin1String("Error writing trailer of")) ||
        words.contains(QLatin1String("Error closing file")))
        throw MorvaneError::processFailed(tool, result.terminationStatus, words);
}

void publish(const QString& staged, const QString& destination, const CancellationToken& token) {
    token.checkCancellation();
    if (publishFile(staged, destination, 1, Replace::yes) == PublishOutcome::tooSmall)
        throw MorvaneError(MorvaneError::Case::malformedProbeOutput);
}

QCoro::Task<void> exportJPEG(QString executable, QString input, QString output, double time,
                             CancellationTokenPtr token, int videoStreamIndex) {
    if (!std::isfinite(time) || time < 0)
        throw MorvaneError(MorvaneError::Case::invalidRange);
    const QString destination = OutputGuard::resolvedPath(output);
    const QString staged = StagedOutput::forDestination(input, destination);
    const ScopeExit removeStaged([&staged] { QFile::remove(staged); });

    // Built before the co_await: g++ 12 cannot keep a braced list of string literals alive
    // across a suspension.
    const QStringList arguments = {
        QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-loglevel"),
        QStringLiteral("error"), QStringLiteral("-y"),
        // Before "-i": seek in the input, then decode only from there.
        QStringLiteral("-ss"), number(time), QStringLiteral("-i"),
        // Absolute, so that no name can be taken for an option or a protocol.
        QFileInfo(input).absoluteFilePath(), QStringLiteral("-map"),
        QStringLiteral("0:") + QString::number(videoStreamIndex), QStringLiteral("-frames:v"),
        QStringLiteral("1"), QStringLiteral("-an"), QStringLiteral("-sn"), QStringLiteral("-dn"),
        QStringLiteral("-q:v"), QStringLiteral("2"), QStringLiteral("-f"), QStringLiteral("image2"),
        // One picture under exactly this name, never a numbered sequence.
        QStringLiteral("-update"), QStringLiteral("1"), staged};
    co_await run(executable, arguments, token);
    // Seeking past the last frame ends without error and without a picture.
    if (!QFileInfo::exists(staged))
        throw MorvaneError(MorvaneError::Case::frameUnavailable);
    publish(staged, destination, *token);
}

void exportSRT(const QString& input, const QString& output, const QString& text,
               const CancellationToken& token) {
    if (text.isEmpty())
        throw MorvaneError(MorvaneError::Case::invalidRange);
    const QString destination = OutputGuard::resolvedPath(output);
    const QString staged = StagedOutput::forDestination(input, destination);
    const ScopeExit removeStaged([&staged] { QFile::remove(staged); });
    writeNewFile(staged, text.toUtf8());
    publish(staged, destination, token);
}

} // namespace morvane::FFmpegExporter
