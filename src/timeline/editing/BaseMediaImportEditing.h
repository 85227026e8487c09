#pragma once

#include "editor/EditorComponent.h"
#include "editor/EditorContext.h"
#include "platform/CancellationToken.h"
#include "platform/ObservableObject.h"
#include "timeline/BaseTimeline.h"
#include "timeline/BaseTimelineRange.h"
#include "timeline/editing/BaseMediaImportSession.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace morvane {

class EditorViewModel;

// Putting another video or a still picture onto the main track, as a part of the editor model:
// either inserted at a time (everything later moves by the inserted length) or in place of a
// display range (nothing moves). A command opens the media panel, probes the chosen file in one
// job (slot "baseMediaImport", flag `isImportingBaseMedia`) and, when the document is still the
// one the file was chosen for, opens the insert sheet by setting `baseMediaImportSession` (which
// keeps the editor busy until the sheet clears it). The sheet then commits its choice. GUI
// thread only.
//
// Commands:
//   importBaseMedia(at, replacing)   refused while busy, without a source or a main track; the
//                                    panel titled "Вставить на основную дорожку" (insert) or
//                                    "Заменить видеоряд" (replace); a probe failure shows
//                                    "Медиа не добавлено" with the error's message
//   replaceSelectedBaseMedia()       the selected part of the main track is replaced
//   replaceSelectedBaseRange()       IN–OUT is replaced; nothing unless IN < OUT
//   commitBaseMedia(session, sourceStart, length)   one undo step; the new material becomes the
//                                    selected part. A document or track changed since the file
//                                    was chosen, or a choice the track refuses, changes nothing
//                                    and says so in an alert
//   dismissBaseMediaImport()         the sheet closes without a change
class BaseMediaImportEditing : public EditorComponent {
public:
    static inline const QString jobSlot = QStringLiteral("baseMediaImport");
    // The media panel's filters: videos and pictures first, then every file.
    static inline const QStringList mediaFilters{
        QStringLiteral("Видео и изображения (*.mp4 *.m4v *.mov *.mkv *.webm *.avi *.mpg *.mpeg "
                       "*.ts *.mts *.m2ts *.vob *.flv *.wmv *.3gp *.ogv *.dv *.png *.jpg *.jpeg "
                       "*.heic *.heif *.gif *.bmp *.tif *.tiff *.webp)"),
        QStringLiteral("Все файлы (*)")};
    static inline const QString failureTitle = QStringLiteral("Медиа не добавлено");
    static inline const QString changedMessage =
        QStringLiteral("Видео или основная дорожка изменились, пока было открыто окно вставки. "
                       "Повторите вставку.");
    static inline const QString refusedMessage =
        QStringLiteral("Основная дорожка не может принять эту вставку: проверьте начало и длину "
                       "или сократите число частей.");

    explicit BaseMediaImportEditing(EditorContext& context);

    // The open sheet; while set the editor is busy.
    Published<std::optional<BaseMediaImportSession>, BaseMediaImportEditing> baseMediaImportSession;
    // A chosen file is being probed.
    Published<bool, BaseMediaImportEditing> isImportingBaseMedia;

    void importBaseMedia(double at, std::optional<BaseTimelineRange> replacing);
    void replaceSelectedBaseMedia();
    void replaceSelectedBaseRange();
    // `length` is ignored for a replacement, whose length is the replaced range's.
    void commitBaseMedia(const BaseMediaImportSession& session, double sourceStart, double length);
    void dismissBaseMediaImport();

    // --- EditorComponent ------------------------------------------------------------------
    void clearDocument() override;
    QStringList checkInvariants() const override;

private:
    // What a probe works on, copied when the file was chosen.
    struct Import {
        QUuid job;
        QString url;
        QString documentSource;
        BaseTimeline timeline;
        double at = 0;
        std::optional<BaseTimelineRange> replacing;
    };

    EditorViewModel& model() const { return context.document; }
    QCoro::Task<void> run(Import import, CancellationTokenPtr token);
    // Whether the open document is still the one `session` was made for.
    bool isCurrent(const BaseMediaImportSession& session) const;

    EditorContext& context;
    QUuid job = QUuid::createUuid();
};

} // namespace morvane
