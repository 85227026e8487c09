/*
 * Shows a modal sheet's worth of controls for picking a range of a video file: a player, a
 * thumbnail strip with a range bar over it, and two time fields. The range lives in chosenStart
 * and chosenEnd; the bar and the fields write it through changeRange(), commitStart() and
 * commitEnd(), which seek the player and then call refresh() to bring the controls back in line.
 * Thumbnails arrive one by one from a coroutine started at the end of the constructor. The result
 * leaves through onInsert or onCancel, and every way of closing passes through stopWork().
 */
#include "media/views/VideoMediaImportView.h"

#include "controls/AccentButtonStyle.h"
#include "controls/EditorTheme.h"
#include "controls/EffectTimelineInterval.h"
#include "controls/ScrubbableTimeField.h"
#include "controls/SymbolIcons.h"
#include "core/TimecodeFormatter.h"
#include "editor/EditorTransport.h"
#include "editor/EditorViewModel.h"
#include "media/editing/VideoMediaEditing.h"
#include "platform/CancelledError.h"
#include "platform/av/AudioOutput.h"
#include "platform/av/ImageGenerator.h"
#include "platform/av/Player.h"
#include "platform/av/PlayerItem.h"
#include "platform/av/VideoSurface.h"
#include "timeline/views/TimelineInputView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

// The key of the thumbnail job: isMakingThumbnails() finds the job only under the key it was
// started with.
const QString thumbnailSlot = QStringLiteral("thumbnails");
constexpr int margin = 20;
constexpr int stripWidth = VideoMediaImportView::sheetWidth - 2 * margin;
constexpr double cornerRadius = 7;
// The scrubber counts milliseconds.
constexpr double scrubberScale = 1000;

} // namespace

// The thumbnails side by side, each filling its share of the width, in a rounded clip.
class VideoMediaImportView::Strip : public QWidget {
public:
    Strip(const std::vector<QImage>& pictures, QWidget* parent)
        : QWidget(parent), pictures(pictures) {
        setFixedSize(stripWidth, stripHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        painter.setClipPath(clip);
        // This fill is what shows until the first thumbnail arrives, and under a null picture.
        painter.fillRect(rect(), EditorTheme::secondary().darker(300));
        // The divisor is at least 1, so an empty list does not divide by zero. Cells narrow as
        // pictures arrive: a strip 600 wide gives one picture 600, and four pictures 150 each.
        const double cell = double(width()) / double(std::max<std::size_t>(pictures.size(), 1));
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const QRectF target(double(i) * cell, 0, cell, height());
            const QImage& image = pictures[i];
            if (image.isNull() || image.width() <= 0 || image.height() <= 0)
                continue;
            // Fill the cell, cropping what sticks out, centred.
            const double scale =
                std::max(target.width() / image.width(), target.height() / image.height());
            // The larger ratio covers the cell. A 160 by 90 picture in a 50 by 40 cell takes 40 /
            // 90, not 50 / 160, and becomes about 71 by 40, losing some 10.5 on each side.
            const QSizeF shown(image.width() * scale, image.height() * scale);
            const QRectF placed(target.center().x() - shown.width() / 2,
                                target.center().y() - shown.height() / 2, shown.width(),
                                shown.height());
            // Saved and restored for each cell, otherwise the clips would intersect one another
            // and leave nothing for the second picture. IntersectClip keeps the rounded outline in
            // force as well.
            painter.save();
            painter.setClipRect(target, Qt::IntersectClip);
            painter.drawImage(placed, image);
            painter.restore();
        }
    }

private:
    // A reference to the view's own list, so a picture appended by makeThumbnails() shows at the
    // next repaint without being handed over.
    const std::vector<QImage>& pictures;
};

