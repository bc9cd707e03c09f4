// Opening a saved picture again, on Qt's offscreen platform: each way (the file dialog, a drop,
// the clipboard, a file named at start-up) sets the controls and shows one picture, the saved
// one, as one undo step; nothing opens before the first picture; and every bad file is refused
// with a message, changing nothing, quickly and in little memory.
#include "FormFixture.h"
#include "OpenCommands.h"
#include "PictureCommands.h"
#include "PictureFormats.h"
#include "PictureReader.h"
#include "PictureSamples.h"
#include "PictureText.h"
#include "ScratchFiles.h"
#include "TestMain.h"
#include "Unprivileged.h"

#include <QAction>
#include <QClipboard>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {
// The settings a user sets by hand before saving: typed values, the grid on, another colour.
void SetByHand(TForm1 &Form)
{
    Form.ComboColorBox2->SetColor(0xFF20B2AA);
    Form.TrackBar1->SetValue(12.3f);
    Form.TrackBar2->SetValue(37.5f);
    Form.TrackBar3->SetValue(25.25f);
    Form.CheckBox1->setChecked(true);
}

// A form shown at its default size with its first picture, as the start-up tick leaves it.
struct TOpenFixture : TFixture {
    TOpenFixture()
        : TFixture(TPictures::Painted)
    {
        Show();
        Form.Button2Click(nullptr);
        QObject::connect(Form.PaintBox1, &TPaintBox::PictureDrawn, [this] { ++Pictures; });
    }
    TOpenCommands &Commands() { return *Form.OpenCommands; }
    QUndoStack &Stack() { return Form.History->Stack(); }
    // Everything opening changes: the controls, their labels, the parameters, the picture.
    QString State() const
    {
        return QStringLiteral("%1 %2 %3 | %4 %5 %6 | %7 %8 %9 | %10 %11")
            .arg(Form.TrackBar1->Value())
            .arg(Form.TrackBar2->Value())
            .arg(Form.TrackBar3->Value())
            .arg(Form.Label4->Text(), Form.Label5->Text(), Form.Label6->Text())
            .arg(Form.a)
            .arg(Form.b)
            .arg(Form.c)
            .arg(PictureDescription(Form.Settings()), Form.PaintBox1->accessibleDescription());
    }
    QImage Shown() const { return Form.PaintBox1->Picture().convertToFormat(QImage::Format_RGB32); }
    // Saves the picture of settings set by hand as the file, and undoes them: their state.
    QString SaveSetByHand(const QString &File, TPictureCommands::TFileType Type)
    {
        SetByHand(Form);
        const QString state = State();
        if (!Form.PictureCommands->SavePicture(File, Type))
            return {};
        Stack().setIndex(0);
        return state;
    }
    int Pictures = 0;
};

QMessageBox *OpenBox()
{
    return qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
}

qint64 StatusKilobytes(const char *Field)
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(Field))
            return line.mid(qstrlen(Field) + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// How much the peak of resident memory grew while Run ran, in bytes; -1 where the kernel cannot
// reset the peak.
qint64 PeakGrowth(const std::function<void()> &Run)
{
    QFile clear("/proc/self/clear_refs");
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        return -1;
    clear.close();
    const qint64 before = StatusKilobytes("VmHWM:");
    Run();
    return (StatusKilobytes("VmHWM:") - before) * 1024;
}

QMimeData *FileList(const QStringList &Files)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &file : Files)
        urls << (file.contains("://") ? QUrl(file) : QUrl::fromLocalFile(file));
    data->setUrls(urls);
    return data;
}
}   // namespace

class TestOpen : public QObject {
    Q_OBJECT
private slots:
    void rangesAreTheSliders();
    void opensWhatWasSaved_data();
    void opensWhatWasSaved();
    void dialogOpensWithoutBlocking();
    void readsOneFileAtATimeOffTheUiThread();
    void dialogsStartInTheLastFolder();
    void dropOpensTheFirstFile();
    void pasteTakesThePictureOnTheClipboard();
    void pasteTakesARecordAsText_data();
    void pasteTakesARecordAsText();
    void nothingOpensBeforeTheFirstPicture();
    void fileNamedAtStartOpensAfterTheFirstPicture();
    void settingsGivenAtStartApplyAfterTheFirstPicture();
    void badFileChangesNothing_data();
    void badFileChangesNothing();
};

