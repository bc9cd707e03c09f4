// Keeping the picture, on Qt's offscreen platform: the SVG canvas against the redraw routine's
// own calls, the saved files and their metadata, the file types, the commands' state and menu,
// the clipboard, and saving that fails (a read-only folder, a full disk, a file that cannot be
// replaced, a name too long) without harm.
#include "FormFixture.h"
#include "PictureCommands.h"
#include "PictureFile.h"
#include "SvgCanvas.h"
#include "TestMain.h"
#include "Unprivileged.h"

#include <QAccessible>
#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <unistd.h>

using TCall = TRecordingCanvas::TCall;

namespace {
// A form shown at its default size with its first picture, as the start-up tick leaves it.
struct TSaveFixture : TFixture {
    TSaveFixture()
        : TFixture(TPictures::Painted)
    {
        Show();
        Form.Button2Click(nullptr);
    }
    TPictureCommands &Commands() { return *Form.PictureCommands; }
};

// The SVG's elements in order: name and attributes.
struct TElement {
    QString Name;
    QXmlStreamAttributes Attributes;
    QString Text;
};
QList<TElement> Elements(const QByteArray &Svg)
{
    QList<TElement> elements;
    QXmlStreamReader reader(Svg);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            elements.append({reader.name().toString(), reader.attributes(), {}});
        else if (reader.isCharacters() && !reader.isWhitespace() && !elements.isEmpty())
            elements.last().Text += reader.text();
    }
    if (reader.hasError())
        qWarning() << "not well-formed:" << reader.errorString();
    return elements;
}

float Attribute(const TElement &Element, const char *Name)
{
    return Element.Attributes.value(QLatin1String(Name)).toFloat();
}
QString Text(const TElement &Element, const char *Name)
{
    return Element.Attributes.value(QLatin1String(Name)).toString();
}

// The pixels alone, whatever the image's format and device-pixel ratio.
QImage Pixels(QImage Image)
{
    Image.setDevicePixelRatio(1);
    return Image.convertToFormat(QImage::Format_RGB32);
}

