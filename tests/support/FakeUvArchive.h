#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace morvane::test {

// A uv release archive whose uv is a bash script. "venv" makes the runtime with the system's
// "python3 -m venv --without-pip" and writes stub packages into it, enough for the real probe
// script to pass: docling-gigaam 0.1.1 (whose own initialisation raises, so a probe that runs it
// fails), its vendored gigaam with load_model, torch with inference_mode, and empty numpy,
// torchaudio, sentencepiece and soundfile. "pip install" does nothing unless asked to fail.
// Every call appends its arguments, once it has ended, to the record.
struct FakeUvArchive {
    // The release's top folder, as the runtime maker expects it; another name leaves uv out.
    QString top;
    // A "pip install" whose arguments contain failOn prints 10,000 characters (6,000 "a", then
    // 4,000 "b") and exits with failureCode.
    QString failOn;
    int failureCode = 0;
    // A "pip install" whose arguments contain slowOn creates `record` + ".slow" and sleeps this
    // long first.
    QString slowOn;
    double slowSeconds = 0;

    // The archive's bytes; the scripts record into `record` (one line per call, arguments
    // separated by "|"), each requirements list given with "-r" into `record` + ".lists", and
    // the uv and Python variables of the "venv" call, sorted, into `record` + ".environment".
    QByteArray build(const QString& workFolder, const QString& record) const;

    // The calls recorded so far.
    static QStringList calls(const QString& record);
};

} // namespace morvane::test
