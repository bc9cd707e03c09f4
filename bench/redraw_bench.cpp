// How long a user's action takes to reach the picture: a slider drag, a grid toggle, a new grid
// colour and a resize through the redraw routine on the program's own canvas, the whole way
// through a handler to the window's backing store, and the floor of merely clearing the drawing
// area on the same kind of image; and how long keeping the picture takes: saving it as PNG or
// SVG, and copying it.
#include "Identity.h"
#include "ImageCanvas.h"
#include "PictureCommands.h"
#include "Redraw.h"
#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <string>

namespace {

struct TCase {
    int Width = 0, Height = 0;
    bool Grid = false;
    int c = 0;
    std::string Name(const char *Kind) const
    {
        return std::string(Kind) + "/" + std::to_string(Width) + "x" + std::to_string(Height) + "/grid:"
            + std::to_string(int(Grid)) + "/c:" + std::to_string(c);
    }
};

// A slider being dragged: every redraw gets a curve of its own.
double DraggedA(int &Step)
{
    return 14 + 0.01 * double(++Step % 200);
}

void Redraw(benchmark::State &State, TCase Case, TImageCanvas::TMode Mode)
{
    TImageCanvas canvas(Mode);
    canvas.SetGeometry({Case.Width, Case.Height}, {Case.Width - PanelWidth, Case.Height}, 1);
    TPicture picture;
    picture.ShowGrid = Case.Grid;
    picture.c = Case.c;
    // The drag starts from a picture on screen: the image's memory is in use already.
    DrawPicture(canvas, picture);
    int step = 0;
    for (auto _ : State) {
        picture.a = DraggedA(step);
        DrawPicture(canvas, picture);
    }
}

// The window shown at the case's size, grid and scale, its timer stopped.
void ShowForm(TForm1 &Form, TCase Case)
{
    Form.Timer1->SetInterval(0);
    Form.resize(Case.Width, Case.Height);
    Form.CheckBox1->SetIsChecked(Case.Grid);
    Form.TrackBar3->SetValue(float(Case.c * 10));
    Form.show();
    QCoreApplication::processEvents();
}

void OnScreen(benchmark::State &State, TCase Case)
{
    TForm1 form;
    ShowForm(form, Case);
    int step = 0;
    for (auto _ : State)
        form.TrackBar1->SetValue(float(DraggedA(step)));
}

// Actions that change the whole picture. Every iteration builds a picture the canvas has not
// shown just before: a cache of recent pictures would not help.
TImageCanvas ActionCanvas(TCase Case, TPicture &Picture)
{
    TImageCanvas canvas;
    canvas.SetGeometry({Case.Width, Case.Height}, {Case.Width - PanelWidth, Case.Height}, 1);
    Picture.ShowGrid = Case.Grid;
    Picture.c = Case.c;
    DrawPicture(canvas, Picture);
    return canvas;
}

void GridToggle(benchmark::State &State, TCase Case)
{
    TPicture picture;
    TImageCanvas canvas = ActionCanvas(Case, picture);
    for (auto _ : State) {
        picture.ShowGrid = !picture.ShowGrid;
        DrawPicture(canvas, picture);
    }
}

void Recolour(benchmark::State &State, TCase Case)
{
    TPicture picture;
    TImageCanvas canvas = ActionCanvas(Case, picture);
    unsigned step = 0;
    for (auto _ : State) {
        // A new opaque grey every time, as a colour picker being dragged would give.
        const TAlphaColor grey = ++step % 256;
        picture.GridColor = 0xFF000000 | grey << 16 | grey << 8 | grey;
        DrawPicture(canvas, picture);
    }
}

void Resize(benchmark::State &State, TCase Case)
{
    TPicture picture;
    TImageCanvas canvas = ActionCanvas(Case, picture);
    // The other size is 40 × 60 smaller, as a window dragged by its corner would be.
    const QSize sizes[] = {{Case.Width - 40, Case.Height - 60}, {Case.Width, Case.Height}};
    int step = 0;
    for (auto _ : State) {
        const QSize size = sizes[step++ % 2];
        canvas.SetGeometry(size, {size.width() - PanelWidth, size.height()}, 1);
        DrawPicture(canvas, picture);
    }
}

void OnScreenGridToggle(benchmark::State &State, TCase Case)
{
    TForm1 form;
    ShowForm(form, Case);
    for (auto _ : State)
        form.CheckBox1->SetIsChecked(!form.CheckBox1->IsChecked());
}

// Saving the picture as the file dialog does once a name is given: drawn afresh, encoded, written.
void Save(benchmark::State &State, TCase Case, TPictureCommands::TFileType Type)
{
    TForm1 form;
    ShowForm(form, Case);
    QTemporaryDir dir;
    const QString file = dir.filePath(Type == TPictureCommands::Svg ? "picture.svg" : "picture.png");
    for (auto _ : State)
        if (!form.PictureCommands->SavePicture(file, Type))
            State.SkipWithError("saving failed");
    State.counters["bytes"] = double(QFileInfo(file).size());
}

// Ctrl+C: the picture drawn afresh as an image and as SVG and put on the clipboard.
void Copy(benchmark::State &State, TCase Case)
{
    TForm1 form;
    ShowForm(form, Case);
    for (auto _ : State)
        form.PictureCommands->CopyAction->trigger();
}

void FloorClear(benchmark::State &State, TCase Case)
{
    // Every scene painted whole: one fill of the drawing area per iteration.
    TImageCanvas canvas(TImageCanvas::TMode::Whole);
    canvas.SetGeometry({Case.Width, Case.Height}, {Case.Width - PanelWidth, Case.Height}, 1);
    const auto clear = [&] {
        canvas.BeginScene();
        canvas.ClearRect({0, 0, float(Case.Width - PanelWidth), float(Case.Height)}, TAlphaColors::Black);
        canvas.EndScene();
    };
    clear();   // the image's memory in use, as for the other cases
    for (auto _ : State)
        clear();
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication application(argc, argv);
    SetProgramIdentity(application);
    // Every case in microseconds of real time: the window's cases wait on the platform too.
    const auto add = [](const std::string &Name, auto... Arguments) {
        benchmark::RegisterBenchmark(Name.c_str(), Arguments...)->Unit(benchmark::kMicrosecond)->UseRealTime();
    };
    // Redraw: the program's canvas. Whole: every scene painted in full, call by call, as a plain
    // QPainter canvas would; the pixels are the same.
    for (TCase c : {TCase{714, 514, false, 5}, {714, 514, true, 5}, {3840, 2160, true, 10}, {3840, 2160, false, 5}}) {
        add(c.Name("Redraw"), Redraw, c, TImageCanvas::TMode::Incremental);
        add(c.Name("Whole"), Redraw, c, TImageCanvas::TMode::Whole);
    }
    for (TCase c : {TCase{714, 514, true, 5}, {3840, 2160, true, 10}})
        add(c.Name("OnScreen"), OnScreen, c);
    const TCase uhd{3840, 2160, true, 10};
    add("Action/GridToggle/3840x2160/c:10", GridToggle, uhd);
    add("Action/Recolour/3840x2160/grid:1/c:10", Recolour, uhd);
    add("Action/Resize/3840x2160/grid:1/c:10", Resize, uhd);
    add("OnScreen/GridToggle/3840x2160/c:10", OnScreenGridToggle, uhd);
    // Keeping a drawing area of 3840 x 2160.
    const TCase keep{3840 + PanelWidth, 2160, true, 10};
    add("Keep/SavePng/3840x2160/grid:1/c:10", Save, keep, TPictureCommands::PngAsOnScreen);
    add("Keep/SaveSvg/3840x2160/grid:1/c:10", Save, keep, TPictureCommands::Svg);
    add("Keep/Copy/3840x2160/grid:1/c:10", Copy, keep);
    for (TCase c : {TCase{714, 514}, {3840, 2160}})
        add("Floor/Clear/" + std::to_string(c.Width) + "x" + std::to_string(c.Height), FloorClear, c);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
