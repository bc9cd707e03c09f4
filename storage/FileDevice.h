#pragma once

#include "AtomicFile.h"

#include <QIODevice>

// A device that hands the bytes Qt's writers (image writers, the PDF writer) give it to a file as
// they come.
class TFileDevice : public QIODevice {
public:
    explicit TFileDevice(TAtomicFile &File) : FFile(File) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *Data, qint64 Size) override { return FFile.Write(Data, size_t(Size)) ? Size : -1; }

private:
    TAtomicFile &FFile;
};
