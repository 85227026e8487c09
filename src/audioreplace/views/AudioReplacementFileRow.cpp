/*
 * Builds the widgets of one recording's row once and then only rewrites their contents. refresh
 * copies the record it is given and derives the symbol, colours, texts and visible controls from
 * it; the button handlers read that copy later, so they act on what the row last showed. User
 * input leaves through the two callbacks alone: the row does not change its own record, and a new
 * state arrives with the next refresh.
 */
#include "audioreplace/views/AudioReplacementFileRow.h"

#include "audioreplace/editing/AudioReplacementModel.h"
#include "audioreplace/views/AudioReplacementPositionField.h"
#include "controls/EditorTheme.h"
#include "controls/ElidedLabel.h"
#include "controls/ExportViewStyle.h"
#include "controls/SymbolIcons.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace morvane {

namespace {

constexpr double captionSize = 10;
constexpr double nameSize = 12;
constexpr double symbolSize = 14;

} // namespace

// Both callbacks are invoked without a check, so the caller must set `remove` and `place`. The
// labels that depend on the record stay empty here: the row has nothing to show until the first
// refresh.
AudioReplacementFileRow::AudioReplacementFileRow(Actions rowActions, QWidget* parent)
    : QWidget(parent), actions(std::move(rowActions)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);

    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    symbolLabel = new QLabel(this);
    nameLine->addWidget(symbolLabel);
    name = new ElidedLabel(this);
    name->setObjectName(QStringLiteral("audioReplacement.fileName"));
    name->setFont(ExportViewStyle::font(nameSize));
    name->setStyleSheet(ExportViewStyle::textColor(EditorTheme::primary()));
    nameLine->addWidget(name, 1);
    removing = new QPushButton(this);
    removing->setObjectName(QStringLiteral("audioReplacement.remove"));
    removing->setFlat(true);
    removing->setAutoDefault(false);
    // A mouse click does not move the keyboard focus here, so pressing the button does not by
    // itself end typing in a position field; Tab still reaches it.
    removing->setFocusPolicy(Qt::TabFocus);
    SymbolIcons::setButtonIcon(*removing, QStringLiteral("trash"), QSizeF(13, 13),
                               EditorTheme::secondary());
    connect(removing, &QPushButton::clicked, this, [this] { actions.remove(); });
    nameLine->addWidget(removing);
    column->addLayout(nameLine);

    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(8);
    status = new QLabel(this);
    status->setObjectName(QStringLiteral("audioReplacement.status"));
    status->setFont(ExportViewStyle::font(captionSize));
    statusLine->addWidget(status);
    statusLine->addStretch(1);
    // Title, field and accept button share one container, so that refresh can hide them together
    // for a recording without an editable position.
    position = new QWidget(this);
    auto* positionLine = new QHBoxLayout(position);
    positionLine->setContentsMargins(0, 0, 0, 0);
    positionLine->setSpacing(8);
    auto* positionTitle = new QLabel(QStringLiteral("Позиция, с:"), position);
    positionTitle->setFont(ExportViewStyle::font(captionSize));
    positionTitle->setStyleSheet(ExportViewStyle::textColor(EditorTheme::primary()));
    positionLine->addWidget(positionTitle);
    // Typed positions and the accept button end in the same `place` callback; the field passes the
    // typed number, the button the record's own.
    field =
        new AudioReplacementPositionField([this](double start) { actions.place(start); }, position);
    field->setObjectName(QStringLiteral("audioReplacement.position"));
    field->setFont(ExportViewStyle::monospacedFont(captionSize + 1));
    positionLine->addWidget(field);
    accepting = new QPushButton(QStringLiteral("Принять позицию"), position);
    accepting->setObjectName(QStringLiteral("audioReplacement.accept"));
    accepting->setFont(ExportViewStyle::font(captionSize + 1));
    // Otherwise Return inside the dialog could press this button while the user is typing a
    // position.
    accepting->setAutoDefault(false);
    // The shown position unchanged.
    connect(accepting, &QPushButton::clicked, this,
            [this] { actions.place(shown.alignedStart.value_or(0.0)); });
    positionLine->addWidget(accepting);
    statusLine->addWidget(position);
    column->addLayout(statusLine);

    issue = new QLabel(this);
    issue->setObjectName(QStringLiteral("audioReplacement.issue"));
    issue->setFont(ExportViewStyle::font(captionSize));
    issue->setStyleSheet(ExportViewStyle::textColor(EditorTheme::secondary()));
    issue->setWordWrap(true);
    column->addWidget(issue);
}

QString AudioReplacementFileRow::statusText(const AudioReplacementFile& file) {
    // A position set by hand is recognised by the remark alone, which takes precedence over the
    // status; without that remark the status supplies the text.
    if (file.issue == AudioReplacementModel::manualIssue)
        return QStringLiteral("Позиция подтверждена вручную");
    return title(file.status);
}

bool AudioReplacementFileRow::positionEditable(const AudioReplacementFile& file) {
    return file.status != AudioReplacementMatch::silent &&
           file.status != AudioReplacementMatch::failed;
}

void AudioReplacementFileRow::refresh(const AudioReplacementFile& file) {
    // Copied first: the accept button reads alignedStart from this copy when it is clicked, long
    // after `file` may be gone.
    shown = file;
    // This one answer selects the symbol, its colour and the status colour, and decides whether
    // the position still has to be accepted.
    const bool usable = file.canUse();
    const QColor& tone = usable ? EditorTheme::accent() : EditorTheme::systemOrange();
    symbol =
        usable ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.circle");
    symbolLabel->setPixmap(SymbolIcons::pixmap(symbol, QSizeF(symbolSize, symbolSize), tone, 2));
    const QString path = file.url.toLocalFile();
    name->setToolTip(path);
    name->setFullText(QFileInfo(path).fileName());
    removing->setAccessibleName(QStringLiteral("Убрать запись: ") + file.name());

    status->setText(statusText(file));
    status->setStyleSheet(ExportViewStyle::textColor(usable ? EditorTheme::secondary()
                                                            : EditorTheme::systemOrange()));
    const bool editable = positionEditable(file);
    position->setVisible(editable);
    field->setAccessibleName(QStringLiteral("Позиция записи: ") + file.name());
    // A position being typed stays until it is committed or left.
    if (!field->hasFocus() || !field->isModified())
        field->setSeconds(file.alignedStart.value_or(0.0));
    // Offered only for a position that can be edited and is not usable yet; once canUse() holds
    // there is nothing left to accept.
    accepting->setVisible(editable && !usable);

    // Hidden rather than just emptied, so that a row without a remark keeps no blank line for it.
    issue->setVisible(file.issue.has_value());
    issue->setText(file.issue.value_or(QString()));
}

void AudioReplacementFileRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 7, 7);
    // White at 4 %: 255 × 0.04 = 10.2, rounded to an alpha of 10, so the sheet's colour shows
    // through.
    painter.fillPath(shape, QColor(255, 255, 255, qRound(255 * 0.04)));
}

} // namespace morvane
