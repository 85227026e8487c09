#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace morvane::test {

// Points TMPDIR at a folder of this test alone, so that work folders and cache entries can be
// counted exactly while other test programs run beside it.
class PrivateTemporaryFolder {
public:
    PrivateTemporaryFolder();
    ~PrivateTemporaryFolder();
    PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
    PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;

    // Every name in the private per-user folder inside it (hidden ones too).
    QStringList entries() const;

private:
    QTemporaryDir folder;
    QByteArray previous;
    bool hadPrevious = false;
};

// A 240×240 lavfi "testsrc" PNG: square, so that on a 320×240 canvas it is pillarboxed.
QString squarePicture();

// The duration of a file's container as ffprobe reports it.
double probedDuration(const QString& path);

// The mean absolute difference of the RGB channels of two images of one size, 0…255.
double meanDifference(const QImage& a, const QImage& b);

// The media engine's exact frame of the first video track at `seconds`.
QImage engineFrame(const QString& path, double seconds);

} // namespace morvane::test
