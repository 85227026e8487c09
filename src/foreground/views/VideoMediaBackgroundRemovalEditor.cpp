/*
 * Runs a sheet that loads one frame of an overlay and embeds a selection editor on it. A new time
 * from the chooser sets `asked` and starts a load, which waits briefly, fetches the frame, checks
 * that the source file is still the expected one and then stores the frame with its own time in
 * `frameTime`. Those two times, with `loading` and `error`, decide in currentPreview() whether the
 * outline may be recognised and applied. refresh() passes that decision to the embedded editor and
 * must follow each change of this state.
 */
#include "foreground/views/VideoMediaBackgroundRemovalEditor.h"

#include "controls/EditorTheme.h"
#include "controls/ExportViewStyle.h"
#include "controls/FilledValueControl.h"
#include "foreground/views/VideoForegroundEditor.h"
#include "media/VideoMediaError.h"
#include "platform/ErrorDescription.h"
#include "platform/av/VideoMediaSourceFrame.h"
#include "tools/SourceIdentity.h"

#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace morvane {

namespace {

// Style sheets take colours as text: the channels are written as 0 to 255, the alpha as a
// fraction, so an alpha of 128 comes out as about 0.502.
QString rgba(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF());
}

} // namespace

// The later initialisers read `shown`, not `given`, which has been moved from, so `shown` must be
// declared before them. `asked` and `frameTime` start equal, which makes the set-up's image count
// as the frame asked for.
VideoMediaBackgroundRemovalEditor::VideoMediaBackgroundRemovalEditor(
    VideoMediaBackgroundRemovalSetup given, Apply apply, std::function<void()> cancel,
    Services chosen, QWidget* parent)
    : QDialog(parent), shown(std::move(given)), onApply(std::move(apply)),
      onCancel(std::move(cancel)), services(std::move(chosen)), asked(shown.seedTime),
      frameTime(shown.seedTime), frame(shown.image) {
    // Empty services are replaced here once, so the loading code can call both without testing
    // them.
    if (!services.frame)
        services.frame = [](QString path, double time, double before, CancellationTokenPtr token) {
            return av::VideoMediaSourceFrame::frame(std::move(path), time, before,
                                                    std::move(token));
        };
    if (!services.identity)
        services.identity = [](const QString& path) {
            return TrackingReprojection::sourceIdentity(path);
        };

    setObjectName(QStringLiteral("VideoMediaBackgroundRemovalEditor"));
    setWindowTitle(title);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#VideoMediaBackgroundRemovalEditor { background: %1; }")
                      .arg(rgba(EditorTheme::background())));

    column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    // A picture gets neither chooser nor note; both pointers are therefore tested before use
    // elsewhere.
    if (isVideo()) {
        auto* chooserBox = new QWidget(this);
        chooserBox->setFixedWidth(VideoForegroundEditor::sheetWidth);
        auto* rows = new QVBoxLayout(chooserBox);
        rows->setContentsMargins(18, 14, 18, 0);
        rows->setSpacing(6);
        FilledValueControl::Parameters parameters;
        parameters.title = QStringLiteral("Кадр для выбора");
        parameters.symbol = QStringLiteral("film");
        parameters.unit = QStringLiteral("с");
        parameters.decimals = 3;
        parameters.step = 0.001;
        parameters.lower = shown.start;
        parameters.upper = chooserUpper();
        parameters.value = asked;
        chooser = new FilledValueControl(parameters, chooserBox);
        chooser->setObjectName(QStringLiteral("backgroundRemovalEditor.chooser"));
        chooser->onChange = [this](double value) { setReferenceTime(value); };
        rows->addWidget(chooser);
        note = ExportViewStyle::note(chooserNote, 11, chooserBox);
        note->setObjectName(QStringLiteral("backgroundRemovalEditor.chooserNote"));
        note->setWordWrap(true);
        note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // With a fixed height, an error text replacing the note does not shift the editor below
        // it.
        note->setFixedHeight(30);
        rows->addWidget(note);
        column->addWidget(chooserBox, 0, Qt::AlignHCenter);
    }
    buildEditor();
    refresh();
    // The first run checks the file behind the set-up's own frame.
    load();
}