void TestOpen::rangesAreTheSliders()
{
    TForm1 form;
    for (const auto &[bar, range] :
        {std::pair {form.TrackBar1, XRange}, {form.TrackBar2, YRange}, {form.TrackBar3, DistanceRange}}) {
        QCOMPARE(bar->Min(), range.Min);
        QCOMPARE(bar->Max(), range.Max);
    }
}

void TestOpen::opensWhatWasSaved_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("type");
    QTest::newRow("PNG") << "star.png" << int(TPictureCommands::PngAsOnScreen);
    QTest::newRow("PNG at four times") << "star4.png" << int(TPictureCommands::PngFourTimes);
    QTest::newRow("SVG") << "star.svg" << int(TPictureCommands::Svg);
    QTest::newRow("SVG for a plotter") << "plotter.svg" << int(TPictureCommands::PlotterSvg);
    QTest::newRow("JPEG") << "star.jpg" << int(TPictureCommands::PngAsOnScreen);
    QTest::newRow("TIFF") << "star.tiff" << int(TPictureCommands::PngAsOnScreen);
    QTest::newRow("WebP") << "star.webp" << int(TPictureCommands::PngAsOnScreen);
    QTest::newRow("PDF") << "star.pdf" << int(TPictureCommands::Pdf);
    QTest::newRow("PNG of a larger window") << "large.png" << int(TPictureCommands::PngAsOnScreen);
    QTest::newRow("PNG of 1.0.0") << "old.png" << -1;
    QTest::newRow("SVG of 1.0.0") << "old.svg" << -1;
}

// The controls are set, labels, parameters and the drawing area's description follow, one
// picture shows, the saved one, and one undo gives back the star before.
void TestOpen::opensWhatWasSaved()
{
    QFETCH(QString, file);
    QFETCH(int, type);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    TOpenFixture saving;
    // Its record states another drawing area than the window that opens it has.
    if (file.startsWith("large"))
        saving.Form.resize(saving.Form.size() + QSize(101, 51));
    SetByHand(saving.Form);
    if (type >= 0) {
        QVERIFY(saving.Form.PictureCommands->SavePicture(path, TPictureCommands::TFileType(type)));
    } else {
        // What 1.0.0 wrote: the description, no record.
        const QByteArray description = PictureDescription(saving.Form.ShownSettings()).toUtf8();
        QVERIFY(WriteFile(path,
            file.endsWith(".png") ? Samples::Png({Samples::InternationalText("Description", description, true)})
                                  : Samples::Svg("<desc>" + description + "\nepitrochoid 1.0.0</desc>")));
    }

    TOpenFixture f;
    const QString before = f.State();
    const QImage shownBefore = f.Shown();
    const QSize window = f.Form.size(), drawingArea = f.Form.PaintBox1->size();
    QVERIFY(f.Commands().OpenPicture(path));
    QCOMPARE(f.State(), saving.State());
    // The window keeps its own size and drawing area, whatever the picture's.
    QCOMPARE(f.Form.size(), window);
    QCOMPARE(f.Form.PaintBox1->size(), drawingArea);
    if (saving.Form.size() == window)
        QCOMPARE(f.Shown(), saving.Shown());
    QCOMPARE(f.Pictures, 1);
    QCOMPARE(f.Form.ShownSettings().Grid, true);
    QCOMPARE(f.Stack().count(), 1);
    QCOMPARE(f.Form.History->UndoAction()->text(), "撤销 打开图片");

    f.Pictures = 0;
    f.Stack().undo();
    QCOMPARE(f.State(), before);
    QCOMPARE(f.Shown(), shownBefore);
    QCOMPARE(f.Pictures, 1);
    f.Stack().redo();
    QCOMPARE(f.State(), saving.State());
    QCOMPARE(f.Pictures, 2);
    // Opened again: nothing changes, no step.
    QVERIFY(f.Commands().OpenPicture(path));
    QCOMPARE(f.Stack().count(), 1);
}

