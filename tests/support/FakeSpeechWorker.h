#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace morvane::test {

// A speech runtime whose Python runs a stand-in for the worker script. Its "bin/python3" is a
// bash script that records its arguments and runs Debian's Python on a fake worker instead of
// the script it was given; the runtime carries the ready marker. The fake worker takes the
// worker's command line, keeps a copy of the audio it got, writes its progress lines to
// standard error with a pause after each, sleeps, writes its standard-error text and, when it
// exits with 0, the result.
struct FakeSpeechWorker {
    QStringList progressLines;
    double progressInterval = 0.3;
    QString standardError;
    double sleepSeconds = 0;
    int exitCode = 0;
    QByteArray result = R"({"transcription": []})";

    // Makes the runtime in `folder`/"runtime" and returns its Python.
    QString install(const QString& folder) const;

    // The arguments the Python was last started with (the worker script first).
    static QStringList recordedArguments(const QString& python);
    // The copy of the audio the worker was given.
    static QString receivedAudio(const QString& python) { return python + ".audio.wav"; }
    // The worker's process id, written as it starts.
    static QString processIdFile(const QString& python) { return python + ".pid"; }
};

} // namespace morvane::test
