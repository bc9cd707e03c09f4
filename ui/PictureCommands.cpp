#include "PictureCommands.h"

#include "Application.h"
#include "Commands.h"
#include "Dialogs.h"
#include "PaintBox.h"
#include "Clipboard.h"
#include "FailureText.h"
#include "PictureText.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSemaphore>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtMath>

namespace {
// The extensions the user is told: ".png、.svg、.jpg、…", only what this system can write.
QString ExtensionList()
{
    return PictureExtensions().join(QStringLiteral("、"));
}

// The name's extension ("" for none): what a name's last dot starts, unless the dot starts it.
QString Extension(const QString &FileName)
{
    const QString name = QFileInfo(FileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

// The extension a name without one gets with a type.
QString DefaultExtension(TPictureCommands::TFileType Type)
{
    if (Type == TPictureCommands::Pdf)
        return QStringLiteral("pdf");
    return Type == TPictureCommands::Svg || Type == TPictureCommands::PlotterSvg ? QStringLiteral("svg")
                                                                                : QStringLiteral("png");
}

QString WithTypesExtension(const QString &FileName, TPictureCommands::TFileType Type)
{
    return FileName + QLatin1Char('.') + DefaultExtension(Type);
}

// The name without its extension.
QString WithoutExtension(const QString &FileName)
{
    const QString extension = Extension(FileName);
    return extension.isEmpty() ? FileName : FileName.chopped(extension.size() + 1);
}

constexpr TPictureCommands::TFileType FileTypes[] {TPictureCommands::PngAsOnScreen, TPictureCommands::PngTwice,
    TPictureCommands::PngFourTimes, TPictureCommands::Svg, TPictureCommands::PlotterSvg, TPictureCommands::Pdf};
}   // namespace

TPictureCommands::TPictureCommands(TPaintBox &Box, std::function<TSettings()> ShownSettings, TLastFolder &LastFolder)
    : QObject(&Box)
    , CopyAction(NewCommand(this, QStringLiteral("复制图片"), QKeySequence::Copy))
    , CopySettingsAction(NewCommand(this, QStringLiteral("复制设置"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)))
    , SaveAction(NewCommand(this, QStringLiteral("图片另存为…"), QKeySequence::Save))
    , FBox(Box)
    , FShownSettings(std::move(ShownSettings))
    , FLastFolder(LastFolder)
{
    // A handler that fails is reported as any other, and the program goes on.
    connect(CopyAction, &QAction::triggered, this, [this] { Raise([this](TObject *) { CopyPicture(); }, this); });
    connect(
        CopySettingsAction, &QAction::triggered, this, [this] { Raise([this](TObject *) { CopySettings(); }, this); });
    connect(SaveAction, &QAction::triggered, this, [this] { Raise([this](TObject *) { SavePictureAs(); }, this); });
    // In the drawing area's context menu; their shortcuts work from anywhere in the window.
    Box.addActions({CopyAction, CopySettingsAction, SaveAction});
    connect(&Box, &TPaintBox::PictureDrawn, this, &TPictureCommands::EnableActions);
    EnableActions();   // none before the first picture
}

TPictureCommands::~TPictureCommands()
{
    // No longer than the application waits for work at its end: a write that a cancel cannot end
    // (a driver that ignores O_NONBLOCK, a network file system that hangs) is left to it. The save
    // keeps what it works with to itself.
    if (FWatcher) {
        FProgress->Cancelled = true;
        FSaveEnded->tryAcquire(1, TApplication::EndingWaitMs);
    }
}

void TPictureCommands::EnableActions()
{
    const bool hasPicture = FBox.HasPicture() && FBox.width() > 0 && FBox.height() > 0 && !IsSaving();
    CopyAction->setEnabled(hasPicture);
    SaveAction->setEnabled(hasPicture);
    // The settings need no pixels, and a save does not change them.
    CopySettingsAction->setEnabled(FBox.HasPicture());
}

TPictureSource TPictureCommands::Source() const
{
    return PictureSource(FShownSettings(), FBox.size());
}

qreal TPictureCommands::ScreenRatio() const
{
    return FBox.devicePixelRatioF();
}

QSize TPictureCommands::DrawingPixels(qreal Ratio) const
{
    return {qCeil(FBox.width() * Ratio), qCeil(FBox.height() * Ratio)};
}

QString TPictureCommands::SuggestedBaseName() const
{
    const TPicture shown = PictureOf(FShownSettings());
    return QStringLiteral("epitrochoid-a%1-b%2-c%3")
        .arg(PictureNumber(shown.a), PictureNumber(shown.b), PictureNumber(shown.c));
}

QString TPictureCommands::SuggestedFileName(TFileType Type) const
{
    switch (Type) {
    case PngAsOnScreen: return SuggestedBaseName() + QStringLiteral(".png");
    case PngTwice: return SuggestedBaseName() + QStringLiteral("@2x.png");
    case PngFourTimes: return SuggestedBaseName() + QStringLiteral("@4x.png");
    case Svg: return SuggestedBaseName() + QStringLiteral(".svg");
    case PlotterSvg: return SuggestedBaseName() + QStringLiteral("-plotter.svg");
    case Pdf: return SuggestedBaseName() + QStringLiteral(".pdf");
    }
    return SuggestedBaseName();
}

bool TPictureCommands::IsSuggestedName(const QString &FileName) const
{
    const QString base = WithoutExtension(QFileInfo(FileName).fileName());
    return std::any_of(std::begin(FileTypes), std::end(FileTypes),
        [&](TFileType Type) { return base == WithoutExtension(SuggestedFileName(Type)); });
}

void TPictureCommands::CopyPicture()
{
    if (CopyAction->isEnabled())
        CopyPictureToClipboard(Source(), ScreenRatio(), FBox.Picture());
}

void TPictureCommands::CopySettings()
{
    if (CopySettingsAction->isEnabled())
        CopySettingsToClipboard(FShownSettings());
}

void TPictureCommands::SavePictureAs()
{
    if (!SaveAction->isEnabled())
        return;
    if (!FDialog) {
        FDialog = new QFileDialog(FBox.window(), QStringLiteral("图片另存为"));
        FDialog->setAccessibleName(QStringLiteral("图片另存为"));
        // The desktop's own dialog where the platform offers one (KDE's, the XDG portal's).
        FDialog->setAcceptMode(QFileDialog::AcceptSave);
        FDialog->setFileMode(QFileDialog::AnyFile);
        // The type chosen gives the extension when the name has none, and the size in the name.
        connect(FDialog, &QFileDialog::filterSelected, this, &TPictureCommands::TypeChosen);
        ReturnToWindowOnClose(*FDialog);
        // Once the dialog has closed: it never stays on the screen while the picture is saved.
        connect(FDialog, &QDialog::accepted, this, [this] {
            const QString file = FDialog->selectedFiles().value(0);
            const auto type
                = TFileType(std::max<qsizetype>(0, FDialog->nameFilters().indexOf(FDialog->selectedNameFilter())));
            if (!file.isEmpty())
                Raise([this, file, type](TObject *) { SaveChosenFile(file, type); }, this);
        });
    }
    // The sizes are those of the picture now; the type chosen last time stays chosen, and the
    // dialog opens where the last picture went or came from, its suggested name selected.
    const qsizetype chosen = std::max<qsizetype>(0, FDialog->nameFilters().indexOf(FDialog->selectedNameFilter()));
    const auto png = [this](qreal Factor, const QString &Note) {
        const QSize pixels = DrawingPixels(ScreenRatio() * Factor);
        return QStringLiteral("PNG 图像，%1 × %2（%3） (*.png)").arg(pixels.width()).arg(pixels.height()).arg(Note);
    };
    const QStringList filters {png(1, QStringLiteral("与屏幕相同")), png(2, QStringLiteral("2 倍")),
        png(4, QStringLiteral("4 倍")), QStringLiteral("SVG 矢量图 (*.svg)"),
        QStringLiteral("%1 (*.svg)").arg(FormatText(TPictureFormat::PlotterSvg)), QStringLiteral("PDF 文档 (*.pdf)")};
    FDialog->setNameFilters(filters);
    FDialog->selectNameFilter(filters[chosen]);
    FDialog->setDefaultSuffix(DefaultExtension(TFileType(chosen)));
    FDialog->setDirectory(FLastFolder.Folder());
    FDialog->selectFile(SuggestedFileName(TFileType(chosen)));
    SuggestName(*FDialog, SuggestedFileName(TFileType(chosen)));
    // open(), not exec(): window-modal without a nested event loop, as the colour chooser.
    FDialog->open();
}

void TPictureCommands::TypeChosen(const QString &Filter)
{
    const auto type = TFileType(std::max<qsizetype>(0, FDialog->nameFilters().indexOf(Filter)));
    FDialog->setDefaultSuffix(DefaultExtension(type));
    // Qt's dialog has already given the name the type's extension: a name the program suggested
    // becomes the type's own (no "@4x" on an SVG), one the user typed keeps its base.
    if (IsSuggestedName(FDialog->selectedFiles().value(0)))
        SuggestName(*FDialog, SuggestedFileName(type));
}

void TPictureCommands::ShowFailure(const QString &FileName, const QString &Reason)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("无法保存图片"),
        QStringLiteral("无法保存图片“%1”：%2").arg(QDir::toNativeSeparators(FileName), Reason), QMessageBox::Ok,
        FBox.window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    ReturnToWindowOnClose(*box);
    box->open();
}

void TPictureCommands::SaveChosenFile(const QString &FileName, TFileType Type)
{
    const QString completed = Extension(FileName).isEmpty() ? WithTypesExtension(FileName, Type) : FileName;
    if (completed == FileName || !QFileInfo::exists(completed)) {
        StartSave(completed, Type);
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("图片另存为"),
        QStringLiteral("“%1”已经存在。要替换它吗？").arg(QDir::toNativeSeparators(completed)),
        QMessageBox::Yes | QMessageBox::No, FBox.window());
    box->setDefaultButton(QMessageBox::No);
    box->setAttribute(Qt::WA_DeleteOnClose);
    ReturnToWindowOnClose(*box);
    connect(box, &QMessageBox::finished, this, [this, completed, Type](int Button) {
        if (Button == QMessageBox::Yes)
            StartSave(completed, Type);
    });
    box->open();
}

bool TPictureCommands::StartSave(const QString &Name, TFileType Type)
{
    if (IsSaving())
        return false;
    QString fileName = Name;
    const QString extension = Extension(fileName);
    if (extension.isEmpty())
        fileName = WithTypesExtension(fileName, Type);
    // The extension decides, honestly: nothing is written under a name that says another format.
    // A .svg is the plotter's with its type.
    std::optional<TPictureFormat> format = PictureFormatOf(fileName);
    if (format == TPictureFormat::Svg && Type == PlotterSvg)
        format = TPictureFormat::PlotterSvg;
    if (!format) {
        ShowFailure(fileName,
            QStringLiteral("不能保存为“.%1”文件；可用的扩展名是 %2").arg(extension, ExtensionList()));
        return false;
    }
    if (!CanWritePictureFormat(*format)) {
        ShowFailure(fileName,
            QStringLiteral("这个系统不能写 %1 文件（需要 Qt 的图像格式插件，Debian 的 qt6-image-formats-plugins）；"
                           "可用的扩展名是 %2")
                .arg(FormatText(*format), ExtensionList()));
        return false;
    }
    // A raster picture takes the size of the PNG type chosen (as on screen for the SVG type).
    const qreal factor = Type == PngTwice ? 2 : Type == PngFourTimes ? 4 : 1;
    const qreal ratio = ScreenRatio() * factor;
    if (const TSaveResult size = CheckPictureSize(*format, DrawingPixels(ratio)); !size.Ok()) {
        ShowFailure(fileName, WindowText(size));
        return false;
    }
    const TPictureSource source = Source();
    // As on screen: the picture already there serves, not drawn again.
    const QImage shown = factor == 1 ? FBox.Picture() : QImage();
    FProgress = std::make_shared<TSaveProgress>();
    FSavingFile = fileName;
    FLastResult = {};
    auto *watcher = new QFutureWatcher<TSaveResult>(this);
    FWatcher = watcher;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] { SaveFinished(watcher); });
    const std::shared_ptr<TSaveProgress> progress = FProgress;
    FSaveEnded = std::make_shared<QSemaphore>();
    watcher->setFuture(QtConcurrent::run([fileName, format = *format, source, ratio, shown, progress, ended = FSaveEnded] {
        const QSemaphoreReleaser release(*ended);
        try {
            return SavePictureFile(fileName, format, source, ratio, shown, progress.get(), TPipeOpen::NoWait, {},
                BackgroundSaveThreads());
        } catch (const std::exception &Error) {
            return TSaveResult {TSaveFailure::Exception, 0, format, {}, QString::fromLocal8Bit(Error.what())};
        }
    }));
    CopyAction->setEnabled(false);
    SaveAction->setEnabled(false);
    FBox.window()->setCursor(Qt::BusyCursor);
    // Shown after half a second by itself; it never blocks the window.
    FProgressDialog = new QProgressDialog(QStringLiteral("正在保存图片“%1”…").arg(QFileInfo(fileName).fileName()),
        QStringLiteral("取消"), 0, 1000, FBox.window());
    FProgressDialog->setWindowTitle(QStringLiteral("正在保存图片"));
    FProgressDialog->setAccessibleName(QStringLiteral("正在保存图片"));
    FProgressDialog->setWindowModality(Qt::NonModal);
    FProgressDialog->setMinimumDuration(500);
    FProgressDialog->setAutoClose(false);
    FProgressDialog->setAutoReset(false);
    connect(FProgressDialog, &QProgressDialog::canceled, this, &TPictureCommands::CancelSave);
    FProgressTimer = new QTimer(this);
    FProgressTimer->setInterval(50);
    connect(FProgressTimer, &QTimer::timeout, this, &TPictureCommands::ShowProgress);
    FProgressTimer->start();
    return true;
}