void TestOpen::dialogOpensWithoutBlocking()
{
    TOpenFixture f;
    QTemporaryDir dir;
    const QString state = f.SaveSetByHand(dir.filePath("star.svg"), TPictureCommands::Svg);
    QVERIFY(!state.isEmpty());

    // Ctrl+O from the window; the entry sits in the drawing area's menu before copying.
    const QList<QAction *> actions = f.Form.PaintBox1->actions();
    QCOMPARE(actions.mid(actions.indexOf(f.Commands().OpenAction), 2),
        (QList<QAction *> {f.Commands().OpenAction, f.Commands().PasteAction}));
    QVERIFY(actions.indexOf(f.Commands().PasteAction) < actions.indexOf(f.Form.PictureCommands->CopyAction));
    QCOMPARE(f.Commands().OpenAction->shortcut(), QKeySequence(QKeySequence::Open));
    QCOMPARE(f.Commands().PasteAction->shortcut(), QKeySequence(QKeySequence::Paste));
    QTest::keySequence(&f.Form, QKeySequence::Open);
    QFileDialog *dialog = f.Commands().Dialog();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), "打开图片");
    QCOMPARE(dialog->accessibleName(), "打开图片");
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(dialog->nameFilters(),
        QStringList {"PNG、JPEG、WebP、TIFF、PDF 与 SVG 图片 (*.png *.jpg *.jpeg *.webp *.tif *.tiff *.pdf *.svg)"});
    dialog->setDirectory(dir.path());
    dialog->findChild<QLineEdit *>("fileNameEdit")->setText("star.svg");
    QMetaObject::invokeMethod(dialog, "accept");
    QVERIFY(!dialog->isVisible());
    QVERIFY(f.Commands().WaitForReading());
    QCOMPARE(f.State(), state);
    QCOMPARE(f.Stack().undoText(), "打开图片");
}

// The file is read on a worker: meanwhile the cursor is busy, the window goes on, and another
// opening, a paste or a drop is refused; once read, the settings are set as one step.
void TestOpen::readsOneFileAtATimeOffTheUiThread()
{
    TOpenFixture f;
    QTemporaryDir dir;
    const QString state = f.SaveSetByHand(dir.filePath("star.svg"), TPictureCommands::Svg);
    QVERIFY(WriteFile(dir.filePath("other.svg"), Samples::SvgWithRecord(SettingsRecord({3, 4, 5}))));
    const QString before = f.State();

    QVERIFY(f.Commands().StartOpen(dir.filePath("star.svg")));
    QVERIFY(f.Commands().IsReading());
    QCOMPARE(f.Form.cursor().shape(), Qt::BusyCursor);
    QVERIFY(!f.Commands().OpenAction->isEnabled());
    QVERIFY(!f.Commands().PasteAction->isEnabled());
    QVERIFY(!f.Commands().StartOpen(dir.filePath("other.svg")));
    QVERIFY(!f.Commands().StartPaste());
    std::unique_ptr<QMimeData> files(FileList({dir.filePath("other.svg")}));
    QDragEnterEvent enter({100, 100}, Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f.Form, &enter);
    QVERIFY(!enter.isAccepted());
    QCOMPARE(f.State(), before);

    // Finished by the event loop, as in the running program.
    QTRY_VERIFY(!f.Commands().IsReading());
    QCOMPARE(f.State(), state);
    QCOMPARE(f.Stack().count(), 1);
    QCOMPARE(f.Form.cursor().shape(), Qt::ArrowCursor);
    QVERIFY(f.Commands().OpenAction->isEnabled());
    QVERIFY(f.Commands().PasteAction->isEnabled());
    QVERIFY(!OpenBox());
}

