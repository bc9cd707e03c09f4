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
    // What is typed belongs to the value the editor opened on. Once the slider has another,
    // whatever set it (a picture opened, dropped or pasted, undo, redo, the wheel, a screen
    // reader), Enter would undo that change: the editor goes, and the label shows the new value.
    // Apply closes it before it sets the value itself.
    connect(FBar, &TTrackBar::ValueChanged, this, &TValueEditor::Close);
}

QString TValueEditor::Range() const
{
    return FloatToStr(FRange.Min) + QStringLiteral(" – ") + FloatToStr(FRange.Max);
}

// The range, and why where the range alone does not tell it.
QString TValueEditor::NoteText(TNumberFault Refusal) const
{
    switch (Refusal) {
    case TNumberFault::TooLarge:
        return Range() + QStringLiteral("，数值太大");
    case TNumberFault::NotANumber: {
        // Written with the decimal separator of another locale: this one's is the other.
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
    // In the panel's own font, which it inherits, not the label's, which shrinks to fit a long value.
    auto *editor = new QLineEdit(FLabel->text(), FLabel->parentWidget());
    editor->setObjectName(FLabel->objectName() + QStringLiteral("Editor"));
    editor->setAccessibleName(QString::fromUtf8(FRange.Name));
    editor->setAccessibleDescription(QStringLiteral("范围 %1，回车确定，Esc 取消").arg(Range()));
    editor->setFrame(false);   // a frame would leave no room for the text in the label's height
    editor->setGeometry(FLabel->geometry());
    // All of it selected, the cursor at its start: a value longer than the editor shows its beginning.
    editor->setSelection(int(editor->text().size()), -int(editor->text().size()));
    connect(editor, &QLineEdit::returnPressed, this, &TValueEditor::Apply);
    connect(editor, &QLineEdit::textEdited, this, &TValueEditor::Unmark);
    connect(editor, &QLineEdit::textChanged, this, &TValueEditor::Fit);
    FEditor = editor;
    Fit();
    // While it is open every event passes here first: the editor's keys and focus, and presses
    // anywhere else.
    qApp->installEventFilter(this);
    FLabel->hide();
    editor->show();
    editor->setFocus(Qt::OtherFocusReason);
}

// A value that the label's place holds, with a character to spare, is edited there; a longer one
// gets the room from the slider's left edge to the label's right, over the caption, and scrolls
// beyond that. The editor does not narrow again while it is open, so it keeps still as the text
// is retyped.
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
    // Beyond single precision: the note says so, as for a number beyond double precision.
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
    FEditor = nullptr;   // the focus leaving it below must not close it again
    qApp->removeEventFilter(this);
    Unmark();
    FLabel->show();
    // As the window has it even while inactive; not when the focus has gone to another control.
    if (editor->window()->focusWidget() == editor)
        FBar->setFocus(Qt::OtherFocusReason);
    editor->hide();
    editor->deleteLater();   // it may be inside one of its own signals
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
        FNote->setAccessibleDescription(Text);   // the name hides the text from screen readers
        // Looks like a tooltip, but stays until the text changes.
        FNote->setPalette(QToolTip::palette());
        FNote->setForegroundRole(QPalette::ToolTipText);
        FNote->setBackgroundRole(QPalette::ToolTipBase);
        FNote->setAutoFillBackground(true);
        FNote->setFrameStyle(QFrame::Box | QFrame::Plain);
        FNote->setMargin(1);
        FNote->adjustSize();
        // Below the editor, or above it where the panel ends; no further right than the label, at
        // the panel's inner edge.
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
        FEditor->setPalette(QPalette());   // back to the inherited one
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
    // The slider leaves these keys to its parent; its own keys stay as they are.
    if (Watched == FBar && Event->type() == QEvent::KeyPress
        && (static_cast<QKeyEvent *>(Event)->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
        && (key() == Qt::Key_Return || key() == Qt::Key_Enter || key() == Qt::Key_F2)) {
        Open();
        return true;
    }
    // A press anywhere else in the window (the drawing area, the panel, another control) closes the
    // editor as Esc does, and goes on to what was pressed. Its own menu and other windows are not
    // the window.
    if (FEditor && Event->type() == QEvent::MouseButtonPress) {
        const auto *pressed = qobject_cast<QWidget *>(Watched);
        if (pressed && pressed != FEditor && pressed != FNote && pressed->window() == FEditor->window())
            Close();
        return false;
    }
    if (FEditor && Watched == FEditor) {
        switch (Event->type()) {
        // Esc is the editor's, not a shortcut's; so is Ctrl+Y, its own redo as its Ctrl+Z is its
        // own undo, also where the platform's redo is only Ctrl+Shift+Z.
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
            // Tab and Shift+Tab go on from the slider, as if the editor had not been open.
            if ((key() == Qt::Key_Tab || key() == Qt::Key_Backtab)
                && !(static_cast<QKeyEvent *>(Event)->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
                QKeyEvent tab(QEvent::KeyPress, key(), static_cast<QKeyEvent *>(Event)->modifiers());
                Close();
                QCoreApplication::sendEvent(FBar, &tab);
                return true;
            }
            break;
        case QEvent::FocusOut: {
            // Its own context menu, or another window for a while, do not end the editing.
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
