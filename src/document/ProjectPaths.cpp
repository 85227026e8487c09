/*
 * Works out the relative paths that a project keeps beside its stored ones, by comparing path text
 * alone without asking the file system. The two map builders walk the feature table, pick the
 * entries by the kind of path they hold, and pass each path those report through addPath to
 * relativePath. The main track's spans are not reached through the table and are added separately.
 */
#include "document/ProjectPaths.h"

#include "document/FeatureTable.h"

#include <QFileInfo>
#include <QStringList>

namespace morvane {

namespace {

// Path components with "." and ".." steps removed; an absolute path starts with "/". A ".."
// above the root stays at the root.
QStringList standardComponents(const QString& path) {
    QStringList components;
    const bool absolute = path.startsWith(QLatin1Char('/'));
    if (absolute)
        components.append(QStringLiteral("/"));
    // The floor is 1 for an absolute path, which keeps its "/" from being removed: "/../a" gives
    // "/" and "a".
    const qsizetype floor = components.size();
    for (const QString& step : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("."))
            continue;
        if (step == QLatin1String("..")) {
            // A ".." cancels the component before it unless that is a ".." kept earlier. The
            // relative path "../../a" therefore keeps both steps, while "b/../a" becomes "a".
            if (components.size() > floor && components.last() != QLatin1String(".."))
                components.removeLast();
            else if (!absolute)
                components.append(step);
            continue;
        }
        components.append(step);
    }
    return components;
}

// The key stays exactly as stored, because opening a project looks a path up by its exact text. A
// path used by several records is worked out once.
void addPath(std::map<QString, QString>& paths, const QString& path, const QString& folder) {
    if (!paths.contains(path))
        paths.emplace(path, relativePath(folder, path));
}

// The stored paths of every record of the features whose paths `wanted` says, in every fragment
// and in the live selection.
void addRecordPaths(std::map<QString, QString>& paths, const EditorProject& project,
                    const QString& folder, bool (*wanted)(FeaturePaths)) {
    for (const FeatureTableEntry* entry : FeatureTable::all())
        if (wanted(entry->paths()))
            entry->forEachSourcePath(project,
                                     [&](const QString& path) { addPath(paths, path, folder); });
}

} // namespace

QString relativePath(const QString& folder, const QString& file) {
    const QStringList from = standardComponents(folder);
    const QStringList to = standardComponents(file);
    qsizetype common = 0;
    // From "/home/a/project" to "/home/a/media/x.mp4" the first three components, "/" included,
    // are shared. One folder component is left, so the result is "../media/x.mp4". Two absolute
    // paths share at least the "/", which keeps it out of the joined text.
    while (common < from.size() && common < to.size() && from[common] == to[common])
        ++common;
    QStringList result;
    for (qsizetype i = common; i < from.size(); ++i)
        result.append(QStringLiteral(".."));
    for (qsizetype i = common; i < to.size(); ++i)
        result.append(to[i]);
    return result.join(QLatin1Char('/'));
}

std::optional<QString> relativeSourcePath(const QString& projectFile, const QString& sourcePath) {
    const QFileInfo project(projectFile);
    const QFileInfo source(sourcePath);
    if (project.path() != source.path())
        return std::nullopt;
    return source.fileName();
}

std::map<QString, QString> relativeMediaPaths(const EditorProject& project,
                                              const QString& projectFolder) {
    std::map<QString, QString> paths;
    addRecordPaths(paths, project, projectFolder, [](FeaturePaths kind) {
        return kind == FeaturePaths::media || kind == FeaturePaths::recording;
    });
    // A span without a source has no path of its own to store.
    if (project.baseTimeline)
        for (const BaseTimelineSpan& span : project.baseTimeline->spans)
            if (span.source)
                addPath(paths, span.source->path, projectFolder);
    return paths;
}

std::map<QString, QString> relativeAudioPaths(const EditorProject& project,
                                              const QString& projectFolder) {
    std::map<QString, QString> paths;
    // Audio has a map of its own because ProjectRestore resolves it by a different rule from
    // media.
    addRecordPaths(paths, project, projectFolder,
                   [](FeaturePaths kind) { return kind == FeaturePaths::audio; });
    return paths;
}

} // namespace morvane
