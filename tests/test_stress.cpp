// Random user input through the real event loop (offscreen platform), from a fixed seed:
// sliders, check box, colours, resizes, new windows before their first tick, and failures
// inside redraws. After every event the program is alive; at checkpoints the retained picture
// is exactly a fresh redraw of the last inputs at the current size, and memory stays flat.
#include "ImageCanvas.h"
#include "Redraw.h"
#include "TestMain.h"
#include "Unit1.h"

#include <QElapsedTimer>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <stdexcept>

#ifndef STRESS_EVENTS
#define STRESS_EVENTS 20000
#endif

namespace {
constexpr QSize Largest{7680, 4320};
constexpr QSize Usual{714, 514};
constexpr int CheckpointEvery = 100;

// Resident memory, after handing freed heap back to the system so that only live memory counts.
double ResidentMB()
{
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

quint64 EnvironmentNumber(const char *Name, quint64 Default)
{
    bool ok = false;
    const quint64 value = qEnvironmentVariable(Name).toULongLong(&ok);
    return ok ? value : Default;
}

// How two pictures differ: in size, or in how many pixels and where the first one is.
QString Difference(const QImage &Seen, const QImage &Expected)
{
    if (Seen.size() != Expected.size() || Seen.format() != Expected.format())
        return QStringLiteral("%1 x %2 instead of %3 x %4")
            .arg(Seen.width()).arg(Seen.height()).arg(Expected.width()).arg(Expected.height());
    int count = 0;
    QString first;
    for (int y = 0; y < Seen.height(); ++y)
        for (int x = 0; x < Seen.width(); ++x)
            if (Seen.pixel(x, y) != Expected.pixel(x, y) && count++ == 0)
                first = QStringLiteral("(%1, %2): %3 instead of %4")
                            .arg(x).arg(y).arg(Seen.pixel(x, y), 8, 16).arg(Expected.pixel(x, y), 8, 16);
    return QStringLiteral("%1 pixels differ, the first at %2").arg(count).arg(first);
}

// A canvas for the paint box that fails part-way through a picture.
class TThrowingCanvas : public TCanvas {
public:
    TThrowingCanvas(const QWidget &Window, int &Throws) : Throws(Throws), FWindow(Window) {}
    bool BeginScene() override { FLines = 0; return true; }
    void EndScene() override {}
    void ClearRect(const TRectF &, TAlphaColor) override {}
    void DrawLine(const TPointF &, const TPointF &, float) override
    {
        if (++FLines > ThrowAfter) {
            ++Throws;
            throw std::runtime_error("stress: the canvas failed");
        }
    }
    int Width() const override { return FWindow.width(); }
    int Height() const override { return FWindow.height(); }

    int ThrowAfter = 0;
    int &Throws;

private:
    const QWidget &FWindow;
    int FLines = 0;
};
} // namespace

class TestStress : public QObject {
    Q_OBJECT
private slots:
    void randomEventsKeepTheProgramAliveAndThePictureRight();
    void cleanup();

private:
    void NewForm();
    // Wraps a handler so that the picture it draws is known: Before runs first (what the handler
    // sets before it draws), and a redraw that reaches the paint box's own canvas is recorded.
    // A handler of the user's input may be made to fail after it has run (FThrowInHandler).
    void Observe(TNotifyEvent &Event, std::function<void()> Before = {}, bool UserInput = true);
    TPicture Current() const;
    void Event();
    void SliderValue(TTrackBar *Bar);
    void SliderDrag(TTrackBar *Bar);
    void SliderKey(TTrackBar *Bar);
    void ToggleCheckBox();
    void ChangeColour();
    void Resize(QSize Size);
    QSize RandomSize();
    void RedrawingEvent();
    void Checkpoint(int Index);
    int Below(int Limit) { return std::uniform_int_distribution<int>(0, Limit - 1)(FRandom); }
    bool Chance(double Probability) { return std::bernoulli_distribution(Probability)(FRandom); }

