// The packaged program as a user gets it: installed with apt into a fresh Debian root, which
// test_package.sh prepares and names in EPITROCHOID_ROOT, and started there under that root's
// own Xvfb. It opens its window and draws the first picture, pixel for pixel.
#include "ProgramSession.h"
#include "ScreenPicture.h"

#include <QTest>

class TestPackageX11 : public QObject {
    Q_OBJECT
private slots:
    void installedProgramDrawsTheFirstPicture();
};

void TestPackageX11::installedProgramDrawsTheFirstPicture()
{
    const QString root = qEnvironmentVariable("EPITROCHOID_ROOT");
    QVERIFY2(QFile::exists(root + "/usr/bin/epitrochoid"), "EPITROCHOID_ROOT names no root with the program installed");
    TProgramSession F(1, {1280, 1024}, root);
    QVERIFY(F.Start());
    QCOMPARE(F.WindowRect, QRect(283, 255, 714, 514));   // the client area, centred
    const QImage first = ExpectedPicture(TPicture{});
    QVERIFY(WaitUntilShown([&] { return F.Client.grab({F.WindowRect.topLeft(), QSize(546, 514)}); }, first,
                           "installed-first-picture"));
    // Nothing on stderr: the fonts and Qt's translations came with the package.
    QVERIFY(F.ClosesCleanly());
}

QTEST_GUILESS_MAIN(TestPackageX11)
#include "test_package_x11.moc"
