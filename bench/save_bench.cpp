// How long keeping the picture takes: the PNG encoder's filter and compression level against Qt's
// own PNG writer on the program's own pictures (the table the encoder's settings were chosen by),
// saving (draw, encode, write) and copying a maximised 4K window's picture as each file type; and
// what --skip-existing's check of a frame costs against drawing it again.
#include "Identity.h"
#include "PictureCommands.h"
#include "PictureHeader.h"
#include "PictureSource.h"
#include "PngStream.h"
#include "PngWriter.h"
#include "SavePicture.h"
#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QThreadPool>
#include <benchmark/benchmark.h>
#include <png.h>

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

// libpng alone on the same bytes as the encoders give zlib (unfiltered RGB rows, level 1), made
// before the clock starts: what a small program of its own that does nothing else costs.
void EncodeWithLibpngAlone(benchmark::State &State, const QImage &Image)
{
    const size_t rowBytes = PngRowBytes(Image.width(), false);
    std::vector<unsigned char> rows(rowBytes * size_t(Image.height()));
    for (int y = 0; y < Image.height(); ++y)
        WritePngRow(rows.data() + size_t(y) * rowBytes, Image, y, false);
    size_t bytes = 0;
    for (auto _ : State) {
        bytes = 0;
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_set_write_fn(png, &bytes, [](png_structp Png, png_bytep, size_t Size) {
            *static_cast<size_t *>(png_get_io_ptr(Png)) += Size;
        }, nullptr);
        png_set_IHDR(png, info, png_uint_32(Image.width()), png_uint_32(Image.height()), 8, PNG_COLOR_TYPE_RGB,
            PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
        png_set_compression_level(png, 1);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
        png_write_info(png, info);
        for (int y = 0; y < Image.height(); ++y)
            png_write_row(png, rows.data() + size_t(y) * rowBytes + 1);   // without the filter byte
        png_write_end(png, info);
        png_destroy_write_struct(&png, &info);
    }
    State.counters["KB"] = double(bytes) / 1024;
}

// The program's default picture with the grid on and 视距 at 100 in the drawing area of a
// maximised 4K window.
TPictureSource FourKSource()
{
    TSettings settings;
    settings.Grid = true;
    settings.Distance = 100;
    return PictureSource(settings, QSize(3840, 2160) - QSize(PanelWidth, 0));
}

// A PNG saved as the command line saves it, on a pool of Threads threads: drawn in bands and
// encoded (or, given Shown, only encoded), written to a file.
void SaveOnThreads(benchmark::State &State, qreal Ratio, int Threads, const QImage &Shown)
{
    QThreadPool pool;
    pool.setMaxThreadCount(Threads);
    QTemporaryDir dir;
    const QString file = dir.filePath("picture.png");
    const TPictureSource source = FourKSource();
    for (auto _ : State)
        if (!SavePictureFile(file, TPictureFormat::Png, source, Ratio, Shown, nullptr, TPipeOpen::NoWait, {}, &pool)
                 .Ok())
            State.SkipWithError("saving failed");
    State.counters["KB"] = double(QFileInfo(file).size()) / 1024;
}

// What --skip-existing costs a frame against drawing it again: a 1920 x 1080 PNG (the grid on)
// read once whole, every chunk's CRC checked; and the same frame drawn and written on one thread.
void CheckWhole(benchmark::State &State)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("frame.png");
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    TSettings settings;
    settings.Grid = true;
    if (!SavePictureFile(file, TPictureFormat::Png, PictureSource(settings, {1920, 1080}), 1, {}, nullptr,
            TPipeOpen::NoWait, {}, &pool).Ok())
        State.SkipWithError("saving failed");
    for (auto _ : State)
        if (!ReadWholePicture(file).Header)
            State.SkipWithError("not whole");
    State.counters["KB"] = double(QFileInfo(file).size()) / 1024;
}

void DrawAgain(benchmark::State &State)
{
    QTemporaryDir dir;
    QThreadPool pool;
    pool.setMaxThreadCount(1);
    TSettings settings;
    settings.Grid = true;
    const TPictureSource source = PictureSource(settings, {1920, 1080});
    for (auto _ : State)
        if (!SavePictureFile(dir.filePath("frame.png"), TPictureFormat::Png, source, 1, {}, nullptr, TPipeOpen::NoWait,
                {}, &pool).Ok())
            State.SkipWithError("saving failed");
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
    // Encoding and saving on every core the pool has, against libpng alone on one: run under
    // taskset for a number of cores, with the pool a thread a core.
    const int cores = std::max(1, QThread::idealThreadCount());
    static const QImage uhd4 = PictureImage(FourKSource(), 4);
    for (const auto &[name, image, ratio] : {std::tuple {"3672x2160@1", &uhd, 1.0}, {"14688x8640@4", &uhd4, 4.0}}) {
        add(std::string("Pieces/encode/") + name + "/libpng-alone", EncodeWithLibpngAlone, *image)
            ->Iterations(3)
            ->MeasureProcessCPUTime();
        for (const int threads : {1, cores})
            add(std::string("Pieces/encode/") + name + "/threads:" + std::to_string(threads), SaveOnThreads, ratio,
                threads, *image)
                ->Iterations(3)
                ->MeasureProcessCPUTime();
    }
    for (const int threads : {1, cores})
        add("Pieces/save/14688x8640@4/threads:" + std::to_string(threads), SaveOnThreads, 4.0, threads, QImage())
            ->Iterations(3)
            ->MeasureProcessCPUTime();
    add("SkipExisting/1920x1080/check-whole", CheckWhole)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();
    add("SkipExisting/1920x1080/draw-again", DrawAgain)->Iterations(20)->MeasureProcessCPUTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
