#include "Unit1.h"

#include "OpenCommands.h"
#include "PictureCommands.h"
#include "PictureText.h"
#include "PrintCommands.h"
#include "ValueText.h"
#include "ValueEditor.h"

#include <array>

TForm1 *Form1 = nullptr;

namespace {
// The value labels reach from their left edge to the panel's inner right edge, and shrink a text
// that is still too wide, so that a value such as "15.3330001831055" is never cut off.
constexpr int ValueLabelLeft = 64;
constexpr int ValueLabelWidth = PanelWidth - ValueLabelLeft - 4;

const TFormDef Form1Def{"Form1", QStringLiteral("Form1"), Form1ClientSize, TFormPosition::ScreenCenter,
                        {{"OnCreate", "FormCreate"}}};

const THandlerTable<TForm1> Handlers{
    {"Button3Click", &TForm1::Button3Click},
    {"Button2Click", &TForm1::Button2Click},
    {"TrackBar1Change", &TForm1::TrackBar1Change},
    {"TrackBar2Change", &TForm1::TrackBar2Change},
    {"TrackBar3Change", &TForm1::TrackBar3Change},
    {"FormCreate", &TForm1::FormCreate},
    {"Timer1Timer", &TForm1::Timer1Timer},
    {"ComboColorBox1Change", &TForm1::ComboColorBox1Change},
    {"ComboColorBox2Change", &TForm1::ComboColorBox2Change},
    {"ComboColorBox3Change", &TForm1::ComboColorBox3Change},
    {"CheckBox1Change", &TForm1::CheckBox1Change},
};

QList<TComponentDef> Form1Layout()
{
    using F = TForm1;
    using A = TAlignLayout;
    const auto text = [](const char *Text) { return std::pair{"Text", QVariant(QString::fromUtf8(Text))}; };
    // A label names the control it is the caption of, for screen readers.
    const auto caption = [](const char *Control) { return std::pair{"FocusControl", QVariant(QString::fromUtf8(Control))}; };
    // The components in creation order. A size of 0 x 0 means the class's default size.
    // clang-format off
    return {
        // component                                 parent       left, top, width, height  align      tab  visible
        {TForm::Field("GroupBox1", &F::GroupBox1),       "Form1",     {OpeningDrawingSize.width(), 0, PanelWidth, Form1ClientSize.height()}, A::Right,   0, true, {text("设置")}, {}},
        {TForm::Field("Button3", &F::Button3),           "GroupBox1", {  0,  22,   0,   0}, A::None,    0, false, {text("Button3")}, {{"OnClick", "Button3Click"}}},
        {TForm::Field("Button2", &F::Button2),           "GroupBox1", { 24,  22,  80,  27}, A::None,    1, false, {text("Button2")}, {{"OnClick", "Button2Click"}}},
        {TForm::Field("TrackBar1", &F::TrackBar1),       "GroupBox1", { 16,  40, 137,  20}, A::None,    2, true, {{"Min", XRange.Min}, {"Max", XRange.Max}, {"Value", TSettings().X}}, {{"OnChange", "TrackBar1Change"}}},
        {TForm::Field("TrackBar2", &F::TrackBar2),       "GroupBox1", { 16,  88, 137,  20}, A::None,    3, true, {{"Min", YRange.Min}, {"Max", YRange.Max}, {"Value", TSettings().Y}}, {{"OnChange", "TrackBar2Change"}}},
        {TForm::Field("TrackBar3", &F::TrackBar3),       "GroupBox1", { 16, 136, 137,  20}, A::None,    4, true, {{"Min", DistanceRange.Min}, {"Max", DistanceRange.Max}, {"Value", TSettings().Distance}}, {{"OnChange", "TrackBar3Change"}}},
        {TForm::Field("Label1", &F::Label1),             "GroupBox1", { 32,  24,  25,  17}, A::None,    7, true, {text("X值:"), caption("TrackBar1")}, {}},
        {TForm::Field("Label2", &F::Label2),             "GroupBox1", { 32,  72,  25,  17}, A::None,    6, true, {text("Y值:"), caption("TrackBar2")}, {}},
        {TForm::Field("Label3", &F::Label3),             "GroupBox1", { 32, 120,  41,  17}, A::None,    5, true, {text("视距:"), caption("TrackBar3")}, {}},
        {TForm::Field("Label4", &F::Label4),             "GroupBox1", {ValueLabelLeft,  24, ValueLabelWidth, 17}, A::None, 10, true, {text("15"), {"ShrinkToFit", true}}, {}},
        {TForm::Field("Label5", &F::Label5),             "GroupBox1", {ValueLabelLeft,  72, ValueLabelWidth, 17}, A::None,  9, true, {text("20"), {"ShrinkToFit", true}}, {}},
        {TForm::Field("Label6", &F::Label6),             "GroupBox1", {ValueLabelLeft, 120, ValueLabelWidth, 17}, A::None,  8, true, {text("50"), {"ShrinkToFit", true}}, {}},
        {TForm::Field("ComboColorBox1", &F::ComboColorBox1), "GroupBox1", { 16, 192, 137,  22}, A::None, 13, true, {{"Color", TAlphaColors::Ghostwhite}}, {{"OnChange", "ComboColorBox1Change"}}},
        {TForm::Field("ComboColorBox2", &F::ComboColorBox2), "GroupBox1", { 16, 256, 137,  22}, A::None, 12, true, {{"Color", TAlphaColors::Blueviolet}}, {{"OnChange", "ComboColorBox2Change"}}},
        {TForm::Field("ComboColorBox3", &F::ComboColorBox3), "GroupBox1", { 16, 320, 137,  22}, A::None, 11, true, {{"Color", TAlphaColors::Black}}, {{"OnChange", "ComboColorBox3Change"}}},
        {TForm::Field("网格颜色", &F::网格颜色),           "GroupBox1", { 24, 168,   0,   0}, A::None,   14, true, {text("网格颜色"), caption("ComboColorBox1")}, {}},
        {TForm::Field("绘图颜色", &F::绘图颜色),           "GroupBox1", { 24, 232,   0,   0}, A::None,   15, true, {text("绘图颜色"), caption("ComboColorBox2")}, {}},
        {TForm::Field("背景颜色", &F::背景颜色),           "GroupBox1", { 24, 296,   0,   0}, A::None,   16, true, {text("背景颜色"), caption("ComboColorBox3")}, {}},
        {TForm::Field("CheckBox1", &F::CheckBox1),       "GroupBox1", { 16, 360,   0,   0}, A::None,   17, true, {text("是否显示网格"), {"IsChecked", false}}, {{"OnChange", "CheckBox1Change"}}},
        // Redrawing on resize keeps the picture centred and whole (OnRedraw).
        {TForm::Field("PaintBox1", &F::PaintBox1),       "Form1",     {  0,   0, 546, 514}, A::Client, -1, true, {{"accessibleName", QString("绘图区")}}, {{"OnRedraw", "Button3Click"}}},
        {TForm::Field("Timer1", &F::Timer1),             "Form1",     {}, A::None, -1, true, {{"Interval", 0}, {"Enabled", true}}, {{"OnTimer", "Timer1Timer"}}},
    };
    // clang-format on
}
} // namespace