    std::unique_ptr<TForm1> FForm;
    std::mt19937_64 FRandom;
    // What the program must show: the parameters as its handlers set them, and the inputs of
    // the last redraw that reached the retained picture.
    double FA = 0, FB = 0, FC = 0;
    TPicture FDrawn;
    bool FHasPicture = false;
    std::unique_ptr<TThrowingCanvas> FThrowingCanvas;
    bool FThrowInHandler = false;
    int FCanvasThrows = 0;
    int FHandlerThrows = 0;
    int FReports = 0;
    int FLargest = 0;
    int FForms = 0;
    int FTicks = 0;
    int FBeforeTick = 0;   // events that reached a window before its first tick
    qint64 FLongestRedrawNs = 0;
    QSize FLongestRedrawSize;
};

void TestStress::cleanup()
{
    if (FForm)
        FForm->PaintBox1->SetCanvas(nullptr);
    FForm.reset();
    FThrowingCanvas.reset();
    Application->OnException = nullptr;
}

void TestStress::NewForm()
{
    if (FForm)
        FForm->PaintBox1->SetCanvas(nullptr);
    FForm = std::make_unique<TForm1>();
    ++FForms;
    FThrowingCanvas = std::make_unique<TThrowingCanvas>(*FForm, FCanvasThrows);
    // The form has run FormCreate: its parameters are where the model starts.
    FA = FForm->a;
    FB = FForm->b;
    FC = FForm->c;
    FHasPicture = false;
    TForm1 &form = *FForm;
    Observe(form.TrackBar1->OnChange, [this, &form] { FA = form.TrackBar1->Value(); });
    Observe(form.TrackBar2->OnChange, [this, &form] { FB = double(form.TrackBar2->Value()) / 100; });
    Observe(form.TrackBar3->OnChange, [this, &form] { FC = double(form.TrackBar3->Value()) / 10; });
    Observe(form.CheckBox1->OnChange);
    Observe(form.PaintBox1->OnRedraw, {}, false);
    Observe(
        form.Timer1->OnTimer,
        [this] {
            ++FTicks;
            FA = 15;
            FB = 0.2;
            FC = 5;
        },
        false);
    form.show();
    QCoreApplication::processEvents();
}

void TestStress::Observe(TNotifyEvent &Event, std::function<void()> Before, bool UserInput)
{
    Event = [this, original = Event, Before, UserInput](TObject *Sender) {
        if (Before)
            Before();
        const bool retained = &FForm->PaintBox1->Canvas() != FThrowingCanvas.get();
        QElapsedTimer timer;
        timer.start();
        original(Sender);
        if (const qint64 ns = timer.nsecsElapsed(); ns > FLongestRedrawNs) {
            FLongestRedrawNs = ns;
            FLongestRedrawSize = FForm->size();
        }
        if (retained) {
            FDrawn = Current();
            FHasPicture = true;
        }
        if (FThrowInHandler && UserInput) {
            ++FHandlerThrows;
            throw std::runtime_error("stress: the handler failed");
        }
    };
}

TPicture TestStress::Current() const
{
    const TForm1 &form = *FForm;
    return {FA, FB, FC, form.ComboColorBox1->Color(), form.ComboColorBox2->Color(), form.ComboColorBox3->Color(),
            form.CheckBox1->IsChecked(), float(form.GroupBox1->width())};
}

void TestStress::SliderValue(TTrackBar *Bar)
{
    const float min = Bar->Min(), max = Bar->Max();
    float value = 0;
    switch (Below(8)) {
    case 0: value = min; break;
    case 1: value = max; break;
    case 2: value = std::nextafter(max, min); break;
    case 3: value = float(min + Below(int(max - min) + 1)); break;
    case 4: value = Chance(0.5) ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN(); break;
    case 5: value = std::uniform_real_distribution<float>(min - 50, max + 50)(FRandom); break;
    default: value = std::uniform_real_distribution<float>(min, max)(FRandom); break;
    }
    Bar->SetValue(value);
}

void TestStress::SliderDrag(TTrackBar *Bar)
{
    const auto point = [&] { return QPoint(Below(Bar->width() + 40) - 20, Below(Bar->height())); };
    QTest::mousePress(Bar, Qt::LeftButton, {}, point());
    for (int moves = Below(6); moves > 0; --moves)
        QTest::mouseMove(Bar, point());
    QTest::mouseRelease(Bar, Qt::LeftButton, {}, point());
}

void TestStress::SliderKey(TTrackBar *Bar)
{
    static constexpr std::array Keys{Qt::Key_Left, Qt::Key_Right, Qt::Key_Up,   Qt::Key_Down,
                                     Qt::Key_Home, Qt::Key_End,   Qt::Key_PageUp, Qt::Key_PageDown};
    QTest::keyClick(Bar, Keys[size_t(Below(int(Keys.size())))]);
}

void TestStress::ToggleCheckBox()
{
    TCheckBox *box = FForm->CheckBox1;
    if (Chance(0.5))
        QTest::mouseClick(box, Qt::LeftButton, {}, {8, 9});
    else
        box->SetIsChecked(!box->IsChecked());
}

void TestStress::ChangeColour()
{
    const std::array boxes{FForm->ComboColorBox1, FForm->ComboColorBox2, FForm->ComboColorBox3};
    const TAlphaColor rgb = TAlphaColor(Below(1 << 24));
    const TAlphaColor alpha = std::array<TAlphaColor, 3>{0xFF, 0x00, TAlphaColor(Below(256))}[size_t(Below(3))];
    boxes[size_t(Below(3))]->SetColor(alpha << 24 | rgb);
}

QSize TestStress::RandomSize()
{
    switch (Below(20)) {
    case 0: return {0, 0};
    case 1: return {Below(3), Below(3)};
    case 2: return {Below(200), Below(200)};   // narrower than the panel, often
    case 3: return {1000 + Below(920), 700 + Below(380)};
    default: return {200 + Below(800), 100 + Below(700)};
    }
}

void TestStress::Resize(QSize Size)
{
    FForm->resize(Size);
}

// An event that redraws: a slider, the check box or a resize.
void TestStress::RedrawingEvent()
{
    const std::array bars{FForm->TrackBar1, FForm->TrackBar2, FForm->TrackBar3};
    switch (Below(3)) {
    case 0: SliderValue(bars[size_t(Below(3))]); break;
    case 1: ToggleCheckBox(); break;
    default: Resize(RandomSize()); break;
    }
}

void TestStress::Event()
{
    const std::array bars{FForm->TrackBar1, FForm->TrackBar2, FForm->TrackBar3};
    TTrackBar *bar = bars[size_t(Below(3))];
    const int kind = Below(100);
    if (kind < 25)
        SliderValue(bar);
    else if (kind < 37)
        SliderDrag(bar);
    else if (kind < 47)
        SliderKey(bar);
    else if (kind < 57)
        ToggleCheckBox();
    else if (kind < 72)
        ChangeColour();
    else if (kind < 84)
        Resize(RandomSize());
    else if (kind < 92) {
        // The paint box's canvas fails part-way through the picture (or not at all).
        FThrowingCanvas->ThrowAfter = Below(700);
        FForm->PaintBox1->SetCanvas(FThrowingCanvas.get());
        RedrawingEvent();
        QCoreApplication::processEvents();
        FForm->PaintBox1->SetCanvas(nullptr);
    } else if (kind < 99) {
        FThrowInHandler = true;
        RedrawingEvent();
        FThrowInHandler = false;
    } else if (Chance(0.15))
        NewForm();   // the next events reach it before its first tick
    QCoreApplication::processEvents();
}

void TestStress::Checkpoint(int Index)
{
    TForm1 &form = *FForm;
    // What the user sees when the drawing area is next painted (a picture left stale by a failed
    // redraw is redrawn then).
    form.PaintBox1->repaint();
    QCOMPARE(form.a, FA);
    QCOMPARE(form.b, FB);
    QCOMPARE(form.c, FC);
    const QImage &seen = form.PaintBox1->Picture();
    if (!FHasPicture) {
        QVERIFY(seen.isNull() || seen.size() == form.PaintBox1->size());
        return;
    }
    TImageCanvas canvas;
    canvas.SetGeometry(form.size(), form.PaintBox1->size(), form.devicePixelRatioF());
    DrawPicture(canvas, FDrawn);
    if (seen != canvas.Image()) {
        seen.save(QStringLiteral("stress-%1-seen.png").arg(Index));
        canvas.Image().save(QStringLiteral("stress-%1-expected.png").arg(Index));
        QFAIL(qPrintable(QStringLiteral("after event %1 the picture is not the last one drawn: %2; see stress-%1-seen.png")
                             .arg(Index)
                             .arg(Difference(seen, canvas.Image()))));
    }
}

void TestStress::randomEventsKeepTheProgramAliveAndThePictureRight()
{
    const quint64 seed = EnvironmentNumber("STRESS_SEED", 20261215);
    const int events = int(EnvironmentNumber("STRESS_EVENTS", STRESS_EVENTS));
    FRandom.seed(seed);
    Application->OnException = [this](const QString &Message) {
        ++FReports;
        QVERIFY2(Message.startsWith("stress: "), qPrintable(Message));
    };
    // On failure, the seed that replays the run.
    struct TReplay {
        quint64 Seed;
        ~TReplay()
        {
            if (QTest::currentTestFailed())
                qWarning("stress run failed; replay with STRESS_SEED=%llu", Seed);
        }
    } replay{seed};

    QElapsedTimer clock;
    clock.start();
    NewForm();
    // The largest window a few times only: a picture that size costs about a second.
    const std::array largestAt{events / 50, events / 2, events - events / 10};
    const int warmUp = events / 10;
    double startMB = 0;
    for (int i = 0; i < events; ++i) {
        if (std::find(largestAt.begin(), largestAt.end(), i) != largestAt.end()) {
            Resize(Largest);
            QCoreApplication::processEvents();
            QCOMPARE(FForm->size(), Largest);
            ++FLargest;
        } else {
            FBeforeTick += FForm->Timer1->IsActive();
            Event();
        }
        QVERIFY2(FForm->isVisible(), qPrintable(QStringLiteral("event %1, seed %2").arg(i).arg(seed)));
        QCOMPARE(FReports, FCanvasThrows + FHandlerThrows);
        if (i % CheckpointEvery == CheckpointEvery - 1 || i == events - 1) {
            Checkpoint(i);
            if (QTest::currentTestFailed())
                return;
        }
        if (i == warmUp) {
            Resize(Usual);
            QCoreApplication::processEvents();
            startMB = ResidentMB();
        }
    }
    Resize(Usual);
    QCoreApplication::processEvents();
    Checkpoint(events);
    const double endMB = ResidentMB();

    qInfo("events: %d, seed: %llu, in %.1f s; %d windows, %d ticks, %d events before a tick, %d of %d x %d, "
          "%d failures reported",
          events, seed, clock.elapsed() / 1000.0, FForms, FTicks, FBeforeTick, FLargest, Largest.width(),
          Largest.height(), FReports);
    qInfo("resident memory at %d x %d: %.1f MB after warm-up, %.1f MB at the end", Usual.width(), Usual.height(),
          startMB, endMB);
    qInfo("longest single redraw: %.1f ms, at %d x %d", FLongestRedrawNs / 1e6, FLongestRedrawSize.width(),
          FLongestRedrawSize.height());
    QVERIFY(FReports > 0 && FTicks > 0 && FBeforeTick > 0);
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own bookkeeping grows without bound: memory is judged in the normal build.
    QVERIFY2(endMB - startMB < 5, qPrintable(QStringLiteral("grew by %1 MB").arg(endMB - startMB)));
#endif
}

APPLICATION_TEST_MAIN(TestStress)
#include "test_stress.moc"
