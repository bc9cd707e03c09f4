// How soon the window is on screen after the program starts, and how much memory the program
// holds at its peak: the program is started again and again in an X server of its own, and the
// medians are printed.
#include "XServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

namespace {
// VmHWM of a running process, in kB.
long PeakResidentKb(qint64 Pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(Pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

double Median(std::vector<double> Values)
{
    std::sort(Values.begin(), Values.end());
    return Values.empty() ? 0 : Values[Values.size() / 2];
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 15;
    XServer server;
    XClient client(server.display());
    QTemporaryDir runtimeDir;
    QProcessEnvironment environment = server.environment();
    environment.insert("XDG_RUNTIME_DIR", runtimeDir.path());

    std::vector<double> mapped, painted, pictured, peakMb;
    for (int run = 0; run < runs; ++run) {
        QProcess program;
        program.setProcessEnvironment(environment);
        QElapsedTimer clock;
        clock.start();
        program.start(EPITROCHOID_PATH, {});
        unsigned long window = 0;
        while (!(window = client.waitForWindow("Form1", 0)) && clock.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        mapped.push_back(clock.nsecsElapsed() / 1e6);
        const QRect area = client.geometry(window);
        // The panel's light grey shows once the window has painted; the curve after the tick.
        while (qGray(client.grab(QRect(area.topLeft() + QPoint(546 + 150, 500), QSize(1, 1))).pixel(0, 0)) < 100
               && clock.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        painted.push_back(clock.nsecsElapsed() / 1e6);
        const auto isCurve = [](QRgb Pixel) { return qGreen(Pixel) < 100 && qBlue(Pixel) > 100; };
        while (!isCurve(client.grab(QRect(area.topLeft() + QPoint(274, 257), QSize(1, 1))).pixel(0, 0))
               && clock.elapsed() < 10000)
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        pictured.push_back(clock.nsecsElapsed() / 1e6);
        peakMb.push_back(PeakResidentKb(program.processId()) / 1024.0);
        client.closeWindow(window);
        program.waitForFinished(5000);
    }
    std::printf("runs: %d\n", runs);
    std::printf("window mapped after start:        %6.1f ms (median)\n", Median(mapped));
    std::printf("window painted after start:       %6.1f ms (median)\n", Median(painted));
    std::printf("first picture after start:        %6.1f ms (median)\n", Median(pictured));
    std::printf("peak resident memory:             %6.1f MB (median)\n", Median(peakMb));
}
