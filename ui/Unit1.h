#pragma once

#include "ComboColorBox.h"
#include "Controls.h"
#include "Dialogs.h"
#include "Form.h"
#include "PaintBox.h"
#include "Redraw.h"
#include "Settings.h"
#include "Timer.h"
#include "TrackBar.h"
#include "UndoHistory.h"

class TOpenCommands;

// The width of the settings panel on the right of the drawing area.
inline constexpr int PanelWidth = 168;
// The window's client area as it opens: the drawing area, and the settings panel on its right.
inline constexpr QSize Form1ClientSize = OpeningDrawingSize + QSize(PanelWidth, 0);
class TPictureCommands;
class TPrintCommands;

class TForm1 : public TForm {
public:
    TForm1();

    TButton *Button2 = nullptr;
    TButton *Button3 = nullptr;
    TGroupBox *GroupBox1 = nullptr;
    TTrackBar *TrackBar1 = nullptr;
    TTrackBar *TrackBar2 = nullptr;
    TTrackBar *TrackBar3 = nullptr;
    TLabel *Label1 = nullptr;
    TLabel *Label2 = nullptr;
    TLabel *Label3 = nullptr;
    TLabel *Label4 = nullptr;
    TLabel *Label5 = nullptr;
    TLabel *Label6 = nullptr;
    TPaintBox *PaintBox1 = nullptr;
    TComboColorBox *ComboColorBox1 = nullptr;
    TComboColorBox *ComboColorBox2 = nullptr;
    TComboColorBox *ComboColorBox3 = nullptr;
    TLabel *网格颜色 = nullptr;
    TLabel *绘图颜色 = nullptr;
    TLabel *背景颜色 = nullptr;
    TTimer *Timer1 = nullptr;
    TCheckBox *CheckBox1 = nullptr;

    // Undo and redo of what the user sets; lives as long as the window.
    TUndoHistory *History = nullptr;

    // The curve's shape (a, b) and scale (c), as computed for the picture (PictureOf the settings).
    double a = 0;
    double b = 0;
    double c = 0;

    // The settings a redraw would draw now: the sliders' values as their handlers last read them
    // (the first picture's timer tick resets them), the colours and the grid setting.
    TSettings Settings() const;
    // The picture those settings draw, to the left of the panel.
    TPicture Picture() const;
    // The settings of the picture on the screen, as the last redraw drew it.
    const TSettings &ShownSettings() const { return FShown; }
    // Copying and saving the picture, from the drawing area's context menu and shortcuts.
    TPictureCommands *PictureCommands = nullptr;
    // Printing the picture on the screen, and its preview.
    TPrintCommands *PrintCommands = nullptr;
    // Opening a saved picture again: from a file dialog, the clipboard, a dropped file or a file
    // named on the command line.
    TOpenCommands *OpenCommands = nullptr;
    // Where both file dialogs start: the folder last opened from or saved to.
    TLastFolder LastFolder;

    void Button3Click(TObject *Sender);
    void Button2Click(TObject *Sender);
    void TrackBar1Change(TObject *Sender);
    void TrackBar2Change(TObject *Sender);
    void TrackBar3Change(TObject *Sender);
    void FormCreate(TObject *Sender);
    void Timer1Timer(TObject *Sender);
    void ComboColorBox1Change(TObject *Sender);
    void ComboColorBox2Change(TObject *Sender);
    void ComboColorBox3Change(TObject *Sender);
    void CheckBox1Change(TObject *Sender);

private:
    // Stores the sliders' values for the picture's shape and scale, and computes a, b and c from
    // them.
    void SetShape(float X, float Y, float Distance);

    TSettings FShape;   // X, Y and Distance as the handlers last read them
    TSettings FShown;
};

extern TForm1 *Form1;
