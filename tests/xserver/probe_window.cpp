// A plain window for xserver_selftest: filled with one colour, it reports on stdout what
// happens to it, one line per event:
//   press X Y BUTTON / move X Y / release X Y BUTTON   (widget coordinates, Qt::MouseButton value)
//   key KEY [TEXT]                                     (Qt::Key value, printable text if any)
//   resize W H / close
// Usage: probe_window TITLE X Y WIDTH HEIGHT COLOUR

#include <QApplication>
#include <QColor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include <cstdio>

namespace {

void report(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

class ProbeWindow : public QWidget
{
public:
    explicit ProbeWindow(const QColor &colour) : m_colour(colour)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    // Keys are taken here so that Tab reaches us instead of moving the focus.
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QWidget::event(event);
        const auto *keyEvent = static_cast<QKeyEvent *>(event);
        QString line = QStringLiteral("key %1").arg(keyEvent->key());
        const QString text = keyEvent->text();
        if (text.size() == 1 && text.at(0).isPrint() && !text.at(0).isSpace())
            line += QLatin1Char(' ') + text;
        report(line);
        return true;
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), m_colour);
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        reportMouse(QStringLiteral("press"), event, true);
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        reportMouse(QStringLiteral("move"), event, false);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        reportMouse(QStringLiteral("release"), event, true);
    }

    void resizeEvent(QResizeEvent *) override
    {
        report(QStringLiteral("resize %1 %2").arg(width()).arg(height()));
    }

    void closeEvent(QCloseEvent *) override
    {
        report(QStringLiteral("close"));
    }

private:
    static void reportMouse(const QString &what, const QMouseEvent *event, bool withButton)
    {
        const QPoint pos = event->position().toPoint();
        QString line = QStringLiteral("%1 %2 %3").arg(what).arg(pos.x()).arg(pos.y());
        if (withButton)
            line += QStringLiteral(" %1").arg(int(event->button()));
        report(line);
    }

    QColor m_colour;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 7) {
        std::fputs("usage: probe_window TITLE X Y WIDTH HEIGHT COLOUR\n", stderr);
        return 2;
    }
    ProbeWindow window{QColor(args.at(6))};
    window.setWindowTitle(args.at(1));
    window.setGeometry(args.at(2).toInt(), args.at(3).toInt(), args.at(4).toInt(), args.at(5).toInt());
    window.show();
    return app.exec();
}