// Runs a command; true if it succeeded.
bool Run(const QString &Program, const QStringList &Arguments)
{
    QProcess process;
    process.start(Program, Arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// A small tmpfs of the test's own, unmounted by the destructor.
struct TScratchMount {
    // No size: no mount.
    explicit TScratchMount(const QString &Size)
        : Path(Dir.path() + "/mnt")
    {
        Mounted = !Size.isEmpty() && QDir().mkpath(Path)
            && Run("mount", {"-t", "tmpfs", "-o", "size=" + Size, "tmpfs", Path});
    }
    ~TScratchMount()
    {
        if (Mounted)
            Run("umount", {Path});
    }
    QTemporaryDir Dir;
    QString Path;
    bool Mounted = false;
};

QMessageBox *MessageBox(QWidget &Form)
{
    const auto boxes = Form.findChildren<QMessageBox *>();
    for (QMessageBox *box : boxes)
        if (box->isVisible())
            return box;
    return nullptr;
}
}   // namespace

class TestSave : public QObject {
    Q_OBJECT
private slots:
    void svgHoldsTheRedrawsCalls_data();
    void svgHoldsTheRedrawsCalls();
    void svgNumbersIgnoreTheLocale();

    void savesEachFileType_data();
    void savesEachFileType();
    void suggestedNameSaysWhatThePictureIs();
    void dialogListsTheSizesAndSavesWithoutBlocking();

    void commandsNeedAPicture();
    void menuShowsTheDrawingAreasActions();
    void copyPutsBothTypesOnTheClipboard();

    void failureKeepsTheOldFileAndGoesOn_data();
    void failureKeepsTheOldFileAndGoesOn();
};

void TestSave::svgHoldsTheRedrawsCalls_data()
{
    QTest::addColumn<bool>("grid");
    QTest::addColumn<uint>("curveColour");
    QTest::addColumn<uint>("backgroundColour");
    QTest::newRow("default picture") << false << uint(TAlphaColors::Blueviolet) << uint(TAlphaColors::Black);
    QTest::newRow("grid, translucent colours") << true << 0x80FF0000u << 0x40102030u;
}

// The document holds the background and exactly the redraw's lines, at its coordinates, with its
// colours and dotted dash: nothing of the picture is computed twice.
void TestSave::svgHoldsTheRedrawsCalls()
{
    QFETCH(bool, grid);
    QFETCH(uint, curveColour);
    QFETCH(uint, backgroundColour);
    TPicture picture;
    picture.ShowGrid = grid;
    picture.CurveColor = curveColour;
    picture.BackgroundColor = backgroundColour;
    TRecordingCanvas recorder(714, 514);
    DrawPicture(recorder, picture);
    TSvgCanvas svg({714, 514}, {546, 514}, QStringLiteral("星 & <形>"), QStringLiteral("说明"));
    DrawPicture(svg, picture);

    const QList<TElement> elements = Elements(svg.Document());
    QCOMPARE(elements.value(0).Name, "svg");
    QCOMPARE(Text(elements[0], "viewBox"), "0 0 546 514");
    QCOMPARE(Text(elements[0], "width"), "546");
    QCOMPARE(elements.value(1).Text, "星 & <形>");
    QCOMPARE(elements.value(2).Text, "说明");
    const TElement &background = elements.value(3);
    QCOMPARE(background.Name, "rect");
    QCOMPARE(Text(background, "width"), "546");
    QCOMPARE(Text(background, "fill"), QColor::fromRgba(backgroundColour).name());
    QCOMPARE(
        Attribute(background, "fill-opacity") * 255, qAlpha(backgroundColour) == 255 ? 0 : qAlpha(backgroundColour));

    const auto lines = recorder.Lines();
    QCOMPARE(lines.size(), grid ? 628u + 28 + 26 : 628u);
    TElement group;
    size_t line = 0;
    for (const TElement &element : elements.mid(4)) {
        if (element.Name == "g") {
            group = element;
            continue;
        }
        QCOMPARE(element.Name, "line");
        QVERIFY(line < lines.size());
        const auto &expected = lines[line++];
        QCOMPARE(Attribute(element, "x1"), expected.Pt1.X);
        QCOMPARE(Attribute(element, "y1"), expected.Pt1.Y);
        QCOMPARE(Attribute(element, "x2"), expected.Pt2.X);
        QCOMPARE(Attribute(element, "y2"), expected.Pt2.Y);
        QCOMPARE(Text(group, "stroke"), QColor::fromRgba(expected.Stroke.Color).name());
        QCOMPARE(Text(group, "stroke-dasharray"), "1 1");
        QCOMPARE(Text(group, "stroke-width"), "1");
        const int alpha = qAlpha(expected.Stroke.Color);
        QCOMPARE(qRound(Attribute(group, "stroke-opacity") * 255), alpha == 255 ? 0 : alpha);
    }
    QCOMPARE(line, lines.size());
}

void TestSave::svgNumbersIgnoreTheLocale()
{
    QLocale::setDefault(QLocale(QLocale::German));
    TPicture picture;
    picture.b = 0.37;
    TSvgCanvas svg({714, 514}, {546, 514});
    DrawPicture(svg, picture);
    QLocale::setDefault(QLocale::c());
    QVERIFY(svg.Document().contains("x1=\"") && svg.Document().contains('.'));
    QVERIFY(!QRegularExpression("\"[-0-9]+,[0-9]").match(QString::fromUtf8(svg.Document())).hasMatch());
}

void TestSave::savesEachFileType_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("factor");   // of the screen's size
    using T = TPictureCommands;
    QTest::newRow("PNG as on screen") << "星形 图片.png" << int(T::PngAsOnScreen) << QByteArray("png") << 1;
    QTest::newRow("PNG twice") << "star.png" << int(T::PngTwice) << QByteArray("png") << 2;
    QTest::newRow("PNG four times") << "star.PNG" << int(T::PngFourTimes) << QByteArray("png") << 4;
    QTest::newRow("SVG") << "星形 图片.svg" << int(T::Svg) << QByteArray("svg") << 1;
    QTest::newRow(".svg with a PNG type") << "star.svg" << int(T::PngTwice) << QByteArray("svg") << 1;
    QTest::newRow(".png with the SVG type") << "star.png" << int(T::Svg) << QByteArray("png") << 1;
    QTest::newRow("other extension: the type's") << "star.v2" << int(T::PngTwice) << QByteArray("png") << 2;
}

