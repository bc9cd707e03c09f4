// Saving through the window on Qt's offscreen platform: the save dialog, its types and the names
// it suggests, the names it refuses while open, the save on a worker while the window works,
// cancelled and with the window closed, and the question before a name the program completed
// replaces a file.
#include "SaveFixture.h"
#include "ImageCanvas.h"
#include "PictureCommands.h"
#include "PictureFormats.h"
#include "SavePicture.h"
#include "FaultySaves.h"
#include "ScratchFiles.h"
#include "SvgReading.h"
#include "TestMain.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>

#include <optional>

namespace {
// The types the dialog lists beyond PNG, SVG and PDF, and what they save: those this system can write.
struct TOtherType {
    const char *Name;
    TPictureFormat Format;
    const char *Patterns;
    const char *Reader;   // Qt's name of the format, as QImageReader finds it
    const char *Signature;   // how the format's files begin ('.' any byte)
};
constexpr TOtherType OtherTypes[] {{"JPEG", TPictureFormat::Jpeg, "*.jpg *.jpeg", "jpeg", "\xFF\xD8\xFF"},
    {"BMP", TPictureFormat::Bmp, "*.bmp", "bmp", "BM"}, {"WebP", TPictureFormat::Webp, "*.webp", "webp", "RIFF....WEBP"},
    {"TIFF", TPictureFormat::Tiff, "*.tif *.tiff", "tiff", "II*"}};

// The dialog's entry of such a type at the drawing area's size.
QString OtherFilter(const TOtherType &Type)
{
    return QStringLiteral("%1 图像，546 × 514 (%2)").arg(Type.Name, Type.Patterns);
}

// Moves along the list of types with the keyboard, as a user does in the dialog, to the Index'th.
void ChooseType(QFileDialog &Dialog, int Index)
{
    auto *types = Dialog.findChild<QComboBox *>("fileTypeCombo");
    types->setFocus();
    while (types->currentIndex() != Index)
        QTest::keyClick(types, types->currentIndex() < Index ? Qt::Key_Down : Qt::Key_Up);
}
}   // namespace

class TestSaveDialog : public QObject {
    Q_OBJECT
private slots:
    void suggestedNameSaysWhatThePictureIs();
    void dialogListsTheSizesAndSavesWithoutBlocking();
    void dialogSavesForAPlotter();
    void suggestedNameFollowsTheType_data();
    void suggestedNameFollowsTheType();
    void listsEveryTypeItWrites_data();
    void listsEveryTypeItWrites();
    void refusesANameWhileOpen_data();
    void refusesANameWhileOpen();
    void windowWorksDuringASave();
    void cancelLeavesNothing();
    void closingDuringASaveLeavesNothing();
    void nameCompletedByTheProgramAsksBeforeReplacing();
};

void TestSaveDialog::suggestedNameSaysWhatThePictureIs()
{
    TSaveFixture f;
    QCOMPARE(f.Commands().SuggestedBaseName(), "epitrochoid-a15-b0.2-c5");
    // A decimal comma in the labels stays out of the name.
    QLocale::setDefault(QLocale(QLocale::German));
    f.Form.TrackBar2->SetValue(37);
    f.Form.TrackBar3->SetValue(25.5);
    QLocale::setDefault(QLocale::c());
    QCOMPARE(f.Commands().SuggestedBaseName(), "epitrochoid-a15-b0.37-c2.55");
    // A typed 12.3 is 12.3000001907349 in single precision: the name says 12.3.
    f.Form.TrackBar1->SetValue(12.3f);
    QCOMPARE(f.Commands().SuggestedBaseName(), "epitrochoid-a12.3-b0.37-c2.55");
    QCOMPARE(f.Commands().SuggestedFileName(TPictureCommands::PngTwice), "epitrochoid-a12.3-b0.37-c2.55@2x.png");
    QCOMPARE(f.Commands().SuggestedFileName(TPictureCommands::PngFourTimes), "epitrochoid-a12.3-b0.37-c2.55@4x.png");
}

