#include "UndoHistory.h"

#include "ComboColorBox.h"
#include "TrackBar.h"

#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QScopedValueRollback>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>

namespace {
// The caption that screen readers announce for a control, without the colon of "X值:".
QString StepName(QObject *Control)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(Control);
    QString name = accessible ? accessible->text(QAccessible::Name) : QString();
    while (name.endsWith(u':') || name.endsWith(u'：'))
        name.chop(1);
    return name.trimmed();
}
} // namespace

// One step: a control's property changed from Old to New.
class TUndoStep : public QUndoCommand {
public:
    using TClock = std::chrono::steady_clock;

    // Mergeable is set for a key step, whose input event came at EventTime (0 if it had no
    // timestamp).
    TUndoStep(TUndoHistory &History, QObject *Control, const char *Property, QVariant Old, QVariant New, bool Mergeable,
              quint64 EventTime, QUndoCommand *Parent = nullptr)
        : QUndoCommand(StepName(Control), Parent)
        , FHistory(History)
        , FControl(Control)
        , FProperty(Property)
        , FOld(std::move(Old))
        , FNew(std::move(New))
        , FMergeable(Mergeable)
        , FEventTime(EventTime)
    {
    }

    // The control already shows New when the step is pushed, so setting it again changes nothing.
    void redo() override { FHistory.Apply(FControl, FProperty, FNew); }
    void undo() override
    {
        FHistory.Apply(FControl, FProperty, FOld);
        FMergeable = false;   // a key press after an undo or redo starts a new step
    }

    int id() const override { return FMergeable ? 1 : -1; }

    bool mergeWith(const QUndoCommand *Other) override
    {
        const auto *next = static_cast<const TUndoStep *>(Other);
        if (next->FControl != FControl || !next->FMergeable
            || PauseBefore(*next) > std::chrono::milliseconds(TUndoHistory::MergePauseMs))
            return false;
        FNew = next->FNew;
        FEventTime = next->FEventTime;
        FTime = next->FTime;
        setObsolete(FNew == FOld);   // back at the old value: the step is dropped
        return true;
    }

private:
    // Measured by the input events' own timestamps when both have one, because a busy machine may
    // handle quick key presses late, and whether the user paused depends on when the keys were
    // pressed. Test events and a screen reader's changes have no timestamp; then the time the steps
    // were recorded is used.
    std::chrono::milliseconds PauseBefore(const TUndoStep &Next) const
    {
        if (FEventTime != 0 && Next.FEventTime != 0)
            return std::chrono::milliseconds(qint64(Next.FEventTime - FEventTime));
        return std::chrono::duration_cast<std::chrono::milliseconds>(Next.FTime - FTime);
    }

    TUndoHistory &FHistory;
    QObject *const FControl;
    const char *const FProperty;
    const QVariant FOld;
    QVariant FNew;
    bool FMergeable;
    // The timestamp of the last key press merged into this step.
    quint64 FEventTime;
    TClock::time_point FTime = TClock::now();
};

// Several controls' steps as one, undone and redone together.
class TCompoundStep : public QUndoCommand {
public:
    TCompoundStep(TUndoHistory &History, const QString &Name)
        : QUndoCommand(Name)
        , FHistory(History)
    {
    }

    // When the step is pushed, the controls already show what its steps set.
    void redo() override
    {
        if (!std::exchange(FPushing, false))
            FHistory.Together([this] { QUndoCommand::redo(); });
    }
    void undo() override { FHistory.Together([this] { QUndoCommand::undo(); }); }

private:
    TUndoHistory &FHistory;
    bool FPushing = true;
};

TUndoHistory::TUndoHistory(QObject *Parent)
    : QObject(Parent)
{
    FStack.setUndoLimit(StepLimit);
    FUndo = FStack.createUndoAction(this, QStringLiteral("撤销"));
    FRedo = FStack.createRedoAction(this, QStringLiteral("重做"));
    FUndo->setShortcuts(QKeySequence::Undo);
    // Adds Ctrl+Y where the platform's redo shortcuts lack it (X11 has only Ctrl+Shift+Z).
    QList<QKeySequence> redo = QKeySequence::keyBindings(QKeySequence::Redo);
    if (const QKeySequence ctrlY(Qt::CTRL | Qt::Key_Y); !redo.contains(ctrlY))
        redo.append(ctrlY);
    FRedo->setShortcuts(redo);
}

