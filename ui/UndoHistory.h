#pragma once

#include <QHash>
#include <QUndoStack>
#include <QVariant>

#include <functional>

class QAction;
class QCheckBox;
class TComboColorBox;
class TTrackBar;

// The undo history of what the user sets in the panel. It watches the controls from outside
// through their signals and records each action of the user's as one step: a whole drag, a key
// press or wheel turn (quick repeats on the same slider merge into one), a chosen colour, a
// toggle, a value set by code. Undo and redo set the control itself, so its own handler
// updates the label, the parameter and the picture exactly as after the user's action.
class TUndoHistory : public QObject {
    Q_OBJECT
public:
    // Repeated key presses on one slider with no longer pause than this are one step.
    static constexpr int MergePauseMs = 1000;
    // The oldest steps are forgotten beyond this many, so a long session's memory stays flat.
    static constexpr int StepLimit = 1000;

    explicit TUndoHistory(QObject *Parent);

    // Each step is named after the control's caption, as assistive technologies read it.
    void Watch(TTrackBar *Bar);
    void Watch(TComboColorBox *Picker);
    void Watch(QCheckBox *Box);

    // Runs Change, which sets several watched controls, and records what it changed as one step
    // named Name ("打开图片"); nothing changed, no step. Change runs inside Together, and so do
    // the step's undo and redo.
    void RecordTogether(const QString &Name, const std::function<void()> &Change);
    // Wraps changes of several controls at once, so that they show as one: by default it just
    // makes them.
    std::function<void(const std::function<void()> &Change)> Together = [](const auto &Change) { Change(); };

    // Puts the undo and redo entries ("撤销 X值", "重做 X值") before Widget's own actions,
    // with the platform's shortcuts and Ctrl+Y for redo, active anywhere in Widget's window.
    void AddActions(QWidget *Widget);

    QUndoStack &Stack() { return FStack; }
    QAction *UndoAction() const { return FUndo; }
    QAction *RedoAction() const { return FRedo; }

signals:
    // Code is about to set controls for the user: an undo, a redo, or a change recorded
    // together (a picture opened, dropped or pasted). What was typed for the old values is stale.
    void SettingsReplaced();

private:
    friend class TUndoStep;
    friend class TCompoundStep;
    // Sets a control's property for undo or redo, without recording it as a new step.
    void Apply(QObject *Control, const char *Property, const QVariant &Value);

    // What the user is doing with a slider whose changes are recorded once it is done.
    enum class TGesture { Drag, Step };

    void Watch(QObject *Control, const char *Property);
    void Changed(QObject *Control, const char *Property);
    void Started(QObject *Control, TGesture Gesture);
    // Timestamp: of the input event that ended a key step, 0 if none.
    void Finished(QObject *Control, const char *Property, TGesture Gesture, quint64 Timestamp = 0);
    void Record(QObject *Control, const char *Property, bool Mergeable, quint64 Timestamp = 0);
    void EnableActions();

    QUndoStack FStack;
    QAction *FUndo = nullptr;
    QAction *FRedo = nullptr;
    QHash<QObject *, QVariant> FRecorded;   // each control's value as of its last step
    QHash<QObject *, TGesture> FGestures;   // sliders within a drag or a key step
    bool FApplying = false;
    bool FPushing = false;   // a step of a change just made, which the controls show already
    QUndoCommand *FCompound = nullptr;   // the step that RecordTogether is filling
};