void TestSave::savesEachFileType()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    QFETCH(QByteArray, format);
    QFETCH(int, factor);
    TSaveFixture f;
    QTemporaryDir dir;
    const QString file = dir.filePath(name);
    QVERIFY(f.Commands().SavePicture(file, TPictureCommands::TFileType(type)));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {name});
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    if (format == "svg") {
        QVERIFY(bytes.startsWith("<?xml"));
        const QList<TElement> elements = Elements(bytes);
        QCOMPARE(elements.value(1).Text, "外旋轮线星形");
        QVERIFY(elements.value(2).Text.contains("a = 15，b = 0.2，c = 5，网格颜色 #FFF8F8FF，绘图颜色 #FF8A2BE2，"
                                                "背景颜色 #FF000000，不显示网格"));
        QVERIFY(elements.value(2).Text.contains("epitrochoid " PROJECT_VERSION));
        QCOMPARE(
            std::count_if(elements.cbegin(), elements.cend(), [](const TElement &e) { return e.Name == "line"; }), 628);
        return;
    }
    QImage image;
    QVERIFY(image.loadFromData(bytes, "png"));
    // The picture the program draws at that ratio; at the screen's, the one it shows.
    QCOMPARE(image.size(), QSize(546, 514) * factor);
    TImageCanvas canvas;
    canvas.SetGeometry({714, 514}, {546, 514}, factor);
    DrawPicture(canvas, f.Form.Picture());
    QCOMPARE(Pixels(image), Pixels(canvas.Image()));
    if (factor == 1)
        QCOMPARE(Pixels(image), Pixels(f.Form.PaintBox1->Picture()));
    QCOMPARE(image.text("Title"), "外旋轮线星形");
    QCOMPARE(image.text("Description"),
        "a = 15，b = 0.2，c = 5，网格颜色 #FFF8F8FF，绘图颜色 #FF8A2BE2，背景颜色 #FF000000，不显示网格");
    QCOMPARE(image.text("Software"), "epitrochoid " PROJECT_VERSION);
}

void TestSave::suggestedNameSaysWhatThePictureIs()
{
    TSaveFixture f;
    QCOMPARE(f.Commands().SuggestedBaseName(), "epitrochoid-a15-b0.2-c5");
    // A decimal comma in the labels stays out of the name.
    QLocale::setDefault(QLocale(QLocale::German));
    f.Form.TrackBar2->SetValue(37);
    f.Form.TrackBar3->SetValue(25.5);
    QLocale::setDefault(QLocale::c());
    QCOMPARE(f.Commands().SuggestedBaseName(), "epitrochoid-a15-b0.37-c2.55");
}

void TestSave::dialogListsTheSizesAndSavesWithoutBlocking()
{
    TSaveFixture f;
    QTemporaryDir dir;
    f.Commands().SaveAction->trigger();   // returns at once: the dialog is window-modal, open()ed
    QFileDialog *dialog = f.Commands().Dialog();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), "图片另存为");
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->nameFilters(),
        (QStringList {"PNG 图像，546 × 514（与屏幕相同） (*.png)", "PNG 图像，1092 × 1028（2 倍） (*.png)",
            "PNG 图像，2184 × 2056（4 倍） (*.png)", "SVG 矢量图 (*.svg)"}));
    QCOMPARE(dialog->findChild<QLineEdit *>("fileNameEdit")->text(), "epitrochoid-a15-b0.2-c5.png");
    // The SVG type chosen: a name without an extension gets .svg.
    dialog->setDirectory(dir.path());
    dialog->selectNameFilter(dialog->nameFilters().last());
    emit dialog->filterSelected(dialog->nameFilters().last());
    dialog->findChild<QLineEdit *>("fileNameEdit")->setText("星形");
    QMetaObject::invokeMethod(dialog, "accept");
    QVERIFY(QFileInfo::exists(dir.filePath("星形.svg")));
    // Opened again, the last type stays chosen and the name follows it.
    f.Commands().SaveAction->trigger();
    QCOMPARE(dialog->selectedNameFilter(), "SVG 矢量图 (*.svg)");
    QCOMPARE(dialog->findChild<QLineEdit *>("fileNameEdit")->text(), "epitrochoid-a15-b0.2-c5.svg");
    dialog->reject();
}

