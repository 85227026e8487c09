/*
 * Turns the fields of a FakeProgram into the text of a bash script, in the order in which the
 * script acts: signal handling, argument record, output, progress, sleep, exit. The texts are
 * fixed when write() runs, so later changes to the struct do not reach the script. The script and
 * recordedArguments() meet in the file "<path>.args", which a new run overwrites.
 */
#include "support/FakeProgram.h"

#include <QFile>

namespace morvane::test {
namespace {

QString quoted(const QString& text) {
    QString inner = text;
    // A single-quoted bash string cannot hold a quote, so each one closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    inner.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + inner + u'\'';
}

} // namespace

QString FakeProgram::write(const QString& folder, const QString& name) const {
    const QString path = folder + u'/' + name;
    QString script = QStringLiteral("#!/bin/bash\n");
    if (ignoresTerminate)
        script += QStringLiteral("trap '' TERM\n");
    script += QStringLiteral("printf '%s\\n' \"$@\" > \"$0.args\"\n");
    if (!standardOutput.isEmpty())
        script += QStringLiteral("printf '%s' %1\n").arg(quoted(standardOutput));
    if (!standardError.isEmpty())
        script += QStringLiteral("printf '%s' %1 >&2\n").arg(quoted(standardError));
    for (const QString& line : progressLines)
        script +=
            QStringLiteral("printf '%s\\n' %1\nsleep %2\n").arg(quoted(line)).arg(progressInterval);
    if (sleepSeconds > 0)
        script += QStringLiteral("sleep %1 & wait $!\n").arg(sleepSeconds);
    script += QStringLiteral("exit %1\n").arg(exitCode);

    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write(script.toUtf8());
    // Closed before anyone can start it: the bytes are flushed, and Linux refuses to execute a
    // file that is still open for writing.
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QStringList FakeProgram::recordedArguments(const QString& path) {
    QFile file(path + QStringLiteral(".args"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    // The last argument's newline would otherwise split off an extra empty argument. Empty
    // arguments in between survive: "a\n\nb\n" gives "a", "", "b". Without arguments printf still
    // writes one newline, which ends up here as an empty list.
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.isEmpty() ? QStringList{} : text.split(u'\n');
}

} // namespace morvane::test