void TestSaveDialog::dialogListsTheSizesAndSavesWithoutBlocking()
{
    TSaveFixture f;
    QTemporaryDir dir;
    f.Commands().SaveAction->trigger();   // returns at once: the dialog is window-modal, open()ed
    QFileDialog *dialog = f.Commands().Dialog();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), "图片另存为");
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QStringList types {"PNG 图像，546 × 514（与屏幕相同） (*.png)", "PNG 图像，1092 × 1028（2 倍） (*.png)",
        "PNG 图像，2184 × 2056（4 倍） (*.png)", "SVG 矢量图 (*.svg)", "SVG（绘图仪、切割机） (*.svg)",
        "PDF 文档 (*.pdf)"};
    for (const TOtherType &type : OtherTypes)
        types << OtherFilter(type);
    QCOMPARE(dialog->nameFilters(), types);
    QCOMPARE(dialog->findChild<QLineEdit *>("fileNameEdit")->text(), "epitrochoid-a15-b0.2-c5.png");
    // The SVG type chosen: a name without an extension gets .svg.
    dialog->setDirectory(dir.path());
    dialog->selectNameFilter(dialog->nameFilters().at(3));
    emit dialog->filterSelected(dialog->nameFilters().at(3));
    dialog->findChild<QLineEdit *>("fileNameEdit")->setText("星形");
    QMetaObject::invokeMethod(dialog, "accept");
    // The dialog closes first; the picture is saved meanwhile.
    QVERIFY(!dialog->isVisible());
    QTRY_VERIFY(!f.Commands().IsSaving());
    QVERIFY(QFileInfo::exists(dir.filePath("星形.svg")));
    // Opened again, the last type stays chosen, the name follows it, and the folder is the last one.
    f.Commands().SaveAction->trigger();
    QCOMPARE(dialog->selectedNameFilter(), "SVG 矢量图 (*.svg)");
    QCOMPARE(dialog->findChild<QLineEdit *>("fileNameEdit")->text(), "epitrochoid-a15-b0.2-c5.svg");
    QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
    // Another size, another name: a second size does not replace the first. (The user is on the
    // list of types then: a name field with the focus keeps what it shows.)
    dialog->findChild<QComboBox *>("fileTypeCombo")->setFocus();
    dialog->selectNameFilter(dialog->nameFilters().at(1));
    emit dialog->filterSelected(dialog->nameFilters().at(1));
    QCOMPARE(dialog->findChild<QLineEdit *>("fileNameEdit")->text(), "epitrochoid-a15-b0.2-c5@2x.png");
    dialog->selectNameFilter(dialog->nameFilters().at(2));
    emit dialog->filterSelected(dialog->nameFilters().at(2));
    QCOMPARE(dialog->findChild<QLineEdit *>("fileNameEdit")->text(), "epitrochoid-a15-b0.2-c5@4x.png");
    // A name the user typed stays as it is.
    dialog->findChild<QLineEdit *>("fileNameEdit")->setText("mine.png");
    dialog->findChild<QComboBox *>("fileTypeCombo")->setFocus();
    dialog->selectNameFilter(dialog->nameFilters().at(0));
    emit dialog->filterSelected(dialog->nameFilters().at(0));
    QCOMPARE(dialog->findChild<QLineEdit *>("fileNameEdit")->text(), "mine.png");
    dialog->reject();
}

// The plotter's type, fifth: its own suggested name, and a name without an extension gets .svg.
void TestSaveDialog::dialogSavesForAPlotter()
{
    TSaveFixture f;
    QTemporaryDir dir;
    f.Commands().SaveAction->trigger();
    QFileDialog *dialog = f.Commands().Dialog();
    QCOMPARE(dialog->nameFilters().at(4), "SVG（绘图仪、切割机） (*.svg)");
    auto *name = dialog->findChild<QLineEdit *>("fileNameEdit");
    dialog->findChild<QComboBox *>("fileTypeCombo")->setFocus();
    for (const int type : {3, 4}) {
        dialog->selectNameFilter(dialog->nameFilters().at(type));
        emit dialog->filterSelected(dialog->nameFilters().at(type));
    }
    QCOMPARE(name->text(), "epitrochoid-a15-b0.2-c5-plotter.svg");
    dialog->setDirectory(dir.path());
    name->setText("星形");
    QMetaObject::invokeMethod(dialog, "accept");
    QTRY_VERIFY(!f.Commands().IsSaving());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList {"星形.svg"});
    const TPlotterFileRead file = ReadPlotterFile(Contents(dir.filePath("星形.svg")));
    QCOMPARE(file.Layers.size(), 1);
    QCOMPARE(file.Layers[0].Label, "曲线");
    // Opened again, the plotter's type stays chosen.
    f.Commands().SaveAction->trigger();
    QCOMPARE(dialog->selectedNameFilter(), dialog->nameFilters().at(4));
    QCOMPARE(name->text(), "epitrochoid-a15-b0.2-c5-plotter.svg");
    dialog->reject();
}

