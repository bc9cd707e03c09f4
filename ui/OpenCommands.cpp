#include "OpenCommands.h"

#include "Application.h"
#include "Commands.h"
#include "ComboColorBox.h"
#include "Dialogs.h"
#include "FailureText.h"
#include "PaintBox.h"
#include "PictureReader.h"
#include "TrackBar.h"
#include "UndoHistory.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>

namespace {
// A canvas that draws nothing, given to the controls' handlers while several controls change.
class TNoCanvas : public TCanvas {
public:
    TNoCanvas(int Width, int Height)
        : FWidth(Width)
        , FHeight(Height)
    {
    }
    bool BeginScene() override { return false; }
    void EndScene() override { }
    void ClearRect(const TRectF &, TAlphaColor) override { }
    void DrawLine(const TPointF &, const TPointF &, float) override { }
    int Width() const override { return FWidth; }
    int Height() const override { return FHeight; }

private:
    int FWidth, FHeight;
};

// The first of the dropped files; empty if it is not a local file.
QString FirstLocalFile(const QMimeData *Data)
{
    const QList<QUrl> urls = Data ? Data->urls() : QList<QUrl>();
    return !urls.isEmpty() && urls.first().isLocalFile() ? urls.first().toLocalFile() : QString();
}

// A copy of the clipboard data that may carry a picture's settings. It is taken on the UI thread,
// because the clipboard's data belongs to that thread.
struct TClipboardCopy {
    QList<std::pair<QString, QByteArray>> Pictures;   // MIME type, bytes
    std::optional<QString> Text;
    bool HasImage = false;
};

TClipboardCopy CopyOfClipboard()
{
    TClipboardCopy copy;
    if (const QMimeData *data = QGuiApplication::clipboard()->mimeData()) {
        for (const QString &type : ClipboardPictureTypes())
            if (data->hasFormat(type))
                copy.Pictures.append({type, data->data(type)});
        // Keeps at most one character more of a text than a record may have, so that a longer text
        // is refused as too large.
        if (data->hasText())
            copy.Text = data->text().left(SettingsRecordLimit + 1);
        copy.HasImage = data->hasImage();
    }
    return copy;
}

// Reads the copy on a worker thread, the same way the clipboard's own data would be read.
TReadResult ReadClipboardCopy(const TClipboardCopy &Copy)
{
    QMimeData data;
    for (const auto &[type, bytes] : Copy.Pictures)
        data.setData(type, bytes);
    if (Copy.Text)
        data.setText(*Copy.Text);
    if (Copy.HasImage)
        data.setData(QStringLiteral("application/x-qt-image"), {});
    return ReadPictureData(data);
}
}   // namespace

TOpenCommands::TOpenCommands(
    const TSettingsControls &Controls, TPaintBox &Box, TUndoHistory &History, TLastFolder &LastFolder, QAction *Before)
    : QObject(&Box)
    , OpenAction(NewCommand(this, QStringLiteral("打开图片…"), QKeySequence::Open))
    , PasteAction(NewCommand(this, QStringLiteral("粘贴"), QKeySequence::Paste))
    , FControls(Controls)
    , FBox(Box)
    , FHistory(History)
    , FLastFolder(LastFolder)
{
    // A handler that fails is reported like any other failure, and the program continues.
    connect(OpenAction, &QAction::triggered, this, [this] { Raise([this](TObject *) { OpenPictureDialog(); }, this); });
    connect(PasteAction, &QAction::triggered, this, [this] { Raise([this](TObject *) { StartPaste(); }, this); });
    // Undoing an opening also sets the controls together, with a single redraw.
    FHistory.Together = [this](const std::function<void()> &Change) { ChangeTogether(Change); };
    Box.window()->setAcceptDrops(true);
    Box.window()->installEventFilter(this);
    if (Ready())
        AddActions(Before);
    else
        connect(
            &Box, &TPaintBox::PictureDrawn, this, [this, Before] { AddActions(Before); }, Qt::SingleShotConnection);
}

TOpenCommands::~TOpenCommands()
{
    if (FWatcher)
        FWatcher->waitForFinished();
}

bool TOpenCommands::Ready() const
{
    return FBox.HasPicture() && !IsReading();
}

void TOpenCommands::AddActions(QAction *Before)
{
    auto *separator = new QAction(this);
    separator->setSeparator(true);
    FBox.insertActions(Before, {OpenAction, PasteAction, separator});
}

void TOpenCommands::OpenPictureDialog()
{
    if (!Ready())
        return;
    if (!FDialog) {
        // The desktop's native dialog, where there is one.
        FDialog = new QFileDialog(FBox.window(), QStringLiteral("打开图片"));
        FDialog->setAccessibleName(QStringLiteral("打开图片"));
        FDialog->setAcceptMode(QFileDialog::AcceptOpen);
        FDialog->setFileMode(QFileDialog::ExistingFile);
        FDialog->setNameFilters({QStringLiteral(
            "PNG、JPEG、WebP、TIFF、PDF 与 SVG 图片 (*.png *.jpg *.jpeg *.webp *.tif *.tiff *.pdf *.svg)")});
        ReturnToWindowOnClose(*FDialog);
        connect(FDialog, &QFileDialog::fileSelected, this,
            [this](const QString &File) { Raise([this, File](TObject *) { StartOpen(File); }, this); });
    }
    // Starts in the folder the last picture was opened from or saved to, with no name filled in.
    FDialog->setDirectory(FLastFolder.Folder());
    SuggestName(*FDialog, {});
    // open(), not exec(): window-modal without a nested event loop.
    FDialog->open();
}