// A load still waiting holds `this`; cancelling its token makes it stop at its next check before
// it touches members.
VideoMediaBackgroundRemovalEditor::~VideoMediaBackgroundRemovalEditor() {
    jobs.cancelAll();
}

bool VideoMediaBackgroundRemovalEditor::isVideo() const {
    return shown.media.kind == VideoMediaKind::video;
}

// True when the frame on screen belongs to the asked time and no load or failure stands in
// between. Moving the chooser makes it false at once, before the load has begun.
bool VideoMediaBackgroundRemovalEditor::currentPreview() const {
    return std::abs(asked - frameTime) < sameTime && !loading && !error;
}

// Keeps the choice a millisecond short of the end: 2 to 10 gives 9.999. For a range shorter than
// that the start is returned, so the bounds given to std::clamp stay in order.
double VideoMediaBackgroundRemovalEditor::chooserUpper() const {
    return std::max(shown.start, shown.end - 0.001);
}

// Non-finite input is dropped first, because NaN would pass through the clamp and then compare
// unequal to everything. `asked` is set before the chooser, so the same value coming back through
// onChange ends at the comparison.
void VideoMediaBackgroundRemovalEditor::setReferenceTime(double time) {
    if (!isVideo() || !std::isfinite(time))
        return;
    const double clamped = std::clamp(time, shown.start, chooserUpper());
    if (clamped == asked)
        return;
    asked = clamped;
    if (chooser && chooser->value() != asked)
        chooser->setValue(asked);
    load();
    refresh();
}

void VideoMediaBackgroundRemovalEditor::load() {
    jobs.start(loadSlot, [this](CancellationTokenPtr token) { return runLoad(std::move(token)); });
}

// Gives no value when the file still matches the identity in the set-up. A mismatch and a failure
// to read the identity yield the same message; catching the failure here matters because runLoad()
// also calls this outside its try block.
std::optional<QString> VideoMediaBackgroundRemovalEditor::identityError() const {
    try {
        if (services.identity(shown.media.sourcePath) == shown.canvas.sourceIdentity)
            return std::nullopt;
    } catch (const std::exception&) {
    }
    return VideoMediaError(VideoMediaError::Case::backgroundRemovalNotReady).errorDescription();
}

QCoro::Task<void> VideoMediaBackgroundRemovalEditor::runLoad(CancellationTokenPtr token) {
    // A picture always shows the set-up's own image at its seed time.
    if (!isVideo() || token->isCancelled())
        co_return;
    // `asked` can move while the coroutine is suspended, so the run keeps the time it was started
    // for and compares the two after waking.
    const double wanted = asked;
    // The frame shown already fits, so just the file is checked. This is the path of the first run
    // and of the run started after a successful load.
    if (std::abs(wanted - frameTime) <= sameTime) {
        loading = false;
        error = identityError();
        refresh();
        co_return;
    }
    loading = true;
    error.reset();
    refresh();
    try {
        // The delay lets quick changes of the chooser pass: a run cancelled during it ends before
        // any frame is requested.
        co_await QCoro::sleepFor(loadDelay);
        token->checkCancellation();
        av::ImageGenerator::Image loaded =
            co_await services.frame(shown.media.sourcePath, wanted, shown.end, token);
        // Every wake-up checks the token first: a cancelled job may outlive the sheet.
        token->checkCancellation();
        // The chooser has moved on. `loading` stays set, because the run for the newer time will
        // settle it.
        if (std::abs(asked - wanted) > sameTime)
            co_return;
        // Checked after decoding, so a frame from a changed file is never shown; the previous
        // frame and its time remain.
        if (const std::optional<QString> changed = identityError()) {
            error = changed;
            loading = false;
            refresh();
            co_return;
        }
        // The embedded editor belongs to the frame shown: a new frame starts it afresh, the same
        // one keeps the selection made on it.
        const bool newFrame = std::abs(loaded.actualTime - frameTime) > sameTime;
        // `newFrame` has to be computed before this point, as `frameTime` is overwritten here.
        // Asking for 4.5 and receiving the frame at 4.48 sets both times and the chooser to 4.48.
        frame = std::move(loaded.image);
        frameTime = loaded.actualTime;
        asked = loaded.actualTime;
        loading = false;
        if (chooser)
            chooser->setValue(asked);
        if (newFrame)
            buildEditor();
        refresh();
        // The asked time moved onto the frame's own: the next run finds them equal.
        load();
    } catch (const CancelledError&) {
    } catch (const std::exception& failure) {
        // A failure of an outdated run is dropped, so that its message does not appear against
        // another time.
        if (token->isCancelled() || std::abs(asked - wanted) > sameTime)
            co_return;
        error = describeError(failure);
        loading = false;
        refresh();
    }
}