void TestSaveDialog::suggestedNameFollowsTheType_data()
{
    QTest::addColumn<int>("from");   // the types, in the dialog's order
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("typed");   // none: the name the dialog suggested for From
    QTest::addColumn<QString>("name");
    const QString base = "epitrochoid-a15-b0.2-c5";
    QTest::newRow("PNG 4 倍 to SVG") << 2 << 3 << QString() << base + ".svg";
    QTest::newRow("PNG 4 倍 to PNG") << 2 << 0 << QString() << base + ".png";
    QTest::newRow("PNG to PNG 2 倍") << 0 << 1 << QString() << base + "@2x.png";
    QTest::newRow("plotter's SVG to PNG") << 4 << 0 << QString() << base + ".png";
    QTest::newRow("plotter's SVG to SVG") << 4 << 3 << QString() << base + ".svg";
    QTest::newRow("SVG to plotter's SVG") << 3 << 4 << QString() << base + "-plotter.svg";
    QTest::newRow("PNG 2 倍 to PNG 4 倍") << 1 << 2 << QString() << base + "@4x.png";
    QTest::newRow("suggested for another type") << 0 << 4 << base + "@2x.png" << base + "-plotter.svg";
    // What the user typed keeps its base; Qt gives it the new type's extension.
    QTest::newRow("typed, to SVG") << 0 << 3 << "星形.png"
                                   << "星形.svg";
    QTest::newRow("typed with marks, to SVG") << 2 << 3 << "mine@4x.png"
                                              << "mine@4x.svg";
    QTest::newRow("typed, to the plotter's") << 0 << 4 << "星形.png"
                                             << "星形.svg";
    QTest::newRow("typed without an extension") << 0 << 3 << "星形"
                                                << "星形";
    QTest::newRow("PNG 4 倍 to JPEG") << 2 << 6 << QString() << base + ".jpg";
    QTest::newRow("JPEG to BMP") << 6 << 7 << QString() << base + ".bmp";
    QTest::newRow("BMP to PNG 2 倍") << 7 << 1 << QString() << base + "@2x.png";
    QTest::newRow("PDF to JPEG") << 5 << 6 << QString() << base + ".jpg";
    QTest::newRow("typed, to JPEG") << 0 << 6 << "星形.png"
                                    << "星形.jpg";
}

// The user moves along the list of types with the keyboard, as in the dialog.
void TestSaveDialog::suggestedNameFollowsTheType()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, typed);
    QFETCH(QString, name);
    TSaveFixture f;
    f.Commands().SaveAction->trigger();
    QFileDialog *dialog = f.Commands().Dialog();
    auto *field = dialog->findChild<QLineEdit *>("fileNameEdit");
    ChooseType(*dialog, from);
    QCOMPARE(field->text(), f.Commands().SuggestedFileName(TPictureCommands::TFileType(from)));
    if (!typed.isNull())
        field->setText(typed);
    ChooseType(*dialog, to);
    QCOMPARE(dialog->selectedNameFilter(), dialog->nameFilters().at(to));
    QCOMPARE(field->text(), name);
    dialog->reject();
}