// The initial end is at most 15 seconds: a 40-second clip starts with its end at 15, a 6-second
// clip at 6. It is read from `shown`, because `session` has been moved from by then; this needs
// `shown` to be declared before chosenEnd, as members are initialized in declaration order.
VideoMediaImportView::VideoMediaImportView(VideoMediaImportSession session,
                                           std::function<void(double, double)> insertRange,
                                           std::function<void()> cancel, QWidget* parent,
                                           std::unique_ptr<av::AudioOutput> output)
    : QDialog(parent), shown(std::move(session)), onInsert(std::move(insertRange)),
      onCancel(std::move(cancel)), chosenEnd(std::min(shown.info.duration, 15.0)) {
    setObjectName(QStringLiteral("videoMediaImport"));
    const QString title = QStringLiteral("Выберите фрагмент видео");
    setWindowTitle(title);
    setFixedWidth(sheetWidth);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(14);
    column->setContentsMargins(margin, margin, margin, margin);
    // Ties the dialog to the layout's size hint, so it cannot be resized by hand.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* header = new QHBoxLayout;
    auto* heading = new QLabel(title, this);
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() + 4);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    header->addWidget(heading);
    header->addStretch();
    cancelAction = new QPushButton(QStringLiteral("Отмена"), this);
    cancelAction->setObjectName(QStringLiteral("cancel"));
    // Without this, a focused push button in a dialog becomes the default one, and Enter would
    // cancel instead of inserting the fragment.
    cancelAction->setAutoDefault(false);
    // Goes through reject(), as Escape does, so that done() is the one place that reports a
    // cancellation.
    connect(cancelAction, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(cancelAction);
    column->addLayout(header);

    preview =
        output ? std::make_unique<av::Player>(std::move(output)) : std::make_unique<av::Player>();
    preview->replaceCurrentItem(av::PlayerItem::forFile(shown.path));
    auto* player = new QWidget(this);
    player->setFixedSize(stripWidth, playerHeight);
    player->setStyleSheet(QStringLiteral("background: black;"));
    auto* playerColumn = new QVBoxLayout(player);
    playerColumn->setContentsMargins(0, 0, 0, 0);
    playerColumn->setSpacing(0);
    surface = new av::VideoSurface(player);
    surface->setObjectName(QStringLiteral("player"));
    // The surface gets a plain pointer; the player stays owned by `preview`.
    surface->setPlayer(preview.get());
    playerColumn->addWidget(surface, 1);
    auto* transport = new QHBoxLayout;
    transport->setContentsMargins(8, 4, 8, 4);
    playAction = new QToolButton(player);
    playAction->setObjectName(QStringLiteral("play"));
    playAction->setAutoRaise(true);
    // Without focus, a click here leaves the keyboard with the time field being edited. The
    // scrubber does the same.
    playAction->setFocusPolicy(Qt::NoFocus);
    connect(playAction, &QToolButton::clicked, this, [this] {
        if (preview->rate() != 0)
            preview->pause();
        else
            preview->play();
        refreshTransport();
    });
    transport->addWidget(playAction);
    scrubber = new QSlider(Qt::Horizontal, player);
    scrubber->setObjectName(QStringLiteral("scrubber"));
    scrubber->setFocusPolicy(Qt::NoFocus);
    // Whole milliseconds: a 12.3456-second clip gives a range of 0 to 12346. The range must be set
    // before refreshTransport() sets a value, since a slider clamps values to its range.
    scrubber->setRange(0, int(std::lround(duration() * scrubberScale)));
    // While the handle is held, refreshTransport() leaves its position alone; otherwise the
    // player's time signals would pull it away from the pointer.
    connect(scrubber, &QSlider::sliderPressed, this, [this] { scrubbing = true; });
    connect(scrubber, &QSlider::sliderReleased, this, [this] { scrubbing = false; });
    // sliderMoved comes only from a user's drag, so the setValue() in refreshTransport() does not
    // come back as a seek.
    connect(scrubber, &QSlider::sliderMoved, this,
            [this](int value) { seek(double(value) / scrubberScale); });
    transport->addWidget(scrubber, 1);
    clock = new QLabel(player);
    clock->setObjectName(QStringLiteral("clock"));
    clock->setStyleSheet(QStringLiteral("color: white;"));
    QFont clockFont = clock->font();
    clockFont.setFamily(QStringLiteral("monospace"));
    clockFont.setPointSizeF(clockFont.pointSizeF() - 1);
    clock->setFont(clockFont);
    transport->addWidget(clock);
    playerColumn->addLayout(transport);
    column->addWidget(player);
    connect(preview.get(), &av::Player::periodicTime, this, [this] { refreshTransport(); });
    connect(preview.get(), &av::Player::rateChanged, this, [this] { refreshTransport(); });
    connect(preview.get(), &av::Player::frameChanged, this, [this] { refreshTransport(); });

    strip = new Strip(pictures, this);
    strip->setObjectName(QStringLiteral("thumbnails"));
    bar = new EffectTimelineInterval({.title = QString(),
                                      .icon = QString(),
                                      .start = chosenStart,
                                      .end = chosenEnd,
                                      .duration = duration(),
                                      .width = double(stripWidth),
                                      .selected = true,
                                      .enabled = true,
                                      .minimumDuration = minimumLength,
                                      .color = QColor(),
                                      .height = 24,
                                      .labelHeight = 24,
                                      .allowsSelectionDeletion = true},
                                     strip);
    bar->setObjectName(QStringLiteral("range"));
    bar->move(0, barOffset);
    // The bar's new range goes through changeRange(), whose refresh() writes it back into the bar
    // and moves the limits of both fields.
    bar->onChange = [this](double start, double end) { changeRange(start, end); };
    // Selecting the bar ends typing in a time field.
    bar->focusTimeline = [this](bool) { TimelineInputView::endTextEntry(this); };
    column->addWidget(strip);

    auto* times = new QHBoxLayout;
    // The zero upper limit is provisional: refresh(), at the end of this constructor, replaces it
    // with one derived from chosenEnd.
    startInput = new ScrubbableTimeField(
        {QStringLiteral("Начало"), chosenStart, 0, 0, 1.0 / 30, EditorTheme::accent()}, this);
    startInput->setObjectName(QStringLiteral("start"));
    startInput->onCommit = [this](double value) { commitStart(value); };
    times->addWidget(startInput);
    endInput = new ScrubbableTimeField(
        {QStringLiteral("Конец"), chosenEnd, 0, duration(), 1.0 / 30, EditorTheme::accent()}, this);
    endInput->setObjectName(QStringLiteral("end"));
    endInput->onCommit = [this](double value) { commitEnd(value); };
    times->addWidget(endInput);
    column->addLayout(times);

    auto* footer = new QHBoxLayout;
    selection = new QLabel(this);
    selection->setObjectName(QStringLiteral("selection"));
    QFont digits = selection->font();
    digits.setFamily(QStringLiteral("monospace"));
    digits.setPointSizeF(digits.pointSizeF() - 1);
    selection->setFont(digits);
    selection->setStyleSheet(
        QStringLiteral("color: %1;").arg(EditorTheme::secondary().name(QColor::HexArgb)));
    footer->addWidget(selection);
    footer->addStretch();
    wholeAction = new QPushButton(QStringLiteral("Вставить всю длину"), this);
    wholeAction->setObjectName(QStringLiteral("whole"));
    wholeAction->setAutoDefault(false);
    // Passes the full length and leaves chosenStart and chosenEnd out of it.
    connect(wholeAction, &QPushButton::clicked, this, [this] { insert(0, duration()); });
    footer->addWidget(wholeAction);
    fragmentAction = new QPushButton(QStringLiteral("Вставить фрагмент"), this);
    fragmentAction->setObjectName(QStringLiteral("fragment"));
    AccentButtonStyle::apply(*fragmentAction);
    fragmentAction->setDefault(true);
    connect(fragmentAction, &QPushButton::clicked, this,
            [this] { insert(chosenStart, chosenEnd); });
    footer->addWidget(fragmentAction);
    column->addLayout(footer);

    // Must exist before the job starts, because makeThumbnails() copies this pointer at its
    // beginning; the strip it repaints must exist by then too.
    generator = std::make_shared<av::ImageGenerator>(shown.path);
    generator->setAppliesPreferredTransform(true);
    generator->setMaximumSize(thumbnailSize);
    jobs.start(thumbnailSlot,
               [this](CancellationTokenPtr token) { return makeThumbnails(std::move(token)); });
    refresh();
    refreshTransport();
}

