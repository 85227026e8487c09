#pragma once

#include "support/AwaitTask.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace morvane::test {

// Points TMPDIR at a folder of this test alone, so that the work files an export leaves behind
// can be counted exactly while other test programs run beside it.
class PrivateTemporaryFolder {
public:
    PrivateTemporaryFolder();
    ~PrivateTemporaryFolder();
    PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
    PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;

    // Every name in the private temporary folder (hidden ones too).
    QStringList entries() const;

private:
    QTemporaryDir folder;
    QByteArray previous;
    bool hadPrevious = false;
};

// ffprobe's "-show_format -show_streams" answer of a file.
QJsonObject probe(const QString& path);
double formatDuration(const QJsonObject& answer);
// The streams' codec types in order ("video", "audio", …).
QStringList streamTypes(const QJsonObject& answer);
QJsonObject firstStream(const QJsonObject& answer, const QString& type);

// Saves the frame at `time` as a PNG under <build>/export-frames/ for review.
void saveFrame(const QString& video, double time, const QString& name);

// A 640×360 testsrc2 picture at 30 fps with a key frame every 12 frames and a 1 kHz mono tone,
// `seconds` long.
QString wideSource(int seconds);

} // namespace morvane::test