// Both dialogs start where the last picture was opened from or saved to; the open dialog with
// no name, the save dialog with its suggestion selected: what the user types replaces it.
void TestOpen::dialogsStartInTheLastFolder()
{
    TOpenFixture f;
    QTemporaryDir saved, opened;
    const auto nameField = [](QFileDialog *Dialog) { return Dialog->findChild<QLineEdit *>("fileNameEdit"); };
    const auto folder = [](QFileDialog *Dialog) { return QDir(Dialog->directory()).canonicalPath(); };

    // The first time, both where a picture usually goes.
    f.Commands().OpenAction->trigger();
    QFileDialog *open = f.Commands().Dialog();
    const QString pictures = folder(open);
    QCOMPARE(nameField(open)->text(), "");
    nameField(open)->setText("typed, not opened");
    open->reject();
    f.Form.PictureCommands->SaveAction->trigger();
    QFileDialog *save = f.Form.PictureCommands->Dialog();
    QCOMPARE(folder(save), pictures);
    QCOMPARE(nameField(save)->text(), "epitrochoid-a15-b0.2-c5.png");
    QCOMPARE(nameField(save)->selectedText(), nameField(save)->text());
    QTest::keyClicks(nameField(save), "star");
    QCOMPARE(nameField(save)->text(), "star");
    save->reject();

    // A picture saved: the open dialog starts there, with no name.
    QVERIFY(f.Form.PictureCommands->SavePicture(saved.filePath("star.svg"), TPictureCommands::Svg));
    f.Commands().OpenAction->trigger();
    QCOMPARE(folder(open), QDir(saved.path()).canonicalPath());
    QCOMPARE(nameField(open)->text(), "");
    open->reject();

    // A picture opened: the save dialog starts there, its suggestion selected.
    QVERIFY(QFile::copy(saved.filePath("star.svg"), opened.filePath("star.svg")));
    QVERIFY(f.Commands().OpenPicture(opened.filePath("star.svg")));
    f.Form.PictureCommands->SaveAction->trigger();
    QCOMPARE(folder(save), QDir(opened.path()).canonicalPath());
    QCOMPARE(nameField(save)->selectedText(), nameField(save)->text());
    save->reject();
    f.Commands().OpenAction->trigger();
    QCOMPARE(folder(open), QDir(opened.path()).canonicalPath());
    open->reject();
}

void TestOpen::dropOpensTheFirstFile()
{
    TOpenFixture f;
    QTemporaryDir dir;
    const QString state = f.SaveSetByHand(dir.filePath("star.png"), TPictureCommands::PngAsOnScreen);
    QVERIFY(!state.isEmpty());
    QVERIFY(WriteFile(dir.filePath("other.svg"), Samples::SvgWithRecord("{}")));
    const QString before = f.State();

    // Over the panel as over the drawing area: the window takes it.
    for (QWidget *target : {static_cast<QWidget *>(f.Form.PaintBox1), static_cast<QWidget *>(f.Form.TrackBar2)}) {
        std::unique_ptr<QMimeData> web(FileList({"https://example.org/star.png", dir.filePath("star.png")}));
        QDragEnterEvent refused(target->rect().center(), Qt::CopyAction, web.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&f.Form, &refused);
        QVERIFY(!refused.isAccepted());
    }
    std::unique_ptr<QMimeData> files(FileList({dir.filePath("star.png"), dir.filePath("other.svg")}));
    QDragEnterEvent enter({100, 100}, Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f.Form, &enter);
    QVERIFY(enter.isAccepted());
    QCOMPARE(f.State(), before);
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f.Form, &drop);
    QVERIFY(drop.isAccepted());
    QVERIFY(f.Commands().WaitForReading());
    QCOMPARE(f.State(), state);
    QCOMPARE(f.Stack().undoText(), "打开图片");
    QVERIFY(!OpenBox());
}