void TestSaveDialog::listsEveryTypeItWrites_data()
{
    QTest::addColumn<int>("type");   // in OtherTypes
    QTest::addColumn<QString>("saved");   // the name typed without an extension
    QTest::newRow("JPEG") << 0 << "星形.jpg";
    QTest::newRow("BMP") << 1 << "星形.bmp";
    QTest::newRow("WebP") << 2 << "星形.webp";
    QTest::newRow("TIFF") << 3 << "星形.tif";
}

// JPEG, BMP, WebP and TIFF are listed after PNG, SVG and PDF, each with its extensions and the
// picture's size: chosen, the suggested name takes the type's extension, a name typed without one
// gets it, and the file is one of the type's at the drawing area's size.
void TestSaveDialog::listsEveryTypeItWrites()
{
    QFETCH(int, type);
    QFETCH(QString, saved);
    const TOtherType &other = OtherTypes[type];
    TSaveFixture f;
    QTemporaryDir dir;
    f.Commands().SaveAction->trigger();
    QFileDialog *dialog = f.Commands().Dialog();
    const int index = int(dialog->nameFilters().indexOf(OtherFilter(other)));
    QVERIFY2(index >= 6, qPrintable(dialog->nameFilters().join('\n')));
    dialog->setDirectory(dir.path());
    ChooseType(*dialog, index);
    auto *field = dialog->findChild<QLineEdit *>("fileNameEdit");
    QCOMPARE(field->text(), "epitrochoid-a15-b0.2-c5." + QFileInfo(saved).suffix());
    field->setFocus();
    field->setText("星形");
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(!dialog->isVisible());
    QTRY_VERIFY(!f.Commands().IsSaving());
    QVERIFY(!MessageBox(f.Form));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList {saved});
    QFile file(dir.filePath(saved));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray start = file.read(16);
    const QByteArray signature(other.Signature);
    for (qsizetype i = 0; i < signature.size(); ++i)
        QVERIFY2(signature[i] == '.' || start[i] == signature[i], start.toHex().constData());
    // Its pixels' size, where Qt has a reader for the type (WebP's and TIFF's are Qt's image
    // format plugins, which the program does not need).
    if (QImageReader::supportedImageFormats().contains(other.Reader)) {
        QImageReader reader(dir.filePath(saved));
        QCOMPARE(reader.format(), QByteArray(other.Reader));
        QCOMPARE(reader.size(), f.Form.PaintBox1->size());
    }
    // Opened again, the type stays chosen.
    f.Commands().SaveAction->trigger();
    QCOMPARE(dialog->selectedNameFilter(), OtherFilter(other));
    dialog->reject();
}

void TestSaveDialog::refusesANameWhileOpen_data()
{
    QTest::addColumn<QString>("typed");   // with PNG as on screen chosen
    QTest::addColumn<QString>("refused");   // how the message's reason starts; none: the name is taken
    QTest::addColumn<QString>("saved");   // the file written; none: nothing
    QTest::addColumn<QByteArray>("format");
    const auto unknown = [](const char *Extension) {
        return QStringLiteral("不能保存为“%1”文件；可用的扩展名是 .png、.svg、.jpg、.jpeg、.bmp").arg(Extension);
    };
    QTest::newRow("GIF") << "star.gif" << unknown(".gif") << QString() << QByteArray();
    QTest::newRow("upper-case GIF") << "STAR.GIF" << unknown(".GIF") << QString() << QByteArray();
    QTest::newRow("a PNG compressed") << "star.png.gz" << unknown(".gz") << QString() << QByteArray();
    QTest::newRow("an extension of letters and digits") << "star.x3d" << unknown(".x3d") << QString() << QByteArray();
    // The save would fail once the dialog had closed.
    QTest::newRow("a folder that is not there") << "nowhere/star.png"
                                                << "文件或文件夹不存在" << QString() << QByteArray();
    QTest::newRow("a name too long for the folder") << QString(300, u'星') + ".png"
                                                    << "文件名太长" << QString() << QByteArray();
    // Taken: the extension decides, in any case.
    QTest::newRow("upper-case PNG") << "STAR.PNG" << QString() << "STAR.PNG" << QByteArray("png");
    QTest::newRow("JPEG in mixed case, the PNG type chosen")
        << "star.JpEg" << QString() << "star.JpEg" << QByteArray("jpeg");
    QTest::newRow("no extension: the type's") << "星形" << QString() << "星形.png" << QByteArray("png");
    QTest::newRow("a dot at the end: the type's extension after it")
        << "星形." << QString() << "星形.png" << QByteArray("png");
    QTest::newRow("dots in the name") << "star.v2.bmp" << QString() << "star.v2.bmp" << QByteArray("bmp");
    // A folder is entered, nothing asked, and the name is for the file in it.
    QTest::newRow("a folder") << "sub" << QString() << QString() << QByteArray();
    QTest::newRow("a folder named like a picture") << "pictures.png" << QString() << QString() << QByteArray();
}