// Replaces the embedded editor with one for the current `frame` and `frameTime`. The old one is
// hidden at once and deleted from the event loop, so two editors are not visible together and a
// call still running inside the old one can finish.
void VideoMediaBackgroundRemovalEditor::buildEditor() {
    if (editor) {
        editor->hide();
        editor->deleteLater();
        editor = nullptr;
    }
    VideoForegroundEditor::Options options;
    options.title = title;
    options.detail = detail;
    options.actionTitle = isVideo() ? videoAction : pictureAction;
    options.canApply = currentPreview();
    options.recognitionEnabled = currentPreview();
    options.recognitionError = error;
    // The removal's own object when it has one; otherwise the set-up's box as a rectangle, never
    // the cut-out's object of this overlay, which was outlined on a frame of the main video.
    const std::optional<VideoMediaBackgroundRemoval>& removal = shown.media.backgroundRemoval;
    options.initialSelection = removal && removal->foreground.region.objectSelection
                                   ? removal->foreground.region.objectSelection
                                   : std::optional(VideoObjectSelection::rectangle());
    options.maskService = services.maskService;
    // Captured by value, this ties the apply callback to its frame: an outline made on one frame
    // is ignored once another time is asked for.
    const double builtFor = frameTime;
    editor = new VideoForegroundEditor(
        shown.foregroundSetup(frame, frameTime),
        [this, builtFor](const SubjectBox& box,
                         const std::optional<VideoObjectSelection>& selection) {
            if (!currentPreview() || std::abs(asked - builtFor) > sameTime)
                return;
            if (onApply)
                onApply(box, frameTime, selection);
        },
        [this] { reject(); }, std::move(options), this);
    editor->setObjectName(QStringLiteral("backgroundRemovalEditor.selection"));
    // Embedded: a child widget of this sheet, not a window of its own.
    editor->setWindowFlags(Qt::Widget);
    column->addWidget(editor, 0, Qt::AlignHCenter);
    // setWindowFlags hides a widget, so it has to be shown explicitly afterwards.
    editor->show();
    // Return applies and Escape cancels through the selection editor, also after a new frame
    // replaced the one that had the keyboard.
    editor->setFocus(Qt::OtherFocusReason);
}

// Applying and recognition are switched together, and an error takes the place of the chooser's
// note until it is cleared.
void VideoMediaBackgroundRemovalEditor::refresh() {
    const bool usable = currentPreview();
    if (editor)
        editor->setAvailability(usable, usable, error);
    if (note) {
        note->setText(error.value_or(chooserNote));
        note->setStyleSheet(ExportViewStyle::textColor(error ? EditorTheme::systemOrange()
                                                             : EditorTheme::secondary()));
    }
}

void VideoMediaBackgroundRemovalEditor::reject() {
    // Escape and "Отмена": the owner clears the set-up, which closes the sheet.
    jobs.cancelAll();
    QDialog::reject();
    // The callback is moved out of the member before it runs, so a second reject finds none, and
    // no member is touched after the owner's code has been called.
    if (onCancel)
        std::exchange(onCancel, nullptr)();
}

// Return goes to the embedded editor even when this sheet has the keyboard; the callback still
// refuses it while the preview is not current. Escape falls through to QDialog, which calls
// reject().
void VideoMediaBackgroundRemovalEditor::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && editor) {
        editor->apply();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace morvane