void TestOpen::pasteTakesThePictureOnTheClipboard()
{
    TOpenFixture f;
    SetByHand(f.Form);
    const QString state = f.State();
    const QImage shown = f.Shown();
    QTest::keySequence(&f.Form, QKeySequence::Copy);
    f.Stack().setIndex(0);
    f.Pictures = 0;

    // The clipboard is read at once; its picture on a worker.
    QTest::keySequence(&f.Form, QKeySequence::Paste);
    QVERIFY(f.Commands().IsReading());
    QVERIFY(f.Commands().WaitForReading());
    QCOMPARE(f.State(), state);
    QCOMPARE(f.Shown(), shown);
    QCOMPARE(f.Pictures, 1);
    QCOMPARE(f.Form.History->UndoAction()->text(), "撤销 粘贴");

    // Only its SVG, as a vector editor that kept the metadata copies it.
    f.Stack().setIndex(0);
    auto *svg = new QMimeData;
    svg->setData("image/svg+xml", QGuiApplication::clipboard()->mimeData()->data("image/svg+xml"));
    QGuiApplication::clipboard()->setMimeData(svg);
    QVERIFY(f.Commands().PastePicture());
    QCOMPARE(f.State(), state);

    // Text, or a picture of another program's: a message, nothing changed.
    for (const bool image : {false, true}) {
        f.Stack().setIndex(0);
        const QString before = f.State();
        if (image)
            QGuiApplication::clipboard()->setImage(QImage(8, 8, QImage::Format_RGB32));
        else
            QGuiApplication::clipboard()->setText("a = 1");
        QTest::keySequence(&f.Form, QKeySequence::Paste);
        QVERIFY(!f.Commands().WaitForReading());
        QMessageBox *box = OpenBox();
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), "无法打开图片");
        QCOMPARE(box->text(),
            image ? "无法打开剪贴板中的图片：这不是本程序保存的图片，其中没有它的设置。"
                  : "无法打开剪贴板中的图片：剪贴板中没有图片，也没有设置记录。");
        box->close();
        QCOMPARE(f.State(), before);
        QCOMPARE(f.Stack().index(), 0);
    }
}

void TestOpen::pasteTakesARecordAsText_data()
{
    QTest::addColumn<QByteArray>("text");   // RECORD stands for the record of the settings set by hand
    QTest::addColumn<int>("size");   // white space after it up to this size, if not 0
    QTest::addColumn<QString>("reason");   // empty: it opens
    const QString damaged = "图片中的设置记录已损坏：";
    QTest::newRow("a record") << QByteArray("RECORD") << 0 << QString();
    QTest::newRow("white space and a newline around it") << QByteArray(" \n\tRECORD\r\n") << 0 << QString();
    QTest::newRow("white space to 64 KiB") << QByteArray("RECORD") << 64 * 1024 << QString();
    QTest::newRow("JSON that is not a record")
        << QByteArray("{\"x\": 12.3, \"y\": 37.5}") << 0 << "剪贴板中没有图片，也没有设置记录";
    QTest::newRow("64 KiB and a byte") << QByteArray("RECORD") << 64 * 1024 + 1 << "图片中的设置记录过大";
    QTest::newRow("a record of a future version")
        << QByteArray("{\"format\":\"epitrochoid\",\"version\":2,\"x\":12.3}") << 0
        << "图片来自本程序的更新版本（设置记录版本 2），这一版本只能读取版本 1，请更新本程序";
    QTest::newRow("broken JSON") << QByteArray("RECORD,") << 0 << damaged + "不是有效的 JSON 对象";
    QTest::newRow("a value out of range") << SettingsRecord({31}) << 0 << "X值 31 超出范围 0–30";
}

