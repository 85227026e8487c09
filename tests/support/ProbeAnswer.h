#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace morvane::test {

// ffprobe's "-show_format -show_streams" answer of a file.
QJsonObject probe(const QString& path);
// The container's duration in the answer.
double formatDuration(const QJsonObject& answer);
// The streams' codec types in order ("video", "audio", …).
QStringList streamTypes(const QJsonObject& answer);
QJsonObject firstStream(const QJsonObject& answer, const QString& type);
// The start time of the first stream of that codec type (0 without one).
double streamStart(const QJsonObject& answer, const QString& type);

} // namespace morvane::test
