/*
 * Packs a bash script named uv into a tar.gz and returns the archive's bytes. The settings are
 * written into the script as shell variables when build() runs, so the struct can change
 * afterwards without effect. The script and calls() meet in the record file, whose neighbours with
 * added suffixes hold the environment, the requirements lists and the sign that a slow call has
 * begun.
 */
#include "support/FakeUvArchive.h"

#include "support/ProcessTestSupport.h"

#include <QDir>
#include <QProcess>

#include <stdexcept>

namespace morvane::test {

namespace {

QString quoted(const QString& text) {
    QString result = text;
    return u'\'' + result.replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

} // namespace

QByteArray FakeUvArchive::build(const QString& workFolder, const QString& record) const {
    const QString tree = workFolder + QStringLiteral("/uv-tree");
    QDir().mkpath(tree + u'/' + top);
    // The venv branch ends in finish, so failOn and slowOn do not touch it; any other command goes
    // through both checks. They search the arguments joined by "|", so "install|-r" matches two
    // neighbours. The ".slow" file is made before the sleep, which lets a test wait for it and
    // interrupt the call; a call killed there leaves no line in the record, as finish writes that
    // at the end. A call matching both is slow first, then fails.
    writeScript(tree + u'/' + top, QStringLiteral("uv"),
                QStringLiteral(R"(
record=%1
failOn=%2
failureCode=%3
slowOn=%4
slowSeconds=%5
joined=$(IFS='|'; echo "$*")
finish() { echo "$joined" >> "$record"; exit "$1"; }
if [ "$1" = venv ]; then
    env | grep -E '^(UV_|PYTHONDONTWRITEBYTECODE=)' | sort > "$record.environment"
    runtime="$4"
    /usr/bin/python3 -m venv --without-pip "$runtime" || finish 1
    site=$(echo "$runtime"/lib/python3*/site-packages)
    mkdir -p "$site/docling_gigaam-0.1.1.dist-info" "$site/docling_gigaam/_vendor"
    printf 'Metadata-Version: 2.1\nName: docling-gigaam\nVersion: 0.1.1\n' \
        > "$site/docling_gigaam-0.1.1.dist-info/METADATA"
    echo 'raise RuntimeError("the package initialisation ran")' > "$site/docling_gigaam/__init__.py"
    : > "$site/docling_gigaam/_vendor/__init__.py"
    echo 'def load_model(name): return name' > "$site/docling_gigaam/_vendor/gigaam.py"
    printf 'def inference_mode():\n    return None\n' > "$site/torch.py"
    for module in numpy torchaudio sentencepiece soundfile; do : > "$site/$module.py"; done
    finish 0
fi
previous=
for argument in "$@"; do
    [ "$previous" = -r ] && { echo "== $argument"; cat "$argument"; } >> "$record.lists"
    previous=$argument
done
if [ -n "$slowOn" ] && [[ "$joined" == *"$slowOn"* ]]; then
    touch "$record.slow"
    sleep "$slowSeconds"
fi
if [ -n "$failOn" ] && [[ "$joined" == *"$failOn"* ]]; then
    head -c 6000 /dev/zero | tr '\0' a
    head -c 4000 /dev/zero | tr '\0' b
    finish "$failureCode"
fi
finish 0
)")
                    .arg(quoted(record), quoted(failOn))
                    .arg(failureCode)
                    .arg(quoted(slowOn))
                    .arg(slowSeconds));
    const QString archive = workFolder + QStringLiteral("/uv.tar.gz");
    // With -C the paths in the archive begin at the top folder instead of the work folder.
    // QProcess::execute waits for tar and gives a negative number when it cannot start or crashes,
    // so the comparison with 0 covers those cases as well.
    if (QProcess::execute(QStringLiteral("tar"),
                          {QStringLiteral("-czf"), archive, QStringLiteral("-C"), tree, top}) != 0)
        throw std::runtime_error("tar could not pack the fake uv");
    return readFile(archive);
}

QStringList FakeUvArchive::calls(const QString& record) {
    return QString::fromUtf8(readFile(record)).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace morvane::test