// A record copied as text ("复制设置") pastes as a picture does: one undo step; any other text is
// refused with a message, changing nothing.
void TestOpen::pasteTakesARecordAsText()
{
    QFETCH(QByteArray, text);
    QFETCH(int, size);
    QFETCH(QString, reason);
    TOpenFixture f;
    const QString before = f.State();
    const QImage initial = f.Shown();
    SetByHand(f.Form);
    const QString state = f.State();
    const QImage shown = f.Shown();
    QTest::keySequence(&f.Form, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    const QByteArray record = QGuiApplication::clipboard()->text().toUtf8();
    QCOMPARE(record, SettingsRecord(f.Form.ShownSettings(), f.Form.PaintBox1->size()));
    f.Stack().setIndex(0);
    QCOMPARE(f.State(), before);
    const QImage shownBefore = f.Shown();   // the colour undone shows at the next picture
    text.replace("RECORD", record);
    if (size > 0)
        text += QByteArray(size - text.size(), ' ');
    QGuiApplication::clipboard()->setText(QString::fromUtf8(text));
    f.Pictures = 0;

    QTest::keySequence(&f.Form, QKeySequence::Paste);
    const bool opened = f.Commands().WaitForReading();
    if (reason.isEmpty()) {
        QVERIFY(opened);
        QVERIFY(!OpenBox());
        QCOMPARE(f.State(), state);
        QCOMPARE(f.Shown(), shown);
        QCOMPARE(f.Pictures, 1);
        QCOMPARE(f.Stack().index(), 1);
        QCOMPARE(f.Form.History->UndoAction()->text(), "撤销 粘贴");
        f.Stack().undo();
        QCOMPARE(f.State(), before);
        QCOMPARE(f.Shown(), initial);
        return;
    }
    QVERIFY(!opened);
    QMessageBox *box = OpenBox();
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("无法打开剪贴板中的图片：%1。").arg(reason));
    box->close();
    QCOMPARE(f.State(), before);
    QCOMPARE(f.Shown(), shownBefore);
    QCOMPARE(f.Pictures, 0);
    QCOMPARE(f.Stack().index(), 0);
}

// The tick resets a, b and c: until the first picture, nothing opens and the entries wait.
void TestOpen::nothingOpensBeforeTheFirstPicture()
{
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.filePath("star.svg"), Samples::SvgWithRecord(SettingsRecord({3, 4, 5}))));
    TForm1 form;
    form.Timer1->SetInterval(0);
    form.show();
    QVERIFY(!form.PaintBox1->actions().contains(form.OpenCommands->OpenAction));
    QVERIFY(!form.OpenCommands->OpenPicture(dir.filePath("star.svg")));
    std::unique_ptr<QMimeData> files(FileList({dir.filePath("star.svg")}));
    QDragEnterEvent enter({100, 100}, Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    QVERIFY(!enter.isAccepted());
    QCOMPARE(form.TrackBar1->Value(), 15.f);
    QCOMPARE(form.History->Stack().count(), 0);
    QVERIFY(!OpenBox());
    form.Button2Click(nullptr);
    QVERIFY(form.PaintBox1->actions().contains(form.OpenCommands->OpenAction));
    QVERIFY(form.OpenCommands->OpenPicture(dir.filePath("star.svg")));
    QCOMPARE(form.TrackBar1->Value(), 3.f);
}

// As main() hands it over: the first picture comes from the tick as always, then the file's.
void TestOpen::fileNamedAtStartOpensAfterTheFirstPicture()
{
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.filePath("star.svg"), Samples::SvgWithRecord(SettingsRecord({3, 4, 5}))));
    for (const QString &file : {dir.filePath("star.svg"), dir.filePath("missing.svg")}) {
        TForm1 form;
        TRecordingCanvas canvas {714, 514};
        int pictures = 0;
        QObject::connect(form.PaintBox1, &TPaintBox::PictureDrawn, [&] {
            if (pictures++ == 0)
                QCOMPARE(form.a, 15.0);   // the first picture is the described one
        });
        form.show();
        form.OpenCommands->OpenAfterFirstPicture(file);
        QCOMPARE(form.TrackBar1->Value(), 15.f);
        QTRY_COMPARE_WITH_TIMEOUT(pictures, file.contains("missing") ? 1 : 2, 3000);
        if (file.contains("missing")) {
            // The default star, and the message above it.
            QTRY_VERIFY(OpenBox());
            QVERIFY2(OpenBox()->text().contains("文件或文件夹不存在"), qPrintable(OpenBox()->text()));
            OpenBox()->close();
            QCOMPARE(form.TrackBar1->Value(), 15.f);
        } else {
            QCOMPARE(form.a, 3.0);
            QCOMPARE(form.b, 0.04);
            QCOMPARE(form.Label6->Text(), "5");
            QCOMPARE(form.History->Stack().undoText(), "打开图片");
        }
    }
}

