#pragma once

#include "AtomicFile.h"

#include <QIODevice>

// A write-only QIODevice that passes the bytes from Qt's writers (image writers, the PDF writer)
// straight on to a TAtomicFile.
class TFileDevice : public QIODevice {
public:
    explicit TFileDevice(TAtomicFile &File) : FFile(File) { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *Data, qint64 Size) override { return FFile.Write(Data, size_t(Size)) ? Size : -1; }

private:
    TAtomicFile &FFile;
};
