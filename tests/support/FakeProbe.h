#pragma once

#include <QString>
#include <QStringList>

namespace morvane::test {

// A stand-in for ffprobe that answers from files and counts its runs. The script, written as
// `folder`/"ffprobe", prints the text of "<its last argument>.probe.json" (the file it is asked
// about, as an absolute path) and fails with a message on standard error when there is none;
// each run appends one line to "<script>.runs".
namespace FakeProbe {

QString write(const QString& folder);

// Makes `file` (a few bytes, so that it can be identified) and its answer: streams of the given
// codec types in order ("video", "audio"), each with its index, every audio stream 48 kHz
// stereo AAC lasting `duration` seconds.
void answer(const QString& file, const QStringList& streamTypes, double duration = 10);

// How often the script at `script` has run.
int runs(const QString& script);

} // namespace FakeProbe

} // namespace morvane::test