VideoMediaImportView::~VideoMediaImportView() {
    // Jobs, generator and player are stopped while the members they use still exist.
    stopWork();
}

VideoMediaImportView* VideoMediaImportView::forEditor(EditorViewModel& model,
                                                      VideoMediaEditing& media, QWidget* parent,
                                                      std::unique_ptr<av::AudioOutput> output) {
    // An import session must be open, as the value is dereferenced unchecked. It is copied so that
    // the insertion below can still read the path, info and insertion time after the dismissal.
    // The closures hold `media` by reference, so it must outlive the dialog's use of them.
    const VideoMediaImportSession session = *media.videoMediaImportSession.get();
    // One player sounds at a time: the editor's waits while the sheet is open.
    model.transport().pauseTransport(false);
    return new VideoMediaImportView(
        session,
        [&media, session](double start, double end) {
            // The editor is busy while the sheet is open: it closes before the insertion.
            media.dismissVideoMediaImport();
            media.insertVideoMedia(session.path, session.info, start, end, session.insertionTime);
        },
        [&media] { media.dismissVideoMediaImport(); }, parent, std::move(output));
}

QWidget* VideoMediaImportView::thumbnailStrip() const {
    return strip;
}

bool VideoMediaImportView::isMakingThumbnails() const {
    return jobs.isRunning(thumbnailSlot);
}

