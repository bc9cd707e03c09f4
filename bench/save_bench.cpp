// How long keeping the picture takes: the PNG encoder's filter and compression level against Qt's
// own PNG writer on the program's own pictures (the table the encoder's settings were chosen by),
// and saving (draw, encode, write) and copying a maximised 4K window's picture as each file type.
#include "Identity.h"
#include "PictureCommands.h"
#include "PictureSource.h"
#include "PngWriter.h"
#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <string>

namespace {
// The program's default picture with the grid on and 视距 at 100 (c = 10), drawn at a ratio in
// the drawing area of a window's client area.
QImage Picture(QSize Window, qreal Ratio)
{
    TSettings settings;
    settings.Grid = true;
    settings.Distance = 100;
    return PictureImage(PictureSource(settings, Window - QSize(PanelWidth, 0)), Ratio);
}

void Encode(benchmark::State &State, const QImage &Image, TPngOptions Options)
{
    QByteArray png;
    for (auto _ : State) {
        png.clear();
        TPngWriter writer([&png](const void *Data, size_t Size) {
            png.append(static_cast<const char *>(Data), qsizetype(Size));
            return true;
        }, Options);
        if (!writer.Begin(Image.width(), Image.height(), false, {}) || !writer.WriteRows(Image, 0, Image.height())
            || !writer.Finish())
            State.SkipWithError("encoding failed");
    }
    State.counters["KB"] = double(png.size()) / 1024;
}

// Qt's PNG writer with its defaults, on the same pixels (opaque: as RGB32, as it would be given).
void EncodeWithQt(benchmark::State &State, const QImage &Image)
{
    const QImage rgb(Image.constBits(), Image.width(), Image.height(), Image.bytesPerLine(), QImage::Format_RGB32);
    QByteArray png;
    for (auto _ : State) {
        png.clear();
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        if (!writer.write(rgb))
            State.SkipWithError("encoding failed");
    }
    State.counters["KB"] = double(png.size()) / 1024;
}

long PeakKilobytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A maximised window on a 4K screen: a drawing area of 3672 x 2160, grid on, 视距 100.
void ShowForm(TForm1 &Form)
{
    Form.Timer1->SetInterval(0);
    Form.resize(3840, 2160);
    Form.CheckBox1->SetIsChecked(true);
    Form.TrackBar3->SetValue(100);
    Form.show();
    QCoreApplication::processEvents();
}

// Saving as the file dialog does once a name is given: drawn (or taken from the screen), encoded,
// written. The peak resident memory is the process's: run one case alone to read it.
void Save(benchmark::State &State, QString Name, TPictureCommands::TFileType Type)
{
    TForm1 form;
    ShowForm(form);
    QTemporaryDir dir;
    const QString file = dir.filePath(Name);
    const long before = PeakKilobytes();
    for (auto _ : State)
        if (!form.PictureCommands->SavePicture(file, Type))
            State.SkipWithError("saving failed");
    State.counters["KB"] = double(QFileInfo(file).size()) / 1024;
    State.counters["peakMB"] = double(PeakKilobytes()) / 1024;
    State.counters["peakRiseMB"] = double(PeakKilobytes() - before) / 1024;
}

void Copy(benchmark::State &State)
{
    TForm1 form;
    ShowForm(form);
    for (auto _ : State)
        form.PictureCommands->CopyAction->trigger();
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TApplication application(argc, argv);
    SetProgramIdentity(application);
    const auto add = [](const std::string &Name, auto... Arguments) {
        return benchmark::RegisterBenchmark(Name.c_str(), Arguments...)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    static const QImage uhd = Picture({3840, 2160}, 1), small = Picture({714, 514}, 4);
    const std::pair<const char *, TPngFilter> filters[] {{"none", TPngFilter::None}, {"sub", TPngFilter::Sub},
        {"up", TPngFilter::Up}, {"average", TPngFilter::Average}, {"paeth", TPngFilter::Paeth},
        {"adaptive", TPngFilter::Adaptive}};
    for (const auto &[name, image] : {std::pair {"3672x2160@1", &uhd}, {"2184x2056@4", &small}}) {
        add(std::string("Encode/") + name + "/qt-default", EncodeWithQt, *image)->Iterations(5);
        for (const auto &[filter, value] : filters)
            for (const int level : {1, 2, 3, 6, 9})
                add(std::string("Encode/") + name + "/" + filter + "/level:" + std::to_string(level), Encode, *image,
                    TPngOptions {level, value})
                    ->Iterations(5);
    }
    using T = TPictureCommands;
    for (const auto &[name, type] : {std::pair {"png", T::PngAsOnScreen}, {"png@2x", T::PngTwice},
             {"png@4x", T::PngFourTimes}, {"svg", T::Svg}, {"jpg", T::PngAsOnScreen}, {"bmp", T::PngAsOnScreen},
             {"webp", T::PngAsOnScreen}, {"tiff", T::PngAsOnScreen}}) {
        const QString file = QStringLiteral("picture.") + (QString::fromLatin1(name).startsWith("png") ? "png" : name);
        add(std::string("Save/3672x2160/") + name, Save, file, type)->Iterations(3);
    }
    add("Copy/3672x2160", Copy)->Iterations(5);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