void TestSave::commandsNeedAPicture()
{
    TForm1 form;
    form.Timer1->SetInterval(0);
    form.show();
    TPictureCommands &commands = *form.PictureCommands;
    QCOMPARE(commands.CopyAction->shortcut(), QKeySequence(QKeySequence::Copy));
    QCOMPARE(commands.SaveAction->shortcut(), QKeySequence(QKeySequence::Save));
    QCOMPARE(commands.SaveAction->shortcutContext(), Qt::WindowShortcut);
    // Before the first picture.
    QVERIFY(!commands.CopyAction->isEnabled());
    QVERIFY(!commands.SaveAction->isEnabled());
    form.Button2Click(nullptr);
    QVERIFY(commands.CopyAction->isEnabled());
    QVERIFY(commands.SaveAction->isEnabled());
    // A drawing area of no width: nothing to keep, until it is wide again.
    form.resize(100, 514);
    QCOMPARE(form.PaintBox1->width(), 0);
    QVERIFY(!commands.CopyAction->isEnabled());
    QVERIFY(!commands.SaveAction->isEnabled());
    form.resize(714, 514);
    QVERIFY(commands.SaveAction->isEnabled());
}

void TestSave::menuShowsTheDrawingAreasActions()
{
    TSaveFixture f;
    // Another command added to the drawing area shows in the menu too, in order.
    QAction other(QStringLiteral("其他"));
    f.Form.PaintBox1->insertAction(f.Commands().CopyAction, &other);
    f.Form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.Form));
    for (const auto &[key, modifiers] : {std::pair {Qt::Key_Menu, Qt::NoModifier}, {Qt::Key_F10, Qt::ShiftModifier}}) {
        f.Form.TrackBar1->setFocus();
        QTest::keyClick(f.Form.TrackBar1, key, modifiers);
        QMenu *menu = f.Form.PaintBox1->Menu();
        QVERIFY(menu->isVisible());
        QCOMPARE(menu->accessibleName(), "绘图区菜单");
        // The undo history's entries come first; then the one added here, copy and save.
        QCOMPARE(menu->actions(), f.Form.PaintBox1->actions());
        QCOMPARE(menu->actions().mid(menu->actions().size() - 3),
            (QList<QAction *> {&other, f.Commands().CopyAction, f.Commands().SaveAction}));
        QVERIFY(f.Form.PaintBox1->rect().contains(f.Form.PaintBox1->mapFromGlobal(menu->geometry().topLeft())));
        // What a screen reader announces: the menu, each entry's name and shortcut (the AT-SPI
        // bridge gives the accelerator as the entry's key binding).
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(menu);
        QCOMPARE(accessible->text(QAccessible::Name), "绘图区菜单");
        QCOMPARE(accessible->childCount(), menu->actions().size());
        for (const auto &[action, name, keys] : {std::tuple {f.Commands().CopyAction, "复制图片", QKeySequence::Copy},
                 {f.Commands().SaveAction, "图片另存为…", QKeySequence::Save}}) {
            QAccessibleInterface *entry = accessible->child(int(menu->actions().indexOf(action)));
            QCOMPARE(entry->role(), QAccessible::MenuItem);
            QCOMPARE(entry->text(QAccessible::Name), name);
            QCOMPARE(entry->text(QAccessible::Accelerator), QKeySequence(keys).toString());
        }
        menu->close();
    }
    // A right click on the drawing area.
    QContextMenuEvent click(QContextMenuEvent::Mouse, {10, 10}, f.Form.PaintBox1->mapToGlobal(QPoint(10, 10)));
    QCoreApplication::sendEvent(f.Form.PaintBox1, &click);
    QVERIFY(f.Form.PaintBox1->Menu()->isVisible());
    QCOMPARE(f.Form.PaintBox1->Menu()->actions(), f.Form.PaintBox1->actions());
}