QCoro::Task<void> VideoMediaImportView::makeThumbnails(CancellationTokenPtr token) {
    // The view may be destroyed while a decode is awaited. The guarded pointer reveals that, and
    // the shared copy of the generator keeps the decoder alive until this coroutine ends.
    const QPointer<VideoMediaImportView> self(this);
    const std::shared_ptr<av::ImageGenerator> decoder = generator;
    const double length = duration();
    for (int i = 0; i < thumbnailCount; ++i) {
        if (token->isCancelled())
            co_return;
        // Times are spread from 0 and stop one step short of the end: if thumbnailCount were 8, a
        // 16-second clip would give 0, 2, 4 and so on up to 14.
        const double time = length * i / thumbnailCount;
        QImage image;
        try {
            QCoro::Task<av::ImageGenerator::Image> decoding =
                decoder->imageAsync(time, std::nullopt, token);
            image = (co_await std::move(decoding)).image;
        } catch (const CancelledError&) {
            co_return;
        } catch (const std::exception&) {
            // A picture that cannot be made leaves no gap: the others share the width.
        }
        // Has to precede any use of a member after the await, since the view may be gone. A
        // cancelled job also drops the picture it has just received.
        if (!self || token->isCancelled())
            co_return;
        if (image.isNull())
            continue;
        // Picture and time are appended together, so equal indexes match even when earlier
        // pictures failed.
        pictures.push_back(std::move(image));
        pictureTimes.push_back(time);
        strip->update();
    }
}

void VideoMediaImportView::seek(double time) {
    // Pausing first keeps the chosen frame on screen instead of playing on from it.
    preview->pause();
    preview->seek(time, 0, 0);
    refreshTransport();
}

