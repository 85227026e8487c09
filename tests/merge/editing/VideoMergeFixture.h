#pragma once

#include "merge/editing/VideoMergeModel.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace morvane::test {

// The join model's published state, one line per assignment, as the observers saw it change.
class VideoMergeTrace {
public:
    explicit VideoMergeTrace(VideoMergeModel& model);
    // The distinct states in the order they followed one another, the current one last.
    QStringList states() const;

private:
    QString state() const;

    VideoMergeModel& model;
    QStringList seen;
};

// Small videos for the join model: copies of the fixtures under names of the test's own, in a
// private folder.
class VideoMergeFiles {
public:
    VideoMergeFiles();
    // A copy of the standard fixture (3 s, H.264 and AAC in MP4) named `name`.
    QString video(const QString& name) const;
    // A file named `name` that is no video.
    QString junk(const QString& name) const;
    QString folder() const { return directory.path(); }
    // The hidden work folders of a join left in `folder`.
    QStringList workFolders() const;
    // A stand-in for the real `program` ("ffmpeg" or "ffprobe") that runs it, unless one of the
    // arguments matches the shell pattern `trigger`: then it notes its process id and waits a
    // minute.
    QString stalling(const QString& program, const QString& trigger) const;
    // The id of the stand-in that waits; 0 while none does.
    qint64 stalledProcess() const;

private:
    QTemporaryDir directory;
};

// Whether the process `pid` still runs.
bool isRunning(qint64 pid);

} // namespace morvane::test
