#pragma once

// A named pipe read by a test while the program writes into it.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <algorithm>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// Reads a named pipe on a thread of its own until its writer closes it, or until Limit bytes have
// come and it closes it first. Opened at once, without waiting, so that a save finds its reader.
class TPipeReader {
public:
    explicit TPipeReader(const QString &Path, qsizetype Limit = -1)
        : FFd(::open(QFile::encodeName(Path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
        , FThread([this, Limit] { Read(Limit); })
    {
    }
    ~TPipeReader()
    {
        if (FThread.joinable())
            FThread.join();
    }
    // Once the reading is over.
    QByteArray Bytes()
    {
        if (FThread.joinable())
            FThread.join();
        return FBytes;
    }

private:
    void Read(qsizetype Limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (FFd >= 0 && std::chrono::steady_clock::now() < deadline) {
            pollfd ready = {FFd, POLLIN, 0};
            ::poll(&ready, 1, 50);
            char buffer[65536];
            const size_t wanted = Limit < 0 ? sizeof buffer : std::min(sizeof buffer, size_t(Limit - FBytes.size()));
            const ssize_t read = ::read(FFd, buffer, wanted);
            if (read > 0)
                FBytes.append(buffer, read);
            // Before its writer comes, a pipe reads as ended too.
            if ((read == 0 && !FBytes.isEmpty()) || (Limit >= 0 && FBytes.size() >= Limit))
                break;
        }
        if (FFd >= 0)
            ::close(FFd);
    }

    int FFd;
    QByteArray FBytes;
    std::thread FThread;
};
