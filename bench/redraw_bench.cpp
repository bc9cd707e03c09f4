// How long a slider change takes to reach the picture: the redraw routine on the program's own
// canvas, the whole way through a handler to the window's backing store, and the floor of
// merely clearing the drawing area on the same kind of image.
#include "ImageCanvas.h"
#include "Redraw.h"
#include "Unit1.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <string>

namespace {
constexpr int PanelWidth = 168;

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
    int step = 0;
    for (auto _ : State) {
        picture.a = DraggedA(step);
        DrawPicture(canvas, picture);
    }
}

void OnScreen(benchmark::State &State, TCase Case)
{
    TForm1 form;
    form.Timer1->SetInterval(0);
    form.resize(Case.Width, Case.Height);
    form.CheckBox1->SetIsChecked(Case.Grid);
    form.TrackBar3->SetValue(float(Case.c * 10));
    form.show();
    QCoreApplication::processEvents();
    int step = 0;
    for (auto _ : State)
        form.TrackBar1->SetValue(float(DraggedA(step)));
}

void FloorClear(benchmark::State &State, TCase Case)
{
    // Every scene painted whole: one fill of the drawing area per iteration.
    TImageCanvas canvas(TImageCanvas::TMode::Whole);
    canvas.SetGeometry({Case.Width, Case.Height}, {Case.Width - PanelWidth, Case.Height}, 1);
    for (auto _ : State) {
        canvas.BeginScene();
        canvas.ClearRect({0, 0, float(Case.Width - PanelWidth), float(Case.Height)}, TAlphaColors::Black);
        canvas.EndScene();
    }
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication application(argc, argv);
    // Redraw: the program's canvas. Whole: every scene painted in full, call by call, as a plain
    // QPainter canvas would; the pixels are the same.
    for (TCase c : {TCase{714, 514, false, 5}, {714, 514, true, 5}, {3840, 2160, true, 10}, {3840, 2160, false, 5}}) {
        benchmark::RegisterBenchmark(c.Name("Redraw").c_str(), Redraw, c, TImageCanvas::TMode::Incremental)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(c.Name("Whole").c_str(), Redraw, c, TImageCanvas::TMode::Whole)
            ->Unit(benchmark::kMicrosecond)
            ->UseRealTime();
    }
    for (TCase c : {TCase{714, 514, true, 5}, {3840, 2160, true, 10}})
        benchmark::RegisterBenchmark(c.Name("OnScreen").c_str(), OnScreen, c)->Unit(benchmark::kMicrosecond)->UseRealTime();
    for (TCase c : {TCase{714, 514}, {3840, 2160}}) {
        const std::string name = "Floor/Clear/" + std::to_string(c.Width) + "x" + std::to_string(c.Height);
        benchmark::RegisterBenchmark(name.c_str(), FloorClear, c)->Unit(benchmark::kMicrosecond)->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