TForm1::TForm1()
{
    Load(Form1Def, Form1Layout(), Handlers);
    // Each value label accepts a typed value for its slider; an editor exists only while it is
    // open.
    const std::array editors {new TValueEditor(Label4, TrackBar1, XRange), new TValueEditor(Label5, TrackBar2, YRange),
        new TValueEditor(Label6, TrackBar3, DistanceRange)};
    PictureCommands = new TPictureCommands(*PaintBox1, [this] { return FShown; }, LastFolder);
    PrintCommands = new TPrintCommands(*PaintBox1, [this] { return FShown; });
    // Created after the layout has set the controls' initial values, so that those are not
    // recorded as steps.
    History = new TUndoHistory(this);
    for (TTrackBar *bar : {TrackBar1, TrackBar2, TrackBar3})
        History->Watch(bar);
    for (TComboColorBox *picker : {ComboColorBox1, ComboColorBox2, ComboColorBox3})
        History->Watch(picker);
    History->Watch(CheckBox1);
    History->AddActions(PaintBox1);
    // Closes the editors before an undo, a redo or an opening; an editor still holding typed text
    // would otherwise set an old value again.
    for (TValueEditor *editor : editors)
        connect(History, &TUndoHistory::SettingsReplaced, editor, &TValueEditor::Close);
    OpenCommands = new TOpenCommands({TrackBar1, TrackBar2, TrackBar3, ComboColorBox1, ComboColorBox2, ComboColorBox3,
                                         CheckBox1},
                                     *PaintBox1, *History, LastFolder, PictureCommands->CopyAction);
}

TSettings TForm1::Settings() const
{
    return {FShape.X, FShape.Y, FShape.Distance, CheckBox1->IsChecked(), ComboColorBox1->Color(),
            ComboColorBox2->Color(), ComboColorBox3->Color()};
}

TPicture TForm1::Picture() const
{
    return PictureOf(Settings(), float(GroupBox1->width()));
}

void TForm1::SetShape(float X, float Y, float Distance)
{
    FShape.X = X;
    FShape.Y = Y;
    FShape.Distance = Distance;
    const TPicture picture = PictureOf(FShape);
    a = picture.a;
    b = picture.b;
    c = picture.c;
}

void TForm1::Button3Click(TObject *)
{
    DrawPicture(PaintBox1->Canvas(), Picture());
    FShown = Settings();
    // A description of what the picture shows, for screen readers.
    PaintBox1->setAccessibleDescription(PictureSummary(FShown));
}

void TForm1::Button2Click(TObject *Sender)
{
    SetShape(TSettings().X, TSettings().Y, TSettings().Distance);   // a = 15, b = 0.2, c = 5
    Button3Click(Sender);
}

// Each slider's handler shows its value, then sets its parameter, then redraws.
void TForm1::TrackBar1Change(TObject *Sender)
{
    Label4->SetText(FloatToStr(TrackBar1->Value()));
    SetShape(TrackBar1->Value(), FShape.Y, FShape.Distance);
    Button3Click(Sender);
}

void TForm1::TrackBar2Change(TObject *Sender)
{
    Label5->SetText(FloatToStr(TrackBar2->Value()));
    SetShape(FShape.X, TrackBar2->Value(), FShape.Distance);
    Button3Click(Sender);
}

void TForm1::TrackBar3Change(TObject *Sender)
{
    Label6->SetText(FloatToStr(TrackBar3->Value()));
    SetShape(FShape.X, FShape.Y, TrackBar3->Value());
    Button3Click(Sender);
}

void TForm1::FormCreate(TObject *)
{
    SetShape(TSettings().X, TSettings().Y, TSettings().Distance);
    Timer1->SetInterval(200);
}

void TForm1::Timer1Timer(TObject *Sender)
{
    Timer1->SetInterval(0);
    Button2Click(Sender);
}

// A new colour appears at the next redraw.
void TForm1::ComboColorBox1Change(TObject *) {}
void TForm1::ComboColorBox2Change(TObject *) {}
void TForm1::ComboColorBox3Change(TObject *) {}

void TForm1::CheckBox1Change(TObject *Sender)
{
    Button3Click(Sender);
}
