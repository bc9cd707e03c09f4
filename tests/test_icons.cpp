// The PNG icons in data/icons/ are renders of data/epitrochoid.svg made by scripts/render-icons.
// They are committed; this renders the SVG afresh and checks that every committed render still
// shows it. librsvg's versions differ slightly in antialiasing (Debian 13's 2.60 and 12's 2.54,
// with which the renders were made, by up to 4 in a channel on about 1 % of the pixels): a
// pixel may differ by a little, a changed drawing differs by far more.
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
// The most a channel of one pixel may differ, and how many pixels in a thousand may differ at all.
constexpr int ChannelTolerance = 8;
constexpr int DifferingPerMille = 50;
} // namespace

class TestIcons : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everySizeIsCommitted();
    void renderMatchesTheSvg_data();
    void renderMatchesTheSvg();

private:
    QTemporaryDir Fresh;
};

void TestIcons::initTestCase()
{
    QVERIFY(Fresh.isValid());
    QProcess render;
    render.setProcessChannelMode(QProcess::ForwardedChannels);
    render.start(SOURCE_DIR "/scripts/render-icons", { Fresh.path() });
    QVERIFY(render.waitForFinished(60000));
    QCOMPARE(render.exitStatus(), QProcess::NormalExit);
    QCOMPARE(render.exitCode(), 0);
}

void TestIcons::everySizeIsCommitted()
{
    const QStringList committed = QDir(SOURCE_DIR "/data/icons").entryList({ "*.png" }, QDir::Files, QDir::Name);
    QCOMPARE(committed, QDir(Fresh.path()).entryList({ "*.png" }, QDir::Files, QDir::Name));
}

void TestIcons::renderMatchesTheSvg_data()
{
    QTest::addColumn<QString>("name");
    for (const QString& name : QDir(Fresh.path()).entryList({ "*.png" }, QDir::Files, QDir::Name))
        QTest::newRow(qPrintable(name)) << name;
}

void TestIcons::renderMatchesTheSvg()
{
    QFETCH(QString, name);
    const QImage committed(SOURCE_DIR "/data/icons/" + name);
    const QImage fresh(Fresh.filePath(name));
    QVERIFY2(!committed.isNull(), qPrintable("data/icons/" + name + " is missing or no PNG"));
    QCOMPARE(committed.size(), fresh.size());
    const QImage a = committed.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = fresh.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int differing = 0;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int difference = qMax(qMax(qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q))),
                qMax(qAbs(qBlue(p) - qBlue(q)), qAbs(qAlpha(p) - qAlpha(q))));
            largest = qMax(largest, difference);
            differing += difference > 0;
        }
    const QString seen
        = QStringLiteral("%1 pixels differ, by up to %2: run scripts/render-icons").arg(differing).arg(largest);
    QVERIFY2(largest <= ChannelTolerance, qPrintable(seen));
    QVERIFY2(differing * 1000 <= DifferingPerMille * a.width() * a.height(), qPrintable(seen));
}

QTEST_GUILESS_MAIN(TestIcons)
#include "test_icons.moc"