void TUndoHistory::Watch(TTrackBar *Bar)
{
    static constexpr const char *Property = "Value";
    Watch(Bar, Property);
    connect(Bar, &TTrackBar::ValueChanged, this, [this, Bar] { Changed(Bar, Property); });
    connect(Bar, &TTrackBar::DragStarted, this, [this, Bar] { Started(Bar, TGesture::Drag); });
    connect(Bar, &TTrackBar::DragFinished, this, [this, Bar] { Finished(Bar, Property, TGesture::Drag); });
    connect(Bar, &TTrackBar::StepStarted, this, [this, Bar] { Started(Bar, TGesture::Step); });
    connect(Bar, &TTrackBar::StepFinished, this,
            [this, Bar](quint64 Timestamp) { Finished(Bar, Property, TGesture::Step, Timestamp); });
}

void TUndoHistory::Watch(TComboColorBox *Picker)
{
    static constexpr const char *Property = "Color";
    Watch(Picker, Property);
    connect(Picker, &TComboColorBox::ColorChanged, this, [this, Picker] { Changed(Picker, Property); });
}

void TUndoHistory::Watch(QCheckBox *Box)
{
    static constexpr const char *Property = "checked";
    Watch(Box, Property);
    connect(Box, &QCheckBox::toggled, this, [this, Box] { Changed(Box, Property); });
}

void TUndoHistory::Watch(QObject *Control, const char *Property)
{
    FRecorded.insert(Control, Control->property(Property));
}

void TUndoHistory::AddActions(QWidget *Widget)
{
    const QList<QAction *> existing = Widget->actions();
    QAction *before = existing.isEmpty() ? nullptr : existing.first();
    auto *separator = new QAction(this);
    separator->setSeparator(true);
    Widget->insertActions(before, {FUndo, FRedo, separator});
}

void TUndoHistory::Changed(QObject *Control, const char *Property)
{
    // Undo and redo do not record a new step; a drag or a key step is recorded when it ends.
    if (!FApplying && (FCompound || !FGestures.contains(Control)))
        Record(Control, Property, false);
}

void TUndoHistory::Started(QObject *Control, TGesture Gesture)
{
    // A key pressed during a drag is part of the drag.
    if (FGestures.contains(Control))
        return;
    FGestures.insert(Control, Gesture);
    // Undo and redo are disabled until the drag ends, because the drag becomes the next step.
    EnableActions();
}

void TUndoHistory::Finished(QObject *Control, const char *Property, TGesture Gesture, quint64 Timestamp)
{
    const auto gesture = FGestures.constFind(Control);
    if (gesture == FGestures.cend() || *gesture != Gesture)
        return;
    FGestures.erase(gesture);
    Record(Control, Property, Gesture == TGesture::Step, Timestamp);
    EnableActions();
}

void TUndoHistory::EnableActions()
{
    const bool dragging = std::find(FGestures.cbegin(), FGestures.cend(), TGesture::Drag) != FGestures.cend();
    FUndo->setEnabled(!dragging && FStack.canUndo());
    FRedo->setEnabled(!dragging && FStack.canRedo());
}

void TUndoHistory::Record(QObject *Control, const char *Property, bool Mergeable, quint64 Timestamp)
{
    const QVariant old = FRecorded.value(Control);
    const QVariant now = Control->property(Property);
    if (now == old)
        return;
    FRecorded[Control] = now;
    if (FCompound)
        new TUndoStep(*this, Control, Property, old, now, false, 0, FCompound);
    else {
        const QScopedValueRollback pushing(FPushing, true);
        FStack.push(new TUndoStep(*this, Control, Property, old, now, Mergeable, Timestamp));
    }
}

void TUndoHistory::RecordTogether(const QString &Name, const std::function<void()> &Change)
{
    emit SettingsReplaced();
    auto step = std::make_unique<TCompoundStep>(*this, Name);
    {
        const QScopedValueRollback<QUndoCommand *> compound(FCompound, step.get());
        Together(Change);
    }
    if (step->childCount() > 0)
        FStack.push(step.release());
    EnableActions();
}

void TUndoHistory::Apply(QObject *Control, const char *Property, const QVariant &Value)
{
    const QScopedValueRollback applying(FApplying, true);
    if (!FPushing)   // an undo or a redo, not a change just made
        emit SettingsReplaced();
    Control->setProperty(Property, Value);
    FRecorded[Control] = Control->property(Property);
}
