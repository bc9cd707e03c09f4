#pragma once

#include <QHash>
#include <QUndoStack>
#include <QVariant>

#include <functional>

class QAction;
class QCheckBox;
class TComboColorBox;
class TTrackBar;

// The undo history of what the user sets in the panel. It watches the controls from outside,
// through their signals, and records each user action as one step: a whole drag, a key press or
// wheel turn (quick repeats on the same slider merge into one step), a chosen colour, a toggle,
// a value set by code. Undo and redo set the control itself, so that the control's own handler
// updates the label, the parameter and the picture exactly as after the user's action.
class TUndoHistory : public QObject {
    Q_OBJECT
public:
    // Repeated key presses on one slider with pauses no longer than this form one step.
    static constexpr int MergePauseMs = 1000;
    // Beyond this many steps the oldest are dropped, so memory does not grow in a long session.
    static constexpr int StepLimit = 1000;

    explicit TUndoHistory(QObject *Parent);

    // Each step is named after the control's caption, as screen readers announce it.
    void Watch(TTrackBar *Bar);
    void Watch(TComboColorBox *Picker);
    void Watch(QCheckBox *Box);

    // Runs Change, which sets several watched controls, and records what it changed as one step
    // named Name ("打开图片"); if nothing changed, no step is recorded. Change runs inside
    // Together, and so do the step's undo and redo.
    void RecordTogether(const QString &Name, const std::function<void()> &Change);
    // Wraps a change of several controls so that it is shown as one; by default it just runs the
    // change.
    std::function<void(const std::function<void()> &Change)> Together = [](const auto &Change) { Change(); };

    // Puts the undo and redo entries ("撤销 X值", "重做 X值") before Widget's own actions,
    // with the platform's shortcuts and Ctrl+Y for redo, active anywhere in Widget's window.
    void AddActions(QWidget *Widget);

    QUndoStack &Stack() { return FStack; }
    QAction *UndoAction() const { return FUndo; }
    QAction *RedoAction() const { return FRedo; }

signals:
    // Emitted before code sets controls for the user: an undo, a redo, or a change recorded
    // together (a picture opened, dropped or pasted). Anything typed for the old values is now
    // out of date.
    void SettingsReplaced();

private:
    friend class TUndoStep;
    friend class TCompoundStep;
    // Sets a control's property for undo or redo, without recording it as a new step.
    void Apply(QObject *Control, const char *Property, const QVariant &Value);

    // The kind of slider interaction that is recorded only once it is finished.
    enum class TGesture { Drag, Step };

    void Watch(QObject *Control, const char *Property);
    void Changed(QObject *Control, const char *Property);
    void Started(QObject *Control, TGesture Gesture);
    // Timestamp is that of the input event that ended a key step, or 0 if there is none.
    void Finished(QObject *Control, const char *Property, TGesture Gesture, quint64 Timestamp = 0);
    void Record(QObject *Control, const char *Property, bool Mergeable, quint64 Timestamp = 0);
    void EnableActions();

    QUndoStack FStack;
    QAction *FUndo = nullptr;
    QAction *FRedo = nullptr;
    QHash<QObject *, QVariant> FRecorded;   // each control's value as of its last step
    QHash<QObject *, TGesture> FGestures;   // sliders in the middle of a drag or a key step
    bool FApplying = false;
    bool FPushing = false;   // pushing a step whose change the controls already show
    QUndoCommand *FCompound = nullptr;   // the step that RecordTogether is filling
};