// Options on the command line, as main() hands them over: the tick's picture, then one picture
// with every setting, one undo step back to the tick's.
void TestOpen::settingsGivenAtStartApplyAfterTheFirstPicture()
{
    TForm1 form;
    QList<TSettings> pictures;
    QObject::connect(form.PaintBox1, &TPaintBox::PictureDrawn, [&] { pictures << form.ShownSettings(); });
    form.show();
    const TSettings settings {7.5f, 33, 100, true, 0xFF102030, 0xC0FF8000, TAlphaColors::Ghostwhite};
    form.OpenCommands->ApplyAfterFirstPicture(settings);
    QCOMPARE(form.TrackBar3->Value(), 50.f);
    QTRY_COMPARE_WITH_TIMEOUT(pictures.size(), 2, 3000);
    QTest::qWait(50);
    QCOMPARE(pictures.size(), 2);
    QCOMPARE(PictureOf(pictures[0]).c, 5.0);
    QCOMPARE(pictures[1], settings);
    QCOMPARE(form.Label4->Text(), "7.5");
    QCOMPARE(form.History->Stack().count(), 1);
    QCOMPARE(form.History->Stack().undoText(), "命令行设置");
    form.History->Stack().undo();
    QCOMPARE(form.ShownSettings(), TSettings());
}

void TestOpen::badFileChangesNothing_data()
{
    using namespace Samples;
    QTest::addColumn<QByteArray>("contents");   // special rows say what to make instead
    QTest::addColumn<QString>("reason");
    const QString damaged = "文件已损坏";
    const QString notOurs = "这不是本程序保存的图片，其中没有它的设置";
    const QString recordDamaged = "图片中的设置记录已损坏：";
    const auto record = [](const QByteArray &Record) { return Png({Text("epitrochoid", Record)}); };
    const QByteArray ours = SettingsRecord({});

    QTest::newRow("foreign PNG") << ForeignPng() << notOurs;
    QTest::newRow("foreign SVG") << Svg("<circle r=\"4\"/>") << notOurs;
    QTest::newRow("foreign JPEG") << ForeignPicture("jpeg") << notOurs;
    QTest::newRow("truncated JPEG") << QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF", 10) << damaged;
    QTest::newRow("JPEG of 20000 segments") << Jpeg(QList<QByteArray>(20000, Segment(0xE1, {}))) << damaged;
    QTest::newRow("empty") << QByteArray() << "这不是 PNG、JPEG、WebP、TIFF、PDF 或 SVG 图片，也不是设置记录";
    QTest::newRow("text") << QByteArray("a = 15\n") << "这不是 PNG、JPEG、WebP、TIFF、PDF 或 SVG 图片，也不是设置记录";
    QTest::newRow("BMP") << Bmp() << "BMP 图片不带设置记录，请打开同一图片的 PNG、JPEG、WebP、TIFF、PDF 或 SVG 文件";
    QTest::newRow("truncated WebP") << Webp({RiffChunk("XMP ", Xmp(ours))}).chopped(100) << damaged;
    QTest::newRow("WebP, a chunk beyond the file") << Webp({"XMP " + Little(0x7FFFFFF0) + Xmp(ours)}) << damaged;
    QTest::newRow("PDF, a packet without end") << Pdf({Xmp(ours).left(300)}) << damaged;
    QTest::newRow("PDF of another program") << Pdf({}) << notOurs;
    QTest::newRow("truncated PNG") << record(ours).left(50) << damaged;
    QTest::newRow("truncated SVG") << SvgWithRecord(ours).left(70) << damaged;
    QTest::newRow("zTXt bomb") << Png({Chunk("zTXt", QByteArray("epitrochoid\0\0", 13) + Deflated({}, 500 << 20))})
                               << "图片中的文字过大";
    QTest::newRow("100000 x 100000 pixels") << Png({Text("Software", "x")}, 100000, 100000) << notOurs;
    QTest::newRow("billion laughs") << BillionLaughs() << notOurs;
    QTest::newRow("deeply nested XML") << DeeplyNested(200000) << damaged;
    QTest::newRow("sparse 4 GiB PNG") << QByteArray("sparse png") << damaged;
    QTest::newRow("sparse 4 GiB SVG") << QByteArray("sparse svg") << "文件过大";
    QTest::newRow("folder") << QByteArray("folder") << "无法读取：这是一个文件夹，不是文件";
    QTest::newRow("missing file") << QByteArray("missing") << "无法读取：文件或文件夹不存在";
    QTest::newRow("no read permission") << QByteArray("unreadable") << "无法读取：没有访问这里的权限";
    QTest::newRow("named pipe") << QByteArray("fifo") << "无法读取：这不是普通文件";
    QTest::newRow("broken JSON") << record("{\"format\":\"epitrochoid\",") << recordDamaged + "不是有效的 JSON 对象";
    QTest::newRow("duplicate keys") << record(QByteArray(ours).replace("\"x\":15", "\"x\":15,\"x\":16"))
                                    << recordDamaged + "有重复的键";
    QTest::newRow("wrong type") << record(QByteArray(ours).replace("false", "\"no\""))
                                << recordDamaged + "缺少“grid”或它不是 true 或 false";
    QTest::newRow("NaN") << record(QByteArray(ours).replace("\"y\":20", "\"y\":NaN"))
                         << recordDamaged + "不是有效的 JSON 对象";
    QTest::newRow("infinity") << record(QByteArray(ours).replace("\"y\":20", "\"y\":-1e400"))
                              << recordDamaged + "不是有效的 JSON 对象";
    QTest::newRow("X值 out of range") << SvgWithRecord(QByteArray(ours).replace("\"x\":15", "\"x\":31"))
                                      << "X值 31 超出范围 0–30";
    QTest::newRow("newer version") << record(QByteArray(ours).replace("\"version\":1",
        "\"version\":7")) << "图片来自本程序的更新版本（设置记录版本 7），这一版本只能读取版本 1，请更新本程序";
}

