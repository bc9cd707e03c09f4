#include "ValueEditor.h"

#include "TrackBar.h"
#include "ValueText.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolTip>

#include <cmath>

TValueEditor::TValueEditor(QLabel *Label, TTrackBar *Bar, const TSettingRange &Range)
    : QObject(Label)
    , FLabel(Label)
    , FBar(Bar)
    , FRange(Range)
{
    const QString howTo = QStringLiteral("双击输入数值，或在滑块上按回车键或 F2");
    FLabel->setToolTip(howTo);
    FLabel->setAccessibleDescription(howTo);
    FLabel->installEventFilter(this);
    FBar->installEventFilter(this);
    // The typed text refers to the value the editor was opened with. Once the slider's value
    // changes for any reason (a picture opened, dropped or pasted, undo, redo, the wheel, a screen
    // reader), pressing Enter would undo that change, so the editor closes and the label shows the
    // new value. Apply closes the editor before it sets the value itself.
    connect(FBar, &TTrackBar::ValueChanged, this, &TValueEditor::Close);
}

QString TValueEditor::Range() const
{
    return FloatToStr(FRange.Min) + QStringLiteral(" – ") + FloatToStr(FRange.Max);
}

// The note's text: the allowed range, plus the reason where the range alone does not explain it.
QString TValueEditor::NoteText(TNumberFault Refusal) const
{
    switch (Refusal) {
    case TNumberFault::TooLarge:
        return Range() + QStringLiteral("，数值太大");
    case TNumberFault::NotANumber: {
        // The text uses the other decimal separator than this locale's.
        const QString point = QLocale().decimalPoint();
        for (const QChar other : {u'.', u','})
            if (point != other && FEditor->text().contains(other))
                return QStringLiteral("%1，小数请用“%2”").arg(Range(), point);
        break;
    }
    case TNumberFault::None:
        break;
    }
    return Range();
}

