/*
 * Runs ffprobe on a file and reads single facts out of its JSON answer; probe() does the slow work
 * once, and the other functions only look into the object it returned.
 */
#include "support/ProbeAnswer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QProcess>

#include <gtest/gtest.h>

namespace morvane::test {

QJsonObject probe(const QString& path) {
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_format"),
                   QStringLiteral("-show_streams"), QStringLiteral("-of"), QStringLiteral("json"),
                   path});
    // These checks record a failure without stopping, so the caller may go on with an empty
    // object, from which the readers below return 0 or nothing.
    EXPECT_TRUE(ffprobe.waitForFinished(60000));
    EXPECT_EQ(ffprobe.exitCode(), 0) << ffprobe.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
}

double formatDuration(const QJsonObject& answer) {
    return answer.value(QStringLiteral("format"))
        .toObject()
        .value(QStringLiteral("duration"))
        .toString()
        .toDouble();
}

QStringList streamTypes(const QJsonObject& answer) {
    QStringList types;
    for (const QJsonValue& stream : answer.value(QStringLiteral("streams")).toArray())
        types << stream.toObject().value(QStringLiteral("codec_type")).toString();
    return types;
}

// An empty object when no stream has the type.
QJsonObject firstStream(const QJsonObject& answer, const QString& type) {
    for (const QJsonValue& stream : answer.value(QStringLiteral("streams")).toArray())
        if (stream.toObject().value(QStringLiteral("codec_type")).toString() == type)
            return stream.toObject();
    return {};
}

double streamStart(const QJsonObject& answer, const QString& type) {
    return firstStream(answer, type).value(QStringLiteral("start_time")).toString().toDouble();
}

} // namespace morvane::test