// A name whose type the program does not write is refused while the dialog is open: a message
// says why, the dialog stays with the name as typed, nothing is written; once the message is
// closed, a name mended is saved.
void TestSaveDialog::refusesANameWhileOpen()
{
    QFETCH(QString, typed);
    QFETCH(QString, refused);
    QFETCH(QString, saved);
    QFETCH(QByteArray, format);
    TSaveFixture f;
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir("sub") && QDir(dir.path()).mkdir("pictures.png"));
    f.Commands().SaveAction->trigger();
    QFileDialog *dialog = f.Commands().Dialog();
    dialog->setDirectory(dir.path());
    auto *field = dialog->findChild<QLineEdit *>("fileNameEdit");
    field->setFocus();
    field->setText(typed);
    QTest::keyClick(field, Qt::Key_Return);
    if (!saved.isEmpty()) {
        QVERIFY(!dialog->isVisible());
        QTRY_VERIFY(!f.Commands().IsSaving());
        QVERIFY(!MessageBox(f.Form));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList {saved});
        QCOMPARE(QImageReader(dir.filePath(saved)).format(), format);
        return;
    }
    QVERIFY(dialog->isVisible());
    QVERIFY(!f.Commands().IsSaving());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    if (refused.isEmpty()) {
        // Entered.
        QVERIFY(!MessageBox(f.Form));
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(dir.filePath(typed)).canonicalPath());
        QCOMPARE(field->text(), "");
        dialog->reject();
        return;
    }
    QMessageBox *box = MessageBox(f.Form);
    QVERIFY(box);
    QCOMPARE(box->parentWidget(), dialog);
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QVERIFY2(box->text().startsWith(
                 QStringLiteral("无法保存图片“%1”：%2").arg(QDir::toNativeSeparators(dir.filePath(typed)), refused)),
        qPrintable(box->text()));
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!MessageBox(f.Form));
    QVERIFY(dialog->isVisible());
    QCOMPARE(field->text(), typed);
    QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
    // Mended.
    field->setText("star.jpg");
    QTest::keyClick(field, Qt::Key_Return);
    QVERIFY(!dialog->isVisible());
    QTRY_VERIFY(!f.Commands().IsSaving());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList {"star.jpg"});
}

// While a picture is saved the window draws and every control works; the cursor is busy, saving
// and copying wait, and after half a second the progress shows in a window that blocks nothing.
void TestSaveDialog::windowWorksDuringASave()
{
    TSaveFixture f;
    QTemporaryDir dir;
    std::optional<THeldBands> held(std::in_place);
    const QString file = dir.filePath("slow.png");
    QVERIFY(f.Commands().StartSave(file, TPictureCommands::PngFourTimes));
    QVERIFY(f.Commands().IsSaving());
    QCOMPARE(f.Form.cursor().shape(), Qt::BusyCursor);
    QVERIFY(!f.Commands().SaveAction->isEnabled());
    QVERIFY(!f.Commands().CopyAction->isEnabled());
    const QImage before = f.Form.PaintBox1->Picture().copy();
    f.Form.TrackBar1->SetValue(9);
    QCOMPARE(f.Form.a, 9.0);
    QVERIFY(f.Form.PaintBox1->Picture() != before);
    QTRY_VERIFY(f.Commands().Progress() && f.Commands().Progress()->isVisible());
    QCOMPARE(f.Commands().Progress()->windowModality(), Qt::NonModal);
    held.reset();
    QTRY_VERIFY_WITH_TIMEOUT(!f.Commands().IsSaving(), 20000);
    QCOMPARE(f.Form.cursor().shape(), Qt::ArrowCursor);
    QVERIFY(f.Commands().SaveAction->isEnabled());
    QVERIFY(!MessageBox(f.Form));
    // The picture of the moment the save was asked for, not the one drawn since.
    TImageCanvas canvas;
    canvas.SetGeometry({714, 514}, {546, 514}, 4);
    TPicture asked = f.Form.Picture();
    asked.a = 15;
    DrawPicture(canvas, asked);
    QCOMPARE(Pixels(QImage(file)), Pixels(canvas.Image()));
}