// The message names the file and what is wrong; the controls, the picture and the history stay
// as they were; within a second and 16 MiB of memory.
void TestOpen::badFileChangesNothing()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);   // for the unprivileged user
    QString path = dir.filePath("星形 图片.png");
    if (contents == "folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (contents == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    } else if (contents.startsWith("sparse")) {
        QVERIFY(WriteFile(path, contents.endsWith("png") ? Samples::Png({}).left(33) : Samples::Svg({}).left(60)));
        QVERIFY(QFile::resize(path, 4LL << 30));
    } else if (contents != "missing") {
        QVERIFY(WriteFile(path, contents));
        if (contents == "unreadable")
            QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
    }

    TOpenFixture f;
    const QString before = f.State();
    const QImage shown = f.Shown();
    QElapsedTimer timer;
    timer.start();
    bool opened = true;
    const qint64 growth = PeakGrowth([&] {
        const TUnprivileged unprivileged(contents == "unreadable");
        opened = f.Commands().OpenPicture(path);
    });
    const qint64 elapsed = timer.elapsed();
    QVERIFY(!opened);
    QMessageBox *box = OpenBox();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), "无法打开图片");
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(box->parentWidget(), &f.Form);
    QCOMPARE(box->text(), QStringLiteral("无法打开图片“%1”：%2。").arg(path, reason));
    box->close();
    QCOMPARE(f.State(), before);
    QCOMPARE(f.Shown(), shown);
    QCOMPARE(f.Pictures, 0);
    QCOMPARE(f.Stack().count(), 0);
    QVERIFY2(elapsed < 1000, qPrintable(QString::number(elapsed)));
#ifndef SANITIZE
    // The sanitizers' own bookkeeping would count; the plain build measures.
    if (growth >= 0)
        QVERIFY2(growth <= 16 << 20, qPrintable(QString::number(growth)));
#else
    Q_UNUSED(growth);
#endif
    qInfo().noquote() << QTest::currentDataTag() << elapsed << "ms," << growth / 1024 << "KiB peak growth";
}

APPLICATION_TEST_MAIN(TestOpen)
#include "test_open.moc"
