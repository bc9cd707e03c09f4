#pragma once

#include "Settings.h"
#include "ValueText.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

class TTrackBar;

// Lets the user type an exact value for a slider. A double click on the label that shows the
// slider's value, or Enter or F2 while the slider has the focus, opens a line edit in place of the
// label, holding the label's text (all selected) in the panel's font; if the value is too long
// for that space, the editor widens to the left over the slider's caption. Enter sets the slider
// to the typed number with one SetValue call, so everything updates as after a drag, and closes
// the editor. Esc, a mouse press anywhere else in the window, or moving the focus to another
// control closes it without changing anything. If another window takes the focus, the editor stays
// open with its text. Any change of the slider's value not made by the editor also closes it and
// discards the typed text, since Enter would otherwise set an outdated value. Text that is not a
// number within the setting's range (the slider's range, checked with SettingValue like every
// setting) is not applied: the editor stays open, marks the text as wrong and shows the range.
class TValueEditor : public QObject {
    Q_OBJECT
public:
    // The editor is owned by Label. Its accessible name is the range's name, which is the slider's
    // caption without the colon.
    TValueEditor(QLabel *Label, TTrackBar *Bar, const TSettingRange &Range);

    void Open();
    // If the text is a number (in the panel's locale) that SettingValue accepts, applies it and
    // closes the editor. Otherwise marks the text as wrong and shows the range, plus the reason
    // where the range alone does not explain it (a decimal separator from another locale, a number
    // beyond double precision). Returns true if the editor closed.
    bool Apply();
    // Closes the editor without applying; the focus goes back to the slider if the editor had it.
    void Close();

    QLineEdit *Editor() const { return FEditor; }   // nullptr while closed
    QLabel *Note() const { return FNote; }   // shows the range (and the reason) while the text is wrong

protected:
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    QString Range() const;
    QString NoteText(TNumberFault Refusal) const;
    void Fit();
    void MarkWrong(const QString &Text);
    void Unmark();

    QLabel *const FLabel;
    TTrackBar *const FBar;
    const TSettingRange FRange;
    QPointer<QLineEdit> FEditor;
    QPointer<QLabel> FNote;
};
