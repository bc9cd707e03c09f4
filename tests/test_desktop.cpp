// The program as a desktop citizen, on Qt's offscreen platform: its identity (name, desktop
// entry, window icon), Qt's dialogs in the panel's language, where the keyboard starts, and
// what it says when no font can show its texts.
#include "ComboColorBox.h"
#include "TestMain.h"
#include "Unit1.h"

#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

class TestDesktop : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void identityMatchesTheDesktopEntry();
    void windowCarriesTheIcon();
    void colourChooserSpeaksChinese();
    void keyboardStartsAtTheFirstSlider();
    void missingFontIsReportedOnce_data();
    void missingFontIsReportedOnce();
};

void TestDesktop::initTestCase()
{
    Application->Initialize();
}

void TestDesktop::identityMatchesTheDesktopEntry()
{
    const QString id = QGuiApplication::desktopFileName();
    QCOMPARE(id, QString("epitrochoid"));
    QCOMPARE(QCoreApplication::applicationName(), id);
    QCOMPARE(QCoreApplication::applicationVersion(), QString(PROJECT_VERSION));
    // The launcher the desktop matches the window with carries the same name, and names the
    // same icon and program.
    QCOMPARE(QFileInfo(DESKTOP_ENTRY).fileName(), id + ".desktop");
    QSettings entry(DESKTOP_ENTRY, QSettings::IniFormat);
    entry.beginGroup("Desktop Entry");
    QCOMPARE(entry.value("Icon").toString(), id);
    // The file the desktop hands over, if any, is the picture to open.
    QCOMPARE(entry.value("Exec").toString(), QFileInfo(EPITROCHOID_PATH).fileName() + " %f");
    QVERIFY(QFile::exists(QStringLiteral(ICON_DIR "/%1.svg").arg(id)));
}

void TestDesktop::windowCarriesTheIcon()
{
    TForm1 form;
    form.show();
    QCOMPARE(form.windowTitle(), QString("Form1"));
    const QIcon icon = form.windowIcon();
    QCOMPARE(icon.cacheKey(), QApplication::windowIcon().cacheKey());
    // Drawn at every size a desktop asks for, so none is a blurred scaling of another.
    const QList<QSize> sizes = icon.availableSizes();
    for (int size : {16, 24, 32, 48, 64, 128})
        QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
    // A dark rounded square: transparent corners, a dark tile, the violet star in the middle.
    const QImage image = icon.pixmap(QSize(64, 64), 1.0).toImage();
    QCOMPARE(image.size(), QSize(64, 64));
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(63, 63)), 0);
    const QRgb tile = image.pixel(32, 6);
    QVERIFY(qAlpha(tile) == 255 && qGray(tile) < 60);
    int violet = 0;
    for (int y = 16; y < 48; ++y)
        for (int x = 16; x < 48; ++x) {
            const QColor c = image.pixelColor(x, y);
            violet += c.blue() > 150 && c.red() > 90 && c.green() < c.red();
        }
    QVERIFY2(violet > 100, qPrintable(QString::number(violet)));
}

void TestDesktop::colourChooserSpeaksChinese()
{
    TForm1 form;
    form.show();
    QTest::keyClick(form.ComboColorBox2, Qt::Key_Return);
    QColorDialog *dialog = form.ComboColorBox2->Dialog();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QString("选择颜色"));
    QStringList buttons;
    for (const QPushButton *button : dialog->findChild<QDialogButtonBox *>()->findChildren<QPushButton *>())
        buttons << button->text();
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"取消", "确定"}));
    dialog->reject();
}

void TestDesktop::keyboardStartsAtTheFirstSlider()
{
    TForm1 form;
    QCOMPARE(form.focusWidget(), static_cast<QWidget *>(nullptr));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(form.TrackBar1));
    // The first key goes to it: the picture follows.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
    QCOMPARE(form.a, 0.0);
}

void TestDesktop::missingFontIsReportedOnce_data()
{
    // The one directory of fonts the program may use, "none" for no font at all, or empty for
    // the system's fonts.
    QTest::addColumn<QString>("fontDir");
    QTest::addColumn<bool>("reported");
    QTest::newRow("no font at all") << "none" << true;
    QTest::newRow("Latin fonts only") << "/usr/share/fonts/truetype/dejavu" << true;
    QTest::newRow("the system's fonts") << "" << false;
}

void TestDesktop::missingFontIsReportedOnce()
{
    QFETCH(QString, fontDir);
    QFETCH(bool, reported);
    if (fontDir.startsWith('/') && !QFileInfo(fontDir).isDir())
        QSKIP("no Latin font directory to restrict the program to");

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", dir.path());
    if (!fontDir.isEmpty()) {
        QFile config(dir.filePath("fonts.conf"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(QStringLiteral("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                    "<fontconfig>%1<cachedir>%2</cachedir></fontconfig>\n")
                         .arg(fontDir.startsWith('/') ? "<dir>" + fontDir + "</dir>" : QString(), dir.filePath("cache"))
                         .toUtf8());
        config.close();
        environment.insert("FONTCONFIG_FILE", config.fileName());
    }
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(EPITROCHOID_PATH, {});
    QVERIFY(program.waitForStarted(5000));
    QByteArray errors;
    const auto read = [&] { return errors += program.readAllStandardError(); };
    if (reported)
        QVERIFY(QTest::qWaitFor([&] { return read().contains('\n'); }, 10000));
    // Well past the first picture (200 ms in): the window is up and has been painted, and more.
    QTest::qWait(1000);
    QCOMPARE(program.state(), QProcess::Running);
    const QStringList lines = QString::fromUtf8(read()).split('\n', Qt::SkipEmptyParts);
    program.kill();
    program.waitForFinished(3000);
    if (!reported) {
        QCOMPARE(lines, QStringList());
        return;
    }
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().startsWith("No installed font can show \"") && lines.first().contains("设置"),
             qPrintable(lines.first()));
}

APPLICATION_TEST_MAIN(TestDesktop)
#include "test_desktop.moc"
