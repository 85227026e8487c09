#pragma once

#include <QString>

namespace morvane::test {

// The sentence the spoken clip says.
inline const QString spokenSentence =
    QStringLiteral("Привет. Это проверка субтитров. Один, два, три.");

// 7 s of testsrc2 (H.264, stream 0) with spokenSentence said by espeak-ng's Russian voice as
// AAC (stream 1): one second of silence, about four seconds of speech, then silence. Made once
// and kept with the media fixtures.
QString spokenClip();

} // namespace morvane::test