bool TOpenCommands::StartOpen(const QString &FileName)
{
    return StartReading([FileName] { return ReadPictureFile(FileName); },
        QStringLiteral("图片“%1”").arg(QDir::toNativeSeparators(FileName)), QStringLiteral("打开图片"), FileName);
}

bool TOpenCommands::StartPaste()
{
    if (!Ready())
        return false;
    return StartReading([copy = CopyOfClipboard()] { return ReadClipboardCopy(copy); },
        QStringLiteral("剪贴板中的图片"), QStringLiteral("粘贴"), {});
}

bool TOpenCommands::StartReading(
    std::function<TReadResult()> Read, const QString &What, const QString &StepName, const QString &FileName)
{
    if (!Ready())
        return false;
    FWhat = What;
    FStepName = StepName;
    FFileName = FileName;
    FOpened = false;
    auto *watcher = new QFutureWatcher<TReadResult>(this);
    FWatcher = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this,
        [this, watcher] { Raise([this, watcher](TObject *) { ReadingFinished(watcher); }, this); });
    watcher->setFuture(QtConcurrent::run([Read = std::move(Read)] {
        try {
            return Read();
        } catch (const std::exception &Error) {
            return TReadResult::Refused({TReadFault::Exception, 0, nullptr, nullptr, 0, QString::fromLocal8Bit(Error.what())});
        }
    }));
    OpenAction->setEnabled(false);
    PasteAction->setEnabled(false);
    FBox.window()->setCursor(Qt::BusyCursor);
    return true;
}

void TOpenCommands::ReadingFinished(QFutureWatcher<TReadResult> *Watcher)
{
    if (Watcher != FWatcher)
        return;
    FWatcher = nullptr;
    const TReadResult read = Watcher->result();
    Watcher->deleteLater();
    FBox.window()->unsetCursor();
    OpenAction->setEnabled(true);
    PasteAction->setEnabled(true);
    FOpened = Apply(read, FWhat, FStepName);
    if (FOpened && !FFileName.isEmpty())
        FLastFolder.Remember(FFileName);
}

bool TOpenCommands::WaitForReading()
{
    if (QFutureWatcher<TReadResult> *watcher = FWatcher) {
        watcher->waitForFinished();
        ReadingFinished(watcher);
    }
    return FOpened;
}

bool TOpenCommands::OpenPicture(const QString &FileName)
{
    return StartOpen(FileName) && WaitForReading();
}

bool TOpenCommands::PastePicture()
{
    return StartPaste() && WaitForReading();
}

void TOpenCommands::AfterFirstPicture(const std::function<void()> &Open)
{
    if (Ready()) {
        Open();
        return;
    }
    // Opens right after the first picture, once the timer tick's handler has returned.
    connect(
        &FBox, &TPaintBox::PictureDrawn, this, [this, Open] { Raise([Open](TObject *) { Open(); }, this); },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

void TOpenCommands::OpenAfterFirstPicture(const QString &FileName)
{
    AfterFirstPicture([this, FileName] { StartOpen(FileName); });
}

void TOpenCommands::ApplyAfterFirstPicture(const TSettings &Settings)
{
    AfterFirstPicture([this, Settings] {
        FHistory.RecordTogether(QStringLiteral("命令行设置"), [this, &Settings] { SetControls(Settings); });
    });
}

bool TOpenCommands::Apply(const TReadResult &Read, const QString &What, const QString &StepName)
{
    if (!Read.Settings) {
        auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("无法打开图片"),
            QStringLiteral("无法打开%1：%2。").arg(What, WindowText(Read.Failure)), QMessageBox::Ok, FBox.window());
        box->setAccessibleName(QStringLiteral("无法打开图片"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        ReturnToWindowOnClose(*box);
        box->open();
        return false;
    }
    const TSettings settings = *Read.Settings;
    FHistory.RecordTogether(StepName, [this, &settings] { SetControls(settings); });
    return true;
}

void TOpenCommands::SetControls(const TSettings &Settings)
{
    FControls.GridColor->SetColor(Settings.GridColor);
    FControls.CurveColor->SetColor(Settings.CurveColor);
    FControls.BackgroundColor->SetColor(Settings.BackgroundColor);
    FControls.Grid->setChecked(Settings.Grid);
    for (const auto &[bar, value] :
        {std::pair {FControls.X, Settings.X}, {FControls.Y, Settings.Y}, {FControls.Distance, Settings.Distance}}) {
        // A slider that already shows the value still sets its parameter, because the first
        // picture's timer tick may have reset it.
        if (bar->Value() == value)
            Raise(bar->OnChange, bar);
        else
            bar->SetValue(value);
    }
}

void TOpenCommands::ChangeTogether(const std::function<void()> &Change)
{
    // Each handler redraws after its control changes. Those drawings go to a canvas that draws
    // nothing, and one redraw afterwards shows all the changes.
    TCanvas &canvas = FBox.Canvas();
    {
        TNoCanvas none(canvas.Width(), canvas.Height());
        FBox.SetCanvas(&none);
        const struct TRestore {
            TPaintBox &Box;
            TCanvas &Canvas;
            ~TRestore() { Box.SetCanvas(&Canvas); }
        } restore {FBox, canvas};
        Change();
    }
    Raise(FBox.OnRedraw, &FBox);
}

bool TOpenCommands::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Event->type() == QEvent::DragEnter || Event->type() == QEvent::DragMove || Event->type() == QEvent::Drop) {
        auto *drop = static_cast<QDropEvent *>(Event);
        const QString file = FirstLocalFile(drop->mimeData());
        if (Ready() && !file.isEmpty()) {
            drop->acceptProposedAction();
            if (Event->type() == QEvent::Drop)
                Raise([this, file](TObject *) { StartOpen(file); }, this);
            return true;
        }
    }
    return QObject::eventFilter(Watched, Event);
}
