#pragma once

#include "Settings.h"
#include "ValueText.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

class TTrackBar;

// Typing an exact value for a slider. A double click on the label that shows the slider's value,
// or Enter or F2 while the slider has the focus, opens a line edit in the label's place, with its
// text (all selected) in the panel's font; a value too long for that place widens it to the left,
// over the slider's caption. Enter sets the slider to the number typed, with one SetValue, so that
// everything follows as after a drag, and closes the editor; Esc, a press anywhere else in the
// window, or the focus going to another control, closes it and changes nothing. Another window
// taking the focus leaves it open, text and all. Any change of the slider's value but its own
// closes it too, discarding what was typed: Enter would set the old value again. Text that is no
// number within the setting's range (the slider's, checked as every setting's number is:
// SettingValue) is not applied: the editor stays open, marks it, and shows the range beside it.
class TValueEditor : public QObject {
    Q_OBJECT
public:
    // Owned by Label. The range's name is the editor's accessible name: the slider's caption
    // without its colon.
    TValueEditor(QLabel *Label, TTrackBar *Bar, const TSettingRange &Range);

    void Open();
    // Applies the editor's text and closes the editor if the text is a number (in the panel's
    // locale) that SettingValue takes: rounded to single precision, -0 and an underflow as 0, within
    // the range. Otherwise marks it and shows the range, and why where the range does not tell: a
    // decimal separator of another locale's, a number beyond double precision. True if it closed.
    bool Apply();
    // Closes the editor without applying; the focus goes back to the slider if the editor had it.
    void Close();

    QLineEdit *Editor() const { return FEditor; }   // nullptr while closed
    QLabel *Note() const { return FNote; }   // the range (and why), while the text is marked wrong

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