void TPictureCommands::ShowProgress()
{
    if (!FProgress || !FProgressDialog)
        return;
    const int total = std::max(1, FProgress->Total.load());
    FProgressDialog->setValue(int(qint64(FProgress->Done.load()) * 999 / total));
}

void TPictureCommands::CancelSave()
{
    if (FProgress)
        FProgress->Cancelled = true;
}

void TPictureCommands::SaveFinished(QFutureWatcher<TSaveResult> *Watcher)
{
    if (Watcher != FWatcher)
        return;
    FWatcher = nullptr;
    FLastResult = Watcher->result();
    Watcher->deleteLater();
    delete FProgressTimer;
    FProgressTimer = nullptr;
    if (FProgressDialog)
        FProgressDialog->deleteLater();
    FProgressDialog = nullptr;
    FProgress.reset();
    FBox.window()->unsetCursor();
    EnableActions();
    if (FLastResult.Ok())
        FLastFolder.Remember(FSavingFile);
    else if (FLastResult.Failure != TSaveFailure::Cancelled)
        ShowFailure(FSavingFile, WindowText(FLastResult));
}

bool TPictureCommands::SavePicture(const QString &FileName, TFileType Type)
{
    if (!StartSave(FileName, Type))
        return false;
    QFutureWatcher<TSaveResult> *watcher = FWatcher;
    watcher->waitForFinished();
    SaveFinished(watcher);
    return FLastResult.Ok();
}