void VideoMediaImportView::changeRange(double start, double end) {
    // Kept before the overwrite, since the comparison below decides which edge was moved.
    const double previousStart = chosenStart;
    chosenStart = start;
    chosenEnd = end;
    preview->pause();
    // The start or the whole bar moved: show the start; only the end moved: the frame before it.
    if (std::abs(previousStart - start) > 0.000001)
        seek(start);
    else
        seek(std::max(start, end - endLead));
    refresh();
}

void VideoMediaImportView::commitStart(double value) {
    // Stored as committed, without clamping here: the limits are those refresh() last gave the
    // field.
    chosenStart = value;
    seek(value);
    refresh();
}

void VideoMediaImportView::commitEnd(double value) {
    chosenEnd = value;
    // Steps back from the end by endLead to show a frame inside the range; in a range shorter than
    // that, it shows the start instead of a frame before it.
    seek(std::max(chosenStart, value - endLead));
    refresh();
}

// Each field's limit depends on the other's value, so both are rewritten after any change.
// Parameters are read, altered and set back whole, which keeps the labels, steps and colours given
// in the constructor.
void VideoMediaImportView::refresh() {
    const double length = duration();
    ScrubbableTimeField::Parameters startValues = startInput->parameters();
    startValues.value = chosenStart;
    startValues.lower = 0;
    // Leaves at least minimumLength before the end. For an end nearer to zero than that, the limit
    // stays at 0 instead of going negative.
    startValues.upper = std::max(chosenEnd - minimumLength, 0.0);
    startInput->setParameters(startValues);
    ScrubbableTimeField::Parameters endValues = endInput->parameters();
    endValues.value = chosenEnd;
    // Capped at the clip's length, so the lower limit cannot exceed the upper one when the start
    // lies close to the end of the clip.
    endValues.lower = std::min(chosenStart + minimumLength, length);
    endValues.upper = length;
    endInput->setParameters(endValues);
    EffectTimelineInterval::Parameters range = bar->parameters();
    range.start = chosenStart;
    range.end = chosenEnd;
    bar->setParameters(range);
    selection->setText(QStringLiteral("Выбрано ") +
                       TimecodeFormatter::string(chosenEnd - chosenStart));
}

// Derives the icon, slider and clock from the player's current state, so it can run after any
// signal or command, in any order.
void VideoMediaImportView::refreshTransport() {
    const bool playing = preview->rate() != 0;
    SymbolIcons::setButtonIcon(*playAction,
                               playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                               QSizeF(14, 14), Qt::white);
    playAction->setToolTip(playing ? QStringLiteral("Пауза") : QStringLiteral("Воспроизвести"));
    const double time = preview->currentTime();
    if (!scrubbing)
        scrubber->setValue(int(std::lround(time * scrubberScale)));
    clock->setText(TimecodeFormatter::string(time) + QStringLiteral(" / ") +
                   TimecodeFormatter::string(duration()));
}

void VideoMediaImportView::insert(double start, double end) {
    preview->pause();
    // Decoding and playback stop before the callback, which may start work of its own. accept()
    // then closes with a result other than Rejected, so done() does not call onCancel.
    stopWork();
    if (onInsert)
        onInsert(start, end);
    accept();
}

// Must bear being repeated: a single insertion reaches it from insert(), done() and hideEvent(),
// and the destructor calls it once more.
void VideoMediaImportView::stopWork() {
    jobs.cancelAll();
    if (generator)
        generator->cancelAll();
    if (preview)
        preview->pause();
}

void VideoMediaImportView::done(int result) {
    stopWork();
    // Only a rejection reports a cancellation; an accepted dialog has already reported through
    // onInsert.
    if (result == QDialog::Rejected && onCancel)
        onCancel();
    QDialog::done(result);
}

void VideoMediaImportView::hideEvent(QHideEvent* event) {
    // Covers a dialog hidden without done(), for example by its owner. Showing it again does not
    // resume the thumbnails, as their job is started only in the constructor.
    stopWork();
    QDialog::hideEvent(event);
}

} // namespace morvane
