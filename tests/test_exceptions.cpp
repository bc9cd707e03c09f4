// What the user is told when a handler throws: the default exception handler writes the message
// once to stderr and shows it in a non-modal box, merging repeats while the box is open, and
// the event loop goes on. Driven through real key events on Qt's offscreen platform.
#include "TestMain.h"
#include "TrackBar.h"

#include <QMessageBox>

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace {
// Everything written to stderr while it lives.
class TStderrCapture {
public:
    TStderrCapture()
    {
        std::fflush(stderr);
        FSaved = dup(STDERR_FILENO);
        if (pipe(FPipe) == 0) {
            fcntl(FPipe[0], F_SETFL, O_NONBLOCK);
            dup2(FPipe[1], STDERR_FILENO);
        }
    }
    ~TStderrCapture()
    {
        std::fflush(stderr);
        dup2(FSaved, STDERR_FILENO);
        close(FSaved);
        close(FPipe[0]);
        close(FPipe[1]);
    }
    // What has been written since the last call.
    QByteArray Take()
    {
        std::fflush(stderr);
        QByteArray text;
        char buffer[4096];
        for (ssize_t n; (n = read(FPipe[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, n);
        return text;
    }

private:
    int FSaved = -1;
    int FPipe[2] = {-1, -1};
};

QList<QMessageBox *> VisibleBoxes()
{
    QList<QMessageBox *> boxes;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            boxes << box;
    return boxes;
}
} // namespace

class TestExceptions : public QObject {
    Q_OBJECT
private slots:
    void handlerFailureIsReportedOnceAndTheLoopGoesOn_data();
    void handlerFailureIsReportedOnceAndTheLoopGoesOn();
};

void TestExceptions::handlerFailureIsReportedOnceAndTheLoopGoesOn_data()
{
    // Each step is a key press on a slider whose handler throws that message ("42" throws a
    // non-standard exception), or "close", the user closing the box.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QByteArray>("stderrText");
    QTest::addColumn<QString>("boxText");   // the one box left open, if any
    QTest::newRow("once") << QStringList{"bad value"} << QByteArray("bad value\n") << "bad value";
    QTest::newRow("repeats merged while the box is open")
        << QStringList{"bad value", "bad value", "bad value"} << QByteArray("bad value\n") << "bad value";
    QTest::newRow("a repeat after the box was closed is new")
        << QStringList{"bad value", "close", "bad value"} << QByteArray("bad value\nbad value\n") << "bad value";
    QTest::newRow("another message replaces the box")
        << QStringList{"first", "second"} << QByteArray("first\nsecond\n") << "second";
    QTest::newRow("closed at the end") << QStringList{"bad value", "close"} << QByteArray("bad value\n") << QString();
    QTest::newRow("not a standard exception")
        << QStringList{"42"} << QByteArray("Unknown exception\n") << "Unknown exception";
    QTest::newRow("UTF-8 text") << QStringList{"视距 无效"} << QByteArray("视距 无效\n") << "视距 无效";
}

void TestExceptions::handlerFailureIsReportedOnceAndTheLoopGoesOn()
{
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, stderrText);
    QFETCH(QString, boxText);
    QVERIFY(!Application->OnException);   // the default handler: ShowException

    TTrackBar bar(nullptr);
    bar.SetMax(100);
    bar.show();
    QString message;
    bar.OnChange = [&message](TObject *) {
        if (message == "42")
            throw 42;
        throw std::runtime_error(message.toStdString());
    };
    TStderrCapture capture;
    for (const QString &step : steps) {
        if (step == "close") {
            for (QMessageBox *box : VisibleBoxes())
                box->close();
        } else {
            message = step;
            const float before = bar.Value();
            QTest::keyClick(&bar, before < 50 ? Qt::Key_End : Qt::Key_Home);
            QVERIFY(bar.Value() != before);   // the change was made before the handler threw
        }
        QCoreApplication::processEvents();   // the loop goes on
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(capture.Take(), stderrText);

    const QList<QMessageBox *> boxes = VisibleBoxes();
    QCOMPARE(boxes.size(), boxText.isNull() ? 0 : 1);
    if (!boxes.isEmpty()) {
        QCOMPARE(boxes.front()->text(), boxText);
        QCOMPARE(boxes.front()->windowModality(), Qt::NonModal);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
        boxes.front()->close();
    }
    // Still answering, and with nothing more to say.
    bar.OnChange = nullptr;
    const float before = bar.Value();
    QTest::keyClick(&bar, before < 50 ? Qt::Key_End : Qt::Key_Home);
    QVERIFY(bar.Value() != before);
    QCOMPARE(capture.Take(), QByteArray());
}

APPLICATION_TEST_MAIN(TestExceptions)
#include "test_exceptions.moc"