// 取消 in the progress window: no new file, the old one as it was, no temporary file, no message.
void TestSaveDialog::cancelLeavesNothing()
{
    TSaveFixture f;
    QTemporaryDir dir;
    const QString file = dir.filePath("old.png");
    QFile old(file);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();
    const THeldBands held;
    QVERIFY(f.Commands().StartSave(file, TPictureCommands::PngFourTimes));
    QTRY_VERIFY(f.Commands().Progress() && f.Commands().Progress()->isVisible());
    QPushButton *cancel = f.Commands().Progress()->findChild<QPushButton *>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), "取消");
    cancel->click();
    QTRY_VERIFY_WITH_TIMEOUT(!f.Commands().IsSaving(), 20000);
    QVERIFY(!MessageBox(f.Form));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"old.png"});
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), "old");
    QVERIFY(f.Commands().SaveAction->isEnabled());
}

// The window closed and gone while a picture is saved: the save is cancelled and waited for.
void TestSaveDialog::closingDuringASaveLeavesNothing()
{
    QTemporaryDir dir;
    {
        TSaveFixture f;
        const THeldBands held;
        QVERIFY(f.Commands().StartSave(dir.filePath("new.png"), TPictureCommands::PngFourTimes));
        QTRY_VERIFY(BandsHeldForTests() > 0);   // under way
        f.Form.close();
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// A desktop's own dialog may hand back a name without an extension, having asked nothing: when
// the name with the type's extension is a file that exists, nothing is written before the user
// says to replace it. A name the dialog gave whole is saved at once (its dialog has asked).
void TestSaveDialog::nameCompletedByTheProgramAsksBeforeReplacing()
{
    TSaveFixture f;
    QTemporaryDir dir;
    QFile old(dir.filePath("star.png"));
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    old.close();
    const auto oldIsThere = [&] {
        QFile file(dir.filePath("star.png"));
        return file.open(QIODevice::ReadOnly) && file.readAll() == "old";
    };

    f.Commands().SaveChosenFile(dir.filePath("star"), TPictureCommands::PngAsOnScreen);
    QMessageBox *box = MessageBox(f.Form);
    QVERIFY(box);
    QVERIFY(box->text().contains(QDir::toNativeSeparators(dir.filePath("star.png"))));
    QVERIFY(!f.Commands().IsSaving());
    box->button(QMessageBox::No)->click();
    QTRY_VERIFY(!MessageBox(f.Form));
    QVERIFY(!f.Commands().IsSaving());
    QVERIFY(oldIsThere());

    f.Commands().SaveChosenFile(dir.filePath("star"), TPictureCommands::PngAsOnScreen);
    QVERIFY((box = MessageBox(f.Form)));
    box->button(QMessageBox::Yes)->click();
    QTRY_VERIFY(!f.Commands().IsSaving());
    QCOMPARE(QImage(dir.filePath("star.png")).size(), f.Form.PaintBox1->size());

    // Named whole, or new: no question.
    for (const QString &name : {QStringLiteral("star.png"), QStringLiteral("new")}) {
        f.Commands().SaveChosenFile(dir.filePath(name), TPictureCommands::PngAsOnScreen);
        QVERIFY2(!MessageBox(f.Form), qPrintable(name));
        QTRY_VERIFY(!f.Commands().IsSaving());
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), (QStringList {"new.png", "star.png"}));
}

APPLICATION_TEST_MAIN(TestSaveDialog)
#include "test_save_dialog.moc"