void TValueEditor::Open()
{
    if (FEditor) {
        FEditor->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The editor inherits the panel's font, not the label's, which shrinks to fit a long value.
    auto *editor = new QLineEdit(FLabel->text(), FLabel->parentWidget());
    editor->setObjectName(FLabel->objectName() + QStringLiteral("Editor"));
    editor->setAccessibleName(QString::fromUtf8(FRange.Name));
    editor->setAccessibleDescription(QStringLiteral("范围 %1，回车确定，Esc 取消").arg(Range()));
    editor->setFrame(false);   // with a frame, the text would not fit in the label's height
    editor->setGeometry(FLabel->geometry());
    // Select all text with the cursor at the start, so a value longer than the editor shows its
    // beginning.
    editor->setSelection(int(editor->text().size()), -int(editor->text().size()));
    connect(editor, &QLineEdit::returnPressed, this, &TValueEditor::Apply);
    connect(editor, &QLineEdit::textEdited, this, &TValueEditor::Unmark);
    connect(editor, &QLineEdit::textChanged, this, &TValueEditor::Fit);
    FEditor = editor;
    Fit();
    // While the editor is open, this object filters every event of the application: the editor's
    // keys and focus changes, and mouse presses anywhere else.
    qApp->installEventFilter(this);
    FLabel->hide();
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
}

// A value that fits in the label's space, with one character to spare, is edited there. A longer
// value gets the space from the slider's left edge to the label's right edge, covering the
// caption, and scrolls beyond that. The editor does not shrink again while it is open, so it stays
// still while the text is retyped.
void TValueEditor::Fit()
{
    if (!FEditor)
        return;
    const QFontMetrics metrics = FEditor->fontMetrics();
    if (metrics.horizontalAdvance(FEditor->text()) + metrics.averageCharWidth() <= FEditor->width())
        return;
    const QRect label = FLabel->geometry();
    FEditor->setGeometry(QRect(QPoint(std::min(FBar->x(), label.left()), label.top()), label.bottomRight()));
}

bool TValueEditor::Apply()
{
    if (!FEditor)
        return false;
    TNumberFault refusal = TNumberFault::None;
    const std::optional<double> number = ParseNumber(FEditor->text(), QLocale(), &refusal);
    const std::optional<float> value = number ? SettingValue(FRange, *number) : std::nullopt;
    // A number beyond single precision gets the same note as one beyond double precision.
    if (number && std::isinf(SingleValue(*number)))
        refusal = TNumberFault::TooLarge;
    if (!value) {
        MarkWrong(NoteText(refusal));
        return false;
    }
    Close();
    FBar->SetValue(*value);
    return true;
}

void TValueEditor::Close()
{
    if (!FEditor)
        return;
    QLineEdit *editor = FEditor;
    FEditor = nullptr;   // so that the focus change below does not close the editor again
    qApp->removeEventFilter(this);
    Unmark();
    FLabel->show();
    // Give the focus back to the slider if the editor has the window's focus (even while the window
    // is inactive), but not if the focus has moved to another control.
    if (editor->window()->focusWidget() == editor)
        FBar->setFocus(Qt::OtherFocusReason);
    editor->hide();
    editor->deleteLater();   // we may be inside one of the editor's own signals
}

void TValueEditor::MarkWrong(const QString &Text)
{
    QPalette palette = FEditor->palette();
    palette.setColor(QPalette::Text, QColor(0xB0, 0x00, 0x20));
    palette.setColor(QPalette::Base, QColor(0xFF, 0xE4, 0xE4));
    FEditor->setPalette(palette);
    if (!FNote) {
        FNote = new QLabel(Text, FLabel->parentWidget());
        FNote->setObjectName(FLabel->objectName() + QStringLiteral("Range"));
        FNote->setAccessibleName(QStringLiteral("允许范围"));
        FNote->setAccessibleDescription(Text);   // screen readers read the name instead of the text
        // It looks like a tooltip but stays until the text changes.
        FNote->setPalette(QToolTip::palette());
        FNote->setForegroundRole(QPalette::ToolTipText);
        FNote->setBackgroundRole(QPalette::ToolTipBase);
        FNote->setAutoFillBackground(true);
        FNote->setFrameStyle(QFrame::Box | QFrame::Plain);
        FNote->setMargin(1);
        FNote->adjustSize();
        // Place the note below the editor, or above it at the bottom of the panel, and no further
        // right than the label, which ends at the panel's inner edge.
        const QRect at = FEditor->geometry();
        const QWidget *panel = FLabel->parentWidget();
        const int right = FLabel->geometry().right() + 1;
        QPoint place(std::max(0, std::min(at.left(), right - FNote->width())), at.bottom() + 2);
        if (place.y() + FNote->height() > panel->height())
            place.setY(at.top() - 2 - FNote->height());
        FNote->move(place);
    }
    FNote->show();
    FNote->raise();
}

void TValueEditor::Unmark()
{
    if (FEditor)
        FEditor->setPalette(QPalette());   // back to the inherited palette
    delete FNote;
}

static bool IsCtrlY(const QEvent *Event)
{
    const auto *key = static_cast<const QKeyEvent *>(Event);
    return key->key() == Qt::Key_Y && key->modifiers() == Qt::ControlModifier;
}

bool TValueEditor::eventFilter(QObject *Watched, QEvent *Event)
{
    const auto key = [Event] { return static_cast<QKeyEvent *>(Event)->key(); };
    if (Watched == FLabel && Event->type() == QEvent::MouseButtonDblClick
        && static_cast<QMouseEvent *>(Event)->button() == Qt::LeftButton) {
        Open();
        return true;
    }
    // The slider does not use Enter, Return or F2 itself, so they open the editor; the keys the
    // slider does use keep working.
    if (Watched == FBar && Event->type() == QEvent::KeyPress
        && (static_cast<QKeyEvent *>(Event)->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
        && (key() == Qt::Key_Return || key() == Qt::Key_Enter || key() == Qt::Key_F2)) {
        Open();
        return true;
    }
    // A mouse press anywhere else in the window (the drawing area, the panel, another control)
    // closes the editor as Esc does, and is then delivered as usual. Presses in the editor's own
    // context menu or in other windows do not count.
    if (FEditor && Event->type() == QEvent::MouseButtonPress) {
        const auto *pressed = qobject_cast<QWidget *>(Watched);
        if (pressed && pressed != FEditor && pressed != FNote && pressed->window() == FEditor->window())
            Close();
        return false;
    }
    if (FEditor && Watched == FEditor) {
        switch (Event->type()) {
        // Esc belongs to the editor, not to a window shortcut. So does Ctrl+Y, which is the
        // editor's redo just as Ctrl+Z is its undo, even where the platform's redo is only
        // Ctrl+Shift+Z.
        case QEvent::ShortcutOverride:
            if (key() == Qt::Key_Escape || IsCtrlY(Event)) {
                Event->accept();
                return true;
            }
            break;
        case QEvent::KeyPress:
            if (key() == Qt::Key_Escape) {
                Close();
                return true;
            }
            if (IsCtrlY(Event)) {
                FEditor->redo();
                return true;
            }
            // Tab and Shift+Tab move the focus on from the slider, as if the editor had not been open.
            if ((key() == Qt::Key_Tab || key() == Qt::Key_Backtab)
                && !(static_cast<QKeyEvent *>(Event)->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                QKeyEvent tab(QEvent::KeyPress, key(), static_cast<QKeyEvent *>(Event)->modifiers());
                Close();
                QCoreApplication::sendEvent(FBar, &tab);
                return true;
            }
            break;
        case QEvent::FocusOut: {
            // Opening the editor's own context menu or switching to another window for a while
            // does not end the editing.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(Event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                Close();
            break;
        }
        default:
            break;
        }
    }
    return QObject::eventFilter(Watched, Event);
}