void TestSave::copyPutsBothTypesOnTheClipboard()
{
    TSaveFixture f;
    f.Form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.Form));
    const QImage shown = f.Form.PaintBox1->Picture().convertToFormat(QImage::Format_RGB32);
    // A colour picked since the last redraw is not on the screen yet: nor in what is copied.
    f.Form.ComboColorBox3->SetColor(0xFF336699);
    QTest::keySequence(&f.Form, QKeySequence::Copy);
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data && data->hasImage());
    QCOMPARE(qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_RGB32), shown);
    QVERIFY(data->data("image/svg+xml").contains("<svg"));
    // The next redraw changes the picture, not what was copied.
    f.Form.TrackBar1->SetValue(3);
    QVERIFY(f.Form.PaintBox1->Picture().convertToFormat(QImage::Format_RGB32) != shown);
    data = QGuiApplication::clipboard()->mimeData();
    QCOMPARE(qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_RGB32), shown);
}

void TestSave::failureKeepsTheOldFileAndGoesOn_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason");
    // On a folder of the test's own, as an unprivileged user: root writes anywhere.
    QTest::newRow("folder without write permission") << "no permission"
                                                     << "Permission denied";
    QTest::newRow("missing folder") << "missing folder"
                                    << "No such file or directory";
    QTest::newRow("name too long") << "long name"
                                   << "File name too long";
    // On a tmpfs of the test's own, mounted as root.
    QTest::newRow("read-only folder") << "mount, read-only"
                                      << "Read-only file system";
    QTest::newRow("existing file on a read-only folder") << "mount, read-only, existing"
                                                         << "Read-only file system";
    QTest::newRow("existing file that cannot be replaced") << "mount, immutable, existing"
                                                           << "Operation not permitted";
    QTest::newRow("full disk") << "mount, full"
                               << "No space left on device";
    QTest::newRow("full disk, existing file") << "mount, full, existing"
                                              << "No space left on device";
}

void TestSave::failureKeepsTheOldFileAndGoesOn()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    const bool needsMount = setup.contains("mount");
    if (needsMount && geteuid() != 0)
        QSKIP("mounting a file system of the test's own needs root");
    TScratchMount mount(needsMount ? "256k" : "");   // unmounted however the test ends
    if (needsMount && !mount.Mounted)
        QSKIP("cannot mount a tmpfs here");
    QString folder = mount.Path;
    if (!needsMount) {
        QVERIFY(QDir().mkpath(folder));
        // Open to the unprivileged user; the folder itself only to read, in that row.
        QFile::setPermissions(mount.Dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                    | QFile::ReadOther | QFile::ExeOther);
        const QFile::Permissions write = setup.contains("no permission") ? QFile::Permissions()
                                                                         : QFile::WriteOwner | QFile::WriteOther;
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther | write);
    }
    const QString file = folder
        + (setup.contains("long name")            ? "/" + QString(300, 'x') + ".png"
              : setup.contains("missing folder") ? "/missing/星形 图片.png"
                                                  : "/星形 图片.png");
    const QByteArray old = "the old picture";
    if (setup.contains("existing")) {
        QFile existing(file);
        QVERIFY(existing.open(QIODevice::WriteOnly) && existing.write(old) == old.size());
    }
    if (setup.contains("full")) {
        // Filled up to the last byte.
        QFile filler(folder + "/filler");
        QVERIFY(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) { }
    }
    if (setup.contains("read-only"))
        QVERIFY(Run("mount", {"-o", "remount,ro", folder}));
    const bool immutable = setup.contains("immutable");
    if (immutable && !Run("chattr", {"+i", file}))
        QSKIP("the file system cannot make a file immutable");
    const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);

    TSaveFixture f;
    {
        const TUnprivileged unprivileged(!needsMount);
        QVERIFY(!f.Commands().SavePicture(file, TPictureCommands::PngFourTimes));
    }
    if (immutable)
        Run("chattr", {"-i", file});

    QMessageBox *box = MessageBox(f.Form);
    QVERIFY(box);
    QVERIFY2(box->text().contains(file) && box->text().contains(reason), qPrintable(box->text()));
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), before);
    if (setup.contains("existing")) {
        QFile existing(file);
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), old);
    }
    // The program goes on drawing.
    box->close();
    const QImage shown = f.Form.PaintBox1->Picture().copy();
    f.Form.TrackBar1->SetValue(7);
    QCOMPARE(f.Form.a, 7.0);
    QVERIFY(f.Form.PaintBox1->Picture() != shown);
}

APPLICATION_TEST_MAIN(TestSave)
#include "test_save.moc"
