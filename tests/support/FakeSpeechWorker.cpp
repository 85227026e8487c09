/*
 * Builds a folder that looks like a speech runtime but runs a scripted Python worker. install()
 * writes the worker, its settings as JSON and a bash "python3" that starts it; the worker reads
 * the settings on each start and leaves its traces beside "python3", under the names the header's
 * helpers build. Passing the texts through JSON spares them any shell or Python quoting.
 */
#include "support/FakeSpeechWorker.h"

#include "support/ProcessTestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace morvane::test {

namespace {

// The process id file appears before the audio copy, so a test that has seen the id cannot yet
// count on the copy being complete. Progress is flushed line by line to reach the reader during
// the pauses. The result file is written just before an exit with 0; with another code the output
// path stays untouched.
const QString fakeWorker = QStringLiteral(R"(import argparse, json, os, shutil, sys, time
here = os.path.dirname(os.path.abspath(__file__))
python = os.path.join(here, "python3")
config = json.load(open(os.path.join(here, "fake-worker.json"), encoding="utf-8"))
parser = argparse.ArgumentParser()
for name in ("--models", "--audio", "--output"):
    parser.add_argument(name, required=True)
arguments = parser.parse_args()
# Whole or not at all: a test that waits for the file may stop the worker at once.
with open(python + ".pid.part", "w") as pid:
    pid.write(str(os.getpid()))
os.replace(python + ".pid.part", python + ".pid")
shutil.copyfile(arguments.audio, python + ".audio.wav")
for line in config["progress"]:
    print(line, file=sys.stderr, flush=True)
    time.sleep(config["interval"])
time.sleep(config["sleep"])
sys.stderr.write(config["stderr"])
if config["code"] == 0:
    open(arguments.output, "w", encoding="utf-8").write(config["result"])
sys.exit(config["code"])
)");

} // namespace

QString FakeSpeechWorker::install(const QString& folder) const {
    const QString runtime = folder + QStringLiteral("/runtime");
    const QString bin = runtime + QStringLiteral("/bin");
    QDir().mkpath(bin);
    writeFile(runtime + QStringLiteral("/.morvane-ready"), {});
    writeFile(bin + QStringLiteral("/fake-worker.py"), fakeWorker.toUtf8());
    QJsonObject config{
        {QStringLiteral("progress"), QJsonArray::fromStringList(progressLines)},
        {QStringLiteral("interval"), progressInterval},
        {QStringLiteral("sleep"), sleepSeconds},
        {QStringLiteral("stderr"), standardError},
        {QStringLiteral("code"), exitCode},
        {QStringLiteral("result"), QString::fromUtf8(result)},
    };
    writeFile(bin + QStringLiteral("/fake-worker.json"), QJsonDocument(config).toJson());
    // "${@:2}" drops the first argument, the worker script the caller named, so that the fake's
    // parser sees just the options. The exec keeps the process id: the id the worker records is
    // that of the process the caller started, and a signal sent to it reaches the worker itself.
    return writeScript(bin, QStringLiteral("python3"), QStringLiteral(R"(
printf '%s\n' "$@" > "$0.args"
exec /usr/bin/python3 "$(dirname "$0")/fake-worker.py" "${@:2}"
)"));
}

QStringList FakeSpeechWorker::recordedArguments(const QString& python) {
    return QString::fromUtf8(readFile(python + QStringLiteral(".args")))
        .split(u'\n', Qt::SkipEmptyParts);
}

} // namespace morvane::test
