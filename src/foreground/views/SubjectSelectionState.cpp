/*
 * Holds the selection a user draws on one frame and keeps a recognised preview of it up to date.
 * drag() collects a stroke, endDrag() turns it into an operation, and commit() stores the old
 * selection for undo before replace() bumps the revision and starts recognition. The recognition
 * job works on copies, computes the mask on a worker and publishes its result only if it was not
 * cancelled and the selection is still the same. notify() reports changes to the owner through one
 * callback.
 */
#include "foreground/views/SubjectSelectionState.h"

#include "foreground/VideoForegroundSetup.h"
#include "platform/ErrorDescription.h"
#include "platform/WorkerTask.h"
#include "tracking/render/VideoBlurMaskAnalysisService.h"

#include <QPainter>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace morvane {

namespace {

using Point = VideoObjectSelection::Point;
using Operation = VideoObjectSelection::Operation;

const SubjectBox wholeFrame{0, 0, 1, 1};

double distance(const Point& a, const Point& b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Points dragged outside the frame stick to its edge, and a coordinate that is not finite becomes
// 0, so strokes hold only values in 0…1.
Point clamped(QPointF point) {
    const auto unit = [](double value) {
        return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
    };
    return {unit(point.x()), unit(point.y())};
}

// The selection of the existing mask of the set-up's text, else of its media.
std::optional<VideoObjectSelection> maskSelection(const VideoForegroundSetup& setup) {
    if (setup.text() && setup.text()->foreground &&
        setup.text()->foreground->region.objectSelection)
        return setup.text()->foreground->region.objectSelection;
    if (setup.media() && setup.media()->foreground &&
        setup.media()->foreground->region.objectSelection)
        return setup.media()->foreground->region.objectSelection;
    return std::nullopt;
}

} // namespace

// Only stores its arguments; no job starts until recognize() runs.
SubjectSelectionState::SubjectSelectionState(QImage image, VideoObjectSelection selection,
                                             bool recognitionEnabled, MaskService maskService)
    : frame(std::move(image)), current(std::move(selection)), recognizes(recognitionEnabled),
      maskService(std::move(maskService)) {}

SubjectSelectionState::~SubjectSelectionState() = default;

VideoObjectSelection
SubjectSelectionState::startingSelection(const VideoForegroundSetup& setup,
                                         const std::optional<VideoObjectSelection>& initial) {
    VideoObjectSelection selection = initial                ? *initial
                                     : maskSelection(setup) ? *maskSelection(setup)
                                                            : VideoObjectSelection::rectangle();
    const SubjectBox& box = setup.initialBox();
    // Written so that NaN is caught as well; a box without area cannot be mapped from, and the
    // selection is returned as it stands.
    if (!(box.width > 0) || !(box.height > 0))
        return selection;
    // Stored selections are relative to their box, while editing works on the whole frame;
    // application() maps the other way.
    return selection.mapped(box, wholeFrame);
}

SubjectSelectionState::MaskService SubjectSelectionState::standardMaskService() {
    return [](const QImage& image, const VideoObjectSelection& selection,
              const CancellationTokenPtr& token) {
        BlurMaskVision vision = VideoBlurMaskAnalysisService().vision();
        return VideoBlurMaskAnalysisService::mask(image,
                                                  QRectF(0, 0, image.width(), image.height()),
                                                  VideoBlurMode::object, selection, vision, token);
    };
}

// Uses the mask's grey as alpha over a half-transparent green: 255 keeps the full tint at alpha
// 0.5, 128 leaves about 0.25 and 0 is clear.
QImage SubjectSelectionState::preview(const QImage& mask) {
    const QImage grey = mask.convertToFormat(QImage::Format_Grayscale8);
    QImage alpha(grey.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* from = grey.constScanLine(y);
        auto* to = reinterpret_cast<QRgb*>(alpha.scanLine(y));
        for (int x = 0; x < grey.width(); ++x)
            to[x] = qRgba(0, 0, 0, from[x]);
    }
    QImage result(grey.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(QColor::fromRgbF(0.2f, 1.0f, 0.7f, 0.5f));
    QPainter painter(&result);
    // DestinationIn multiplies the tint already in `result` by the alpha of the picture drawn; the
    // black of that picture never shows.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, alpha);
    painter.end();
    return result;
}

void SubjectSelectionState::setTool(Tool tool) {
    if (activeTool == tool)
        return;
    activeTool = tool;
    notify();
}

void SubjectSelectionState::setRemoving(bool removing) {
    if (removes == removing)
        return;
    removes = removing;
    notify();
}

void SubjectSelectionState::setBrushSize(double size) {
    // std::clamp would let NaN through, so it is refused before.
    if (!std::isfinite(size))
        return;
    const double bounded = std::clamp(size, minimumBrushSize, maximumBrushSize);
    if (bounded == brush)
        return;
    brush = bounded;
    notify();
}

// Switching off goes through recognize() as well, since that run is what clears the old result and
// preview.
void SubjectSelectionState::setRecognitionEnabled(bool enabled) {
    if (recognizes == enabled)
        return;
    recognizes = enabled;
    recognize();
    notify();
}

void SubjectSelectionState::drag(QPointF start, QPointF at) {
    // `start` counts only for the first call of a stroke; later calls add to the points already
    // held.
    if (stroke.empty())
        stroke.push_back(clamped(start));
    const Point point = clamped(at);
    // Points too close to the last one, or beyond the limit, are dropped, yet the owner is still
    // told about the movement.
    if (distance(point, stroke.back()) <= pointSpacing || stroke.size() >= strokeLimit) {
        notify();
        return;
    }
    stroke.push_back(point);
    notify();
}

void SubjectSelectionState::endDrag() {
    if (stroke.empty())
        return;
    // Has to be worked out before the stroke is cleared, because it reads the stroke.
    const std::optional<Operation> operation = strokeOperation();
    stroke.clear();
    if (operation) {
        VideoObjectSelection next = current;
        next.operations.push_back(*operation);
        commit(std::move(next));
    }
    notify();
}

std::optional<Operation> SubjectSelectionState::strokeOperation() const {
    if (activeTool != Tool::object) {
        // The brush is a fraction of the shorter side, and dividing by each side keeps it round in
        // pixels: 0.1 on 1920 × 1080 is 108 pixels, stored as 0.05625 of the width and 0.1 of the
        // height. An empty frame counts as 1 × 1 to avoid dividing by 0.
        const double shorter = std::min(frame.width(), frame.height()) > 0
                                   ? std::min(frame.width(), frame.height())
                                   : 1;
        const double width = frame.width() > 0 ? frame.width() : 1;
        const double height = frame.height() > 0 ? frame.height() : 1;
        return Operation{VideoObjectSelection::Kind::brush, stroke, brush * shorter / width,
                         brush * shorter / height, activeTool == Tool::keep};
    }
    // A drag that ends near its start is a closed outline and is used point by point.
    if (stroke.size() > 3 && distance(stroke.back(), stroke.front()) <= closingDistance)
        return Operation{VideoObjectSelection::Kind::object, stroke, 0, 0, !removes};
    // An open drag selects the rectangle it spans; each point counts as a tiny square.
    constexpr double side = 0.000001;
    double left = std::numeric_limits<double>::infinity();
    double top = left;
    double right = -left;
    double bottom = -left;
    for (const Point& point : stroke) {
        left = std::min(left, point.x);
        top = std::min(top, point.y);
        right = std::max(right, point.x + side);
        bottom = std::max(bottom, point.y + side);
    }
    // The added square can pass the frame's edge: a point at 1 gives 1.000001, cut back to 1.
    right = std::min(right, 1.0);
    bottom = std::min(bottom, 1.0);
    // Too small in either direction, such as a mere click, selects nothing, and endDrag() then
    // commits nothing.
    if (right - left < smallestRectangle || bottom - top < smallestRectangle)
        return std::nullopt;
    return Operation{VideoObjectSelection::Kind::object,
                     {{left, top}, {right, top}, {right, bottom}, {left, bottom}},
                     0,
                     0,
                     !removes};
}

// A selection that changes nothing or has too many operations is dropped without an undo step.
// Past that test, `current` is moved from and holds no usable value until replace() sets it.
void SubjectSelectionState::commit(VideoObjectSelection next) {
    if (next == current || next.operations.size() > VideoObjectSelection::maximumOperationCount)
        return;
    undoStack.push_back(std::move(current));
    if (undoStack.size() > undoLimit)
        undoStack.erase(undoStack.begin());
    // A new edit starts another branch, so the steps undone before it can no longer be redone.
    redoStack.clear();
    replace(std::move(next));
}

// Shared by commit(), undo() and redo(), so each of them gets a new revision and with it a fresh
// recognition.
void SubjectSelectionState::replace(VideoObjectSelection next) {
    current = std::move(next);
    ++revisionNumber;
    recognize();
}

void SubjectSelectionState::clear() {
    commit({});
    notify();
}

void SubjectSelectionState::undo() {
    if (undoStack.empty())
        return;
    VideoObjectSelection taken = std::move(undoStack.back());
    undoStack.pop_back();
    redoStack.push_back(current);
    replace(std::move(taken));
    notify();
}

void SubjectSelectionState::redo() {
    if (redoStack.empty())
        return;
    VideoObjectSelection taken = std::move(redoStack.back());
    redoStack.pop_back();
    // Needs no limit test: each redo only puts back a step that undo() took off this stack.
    undoStack.push_back(current);
    replace(std::move(taken));
    notify();
}

// A selection can be applied only after a finished recognition that found something; with
// recognition off, `pending` stays true and blocks it too.
bool SubjectSelectionState::canApply(bool callerAllows) const {
    return !pending && found && callerAllows && recognizes;
}

std::optional<std::pair<SubjectBox, VideoObjectSelection>>
SubjectSelectionState::application() const {
    const std::optional<SubjectBox> bounds = current.bounds();
    if (!bounds)
        return std::nullopt;
    // Rewrites the points relative to the selection's own bounds, the form startingSelection()
    // expects together with its box.
    VideoObjectSelection inside = current.mapped(wholeFrame, *bounds);
    if (!inside.isValid())
        return std::nullopt;
    return std::pair{*bounds, std::move(inside)};
}

void SubjectSelectionState::recognize() {
    // The key joins revision and switch, such as "3,true". A running job with the same key is left
    // to finish; once it has ended, the same key may start again, for instance after an error.
    const QString key = QString::number(revisionNumber) + QLatin1Char(',') +
                        (recognizes ? QStringLiteral("true") : QStringLiteral("false"));
    if (key == recognitionKey && jobs.isRunning(recognitionSlot))
        return;
    recognitionKey = key;
    jobs.start(recognitionSlot,
               [this](CancellationTokenPtr token) { return runRecognition(std::move(token)); });
}

QCoro::Task<void> SubjectSelectionState::runRecognition(CancellationTokenPtr token) {
    // Every wake-up checks the token before touching the state: a cancelled job may outlive it.
    if (!recognizes) {
        found = false;
        maskPreview.reset();
        pending = true;
        error.reset();
        notify();
        co_return;
    }
    // Cleared before the first wait, so an old preview is never shown for a new selection.
    pending = true;
    found = false;
    maskPreview.reset();
    error.reset();
    // `current` may change while this job is suspended; the copy is what gets recognised and what
    // the result is checked against.
    const VideoObjectSelection taken = current;
    const QImage image = frame;
    if (!taken.isValid()) {
        pending = false;
        notify();
        co_return;
    }
    notify();
    try {
        // A job cancelled during this pause ends before any mask work is done, which spares the
        // worker during quick edits.
        co_await QCoro::sleepFor(recognitionDelay);
        token->checkCancellation();
        QCoro::Task<std::optional<QImage>> computing =
            runOnWorker([service = maskService, image, taken, token]() -> std::optional<QImage> {
                const std::optional<QByteArray> png = service(image, taken, token);
                token->checkCancellation();
                // No mask, or one that does not decode, counts as nothing found rather than as an
                // error.
                if (!png)
                    return std::nullopt;
                const QImage decoded = QImage::fromData(*png, "PNG");
                if (decoded.isNull())
                    return std::nullopt;
                return preview(decoded);
            });
        std::optional<QImage> result = co_await std::move(computing);
        token->checkCancellation();
        // The result belongs to a selection that is no longer shown, so it is discarded.
        if (current != taken)
            co_return;
        found = result.has_value();
        maskPreview = std::move(result);
        pending = false;
        notify();
    } catch (const CancelledError&) {
    } catch (const std::exception& failure) {
        // The token is tested first: after a cancellation the state may be gone, and reading
        // `current` would then be invalid.
        if (token->isCancelled() || current != taken)
            co_return;
        error = describeError(failure);
        pending = false;
        notify();
    }
}

void SubjectSelectionState::notify() {
    if (changed)
        changed();
}

} // namespace morvane
