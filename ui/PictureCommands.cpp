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

#include <cerrno>

#include <unistd.h>

namespace {
// The list of extensions shown to the user, ".png、.svg、.jpg、…", limited to the formats this
// system can write.
QString ExtensionList()
{
    return PictureExtensions().join(QStringLiteral("、"));
}

// The name's extension: the part from the last dot on, unless that dot begins the name; "" if
// there is none.
QString Extension(const QString &FileName)
{
    const QString name = QFileInfo(FileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.mid(dot + 1) : QString();
}

using TFileType = TPictureCommands::TFileType;

// What a file type of the dialog saves: the format a name without an extension gets, and a raster
// picture's size as a multiple of the drawing area's pixels on the screen, which is marked in the
// suggested name.
struct TFileTypeInfo {
    TPictureFormat Format;
    int Factor;
    const char *NameMark;   // appended to the picture's name: "@2x"
    const char *SizeNote;   // shown after a raster type's size in the dialog; may be null
    const char *Name;   // a vector type's name in the dialog; null: the format's name
};

// In the same order as TFileType.
constexpr TFileTypeInfo FileTypes[] {
    {TPictureFormat::Png, 1, "", "与屏幕相同", nullptr},
    {TPictureFormat::Png, 2, "@2x", "2 倍", nullptr},
    {TPictureFormat::Png, 4, "@4x", "4 倍", nullptr},
    {TPictureFormat::Svg, 1, "", nullptr, "SVG 矢量图"},
    {TPictureFormat::PlotterSvg, 1, "-plotter", nullptr, nullptr},
    {TPictureFormat::Pdf, 1, "", nullptr, "PDF 文档"},
    {TPictureFormat::Jpeg, 1, "", nullptr, nullptr},
    {TPictureFormat::Bmp, 1, "", nullptr, nullptr},
    {TPictureFormat::Webp, 1, "", nullptr, nullptr},
    {TPictureFormat::Tiff, 1, "", nullptr, nullptr},
};
static_assert(std::size(FileTypes) == TPictureCommands::Tiff + 1, "a row for each type");

const TFileTypeInfo &TypeInfo(TFileType Type)
{
    return FileTypes[Type];
}

// The types the dialog lists, in its order.
QList<TFileType> DialogTypes()
{
    QList<TFileType> types;
    for (int type = 0; type < int(std::size(FileTypes)); ++type)
        types << TFileType(type);
    return types;
}

// The file type of one of the dialog's filters; the first type if none matches.
TFileType TypeOfFilter(const QFileDialog &Dialog, const QString &Filter)
{
    return DialogTypes().value(
        std::max<qsizetype>(0, Dialog.nameFilters().indexOf(Filter)), TPictureCommands::PngAsOnScreen);
}

// The extension that a name without one gets for a type.
QString DefaultExtension(TFileType Type)
{
    return PictureExtension(TypeInfo(Type).Format);
}

// The name the file is saved under for the type: the type's extension is added if the name has
// none (after a trailing dot, if there is one: "star." becomes "star.png").
QString CompletedName(const QString &FileName, TFileType Type)
{
    if (!Extension(FileName).isEmpty())
        return FileName;
    return (FileName.endsWith(QLatin1Char('.')) ? FileName : FileName + QLatin1Char('.')) + DefaultExtension(Type);
}

// The format the file is saved in for the type: the one its extension names, or the plotter's SVG
// for a .svg with the plotter type; none if the extension names no format.
std::optional<TPictureFormat> SavedFormat(const QString &FileName, TFileType Type)
{
    const std::optional<TPictureFormat> format = PictureFormatOf(FileName);
    return format == TPictureFormat::Svg && TypeInfo(Type).Format == TPictureFormat::PlotterSvg
        ? TPictureFormat::PlotterSvg
        : format;
}

// Checks, before anything is written, whether the file system would refuse the file: because its
// folder does not exist, or because the name is too long for the folder (Qt's dialog only
// disables its button then). Returns the reason, or an empty string.
QString PlaceRefusal(const QString &FileName)
{
    const QFileInfo file(FileName);
    if (!QFileInfo(file.absolutePath()).isDir())
        return SystemErrorText(ENOENT, TLanguage::Chinese);
    const long longest = ::pathconf(QFile::encodeName(file.absolutePath()).constData(), _PC_NAME_MAX);
    if (longest >= 0 && QFile::encodeName(file.fileName()).size() > longest)
        return SystemErrorText(ENAMETOOLONG, TLanguage::Chinese);
    return {};
}

// The window's message when the picture cannot be saved to the file.
QString FailureMessage(const QString &FileName, const QString &Reason)
{
    return QStringLiteral("无法保存图片“%1”：%2").arg(QDir::toNativeSeparators(FileName), Reason);
}

// The name without its extension.
QString WithoutExtension(const QString &FileName)
{
    const QString extension = Extension(FileName);
    return extension.isEmpty() ? FileName : FileName.chopped(extension.size() + 1);
}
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
    // A handler that fails is reported like any other failure, and the program continues.
    connect(CopyAction, &QAction::triggered, this, [this] { Raise([this](TObject *) { CopyPicture(); }, this); });
    connect(
        CopySettingsAction, &QAction::triggered, this, [this] { Raise([this](TObject *) { CopySettings(); }, this); });
    connect(SaveAction, &QAction::triggered, this, [this] { Raise([this](TObject *) { SavePictureAs(); }, this); });
    // The actions go into the drawing area's context menu; their shortcuts work anywhere in the
    // window.
    Box.addActions({CopyAction, CopySettingsAction, SaveAction});
    connect(&Box, &TPaintBox::PictureDrawn, this, &TPictureCommands::EnableActions);
    EnableActions();   // all disabled before the first picture
}

TPictureCommands::~TPictureCommands()
{
    // Waits no longer than the application waits for work when it quits. A write that a cancel
    // cannot stop (a driver that ignores O_NONBLOCK, a network file system that hangs) is left
    // running; the save owns everything it uses, so it does not depend on this object.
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
    // Copying the settings needs no pixels, and a save does not change them, so it stays enabled
    // during a save.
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
    return SuggestedBaseName() + QLatin1String(TypeInfo(Type).NameMark) + QLatin1Char('.') + DefaultExtension(Type);
}

bool TPictureCommands::IsSuggestedName(const QString &FileName) const
{
    const QString base = WithoutExtension(QFileInfo(FileName).fileName());
    for (int type = 0; type < int(std::size(FileTypes)); ++type)
        if (base == WithoutExtension(SuggestedFileName(TFileType(type))))
            return true;
    return false;
}

void TPictureCommands::CopyPicture()
{
    if (CopyAction->isEnabled())
        CopyPictureToClipboard(Source(), ScreenRatio(), FBox.Picture());
}

void TPictureCommands::CopySettings()
{
    if (CopySettingsAction->isEnabled())
        CopySettingsToClipboard(FShownSettings(), FBox.size());
}

void TPictureCommands::SavePictureAs()
{
    if (!SaveAction->isEnabled())
        return;
    if (!FDialog) {
        auto *dialog = new TSaveFileDialog(FBox.window(), QStringLiteral("图片另存为"));
        // A file the picture cannot be saved to is refused while the dialog is still open, and the
        // name is kept: a type the program does not write, a folder that does not exist, or a name
        // that is too long.
        dialog->Refusal = [this](const QString &Chosen) {
            const TFileType type = TypeOfFilter(*FDialog, FDialog->selectedNameFilter());
            const QString file = CompletedName(Chosen, type);
            QString reason = Refusal(file, type);
            if (reason.isEmpty())
                reason = PlaceRefusal(file);
            return reason.isEmpty() ? QString() : FailureMessage(file, reason);
        };
        FDialog = dialog;
        FDialog->setAccessibleName(QStringLiteral("图片另存为"));
        // The desktop's native dialog where the platform offers one (KDE's, the XDG portal's).
        FDialog->setAcceptMode(QFileDialog::AcceptSave);
        FDialog->setFileMode(QFileDialog::AnyFile);
        // The chosen type sets the extension when the name has none, and the size mark in the
        // suggested name.
        connect(FDialog, &QFileDialog::filterSelected, this, &TPictureCommands::TypeChosen);
        ReturnToWindowOnClose(*FDialog);
        // Saves only once the dialog has closed, so that it never stays on the screen during the
        // save.
        connect(FDialog, &QDialog::accepted, this, [this] {
            const QString file = FDialog->selectedFiles().value(0);
            const TFileType type = TypeOfFilter(*FDialog, FDialog->selectedNameFilter());
            if (!file.isEmpty())
                Raise([this, file, type](TObject *) { SaveChosenFile(file, type); }, this);
        });
    }
    // The sizes shown are those of the current picture. The type chosen last time stays selected,
    // and the dialog opens in the folder of the last picture saved or opened, with the suggested
    // name selected.
    const TFileType chosen = TypeOfFilter(*FDialog, FDialog->selectedNameFilter());
    // Each type with its extensions: "JPEG 图像，546 × 514 (*.jpg *.jpeg)".
    const auto filter = [this](TFileType Type) {
        const TFileTypeInfo &info = TypeInfo(Type);
        QString name = info.Name ? QString::fromUtf8(info.Name) : FormatText(info.Format, TLanguage::Chinese);
        if (!IsVector(info.Format)) {
            const QSize pixels = DrawingPixels(ScreenRatio() * info.Factor);
            name = QStringLiteral("%1 图像，%2 × %3").arg(name).arg(pixels.width()).arg(pixels.height());
            if (info.SizeNote)
                name += QStringLiteral("（%1）").arg(QString::fromUtf8(info.SizeNote));
        }
        QStringList patterns;
        for (const QString &extension : PictureExtensions(info.Format))
            patterns << QStringLiteral("*.") + extension;
        return QStringLiteral("%1 (%2)").arg(name, patterns.join(QLatin1Char(' ')));
    };
    QStringList filters;
    for (const TFileType type : DialogTypes())
        filters << filter(type);
    FDialog->setNameFilters(filters);
    FDialog->selectNameFilter(filter(chosen));
    FDialog->setDefaultSuffix(DefaultExtension(chosen));
    FDialog->setDirectory(FLastFolder.Folder());
    FDialog->selectFile(SuggestedFileName(chosen));
    SuggestName(*FDialog, SuggestedFileName(chosen));
    // open(), not exec(): window-modal without a nested event loop, as the colour chooser.
    FDialog->open();
}

void TPictureCommands::TypeChosen(const QString &Filter)
{
    const TFileType type = TypeOfFilter(*FDialog, Filter);
    FDialog->setDefaultSuffix(DefaultExtension(type));
    // Qt's dialog has already changed the name's extension to the type's. A name the program
    // suggested is replaced by the new type's suggestion (no "@4x" on an SVG); a name the user
    // typed keeps its base.
    if (IsSuggestedName(FDialog->selectedFiles().value(0)))
        SuggestName(*FDialog, SuggestedFileName(type));
}

void TPictureCommands::ShowFailure(const QString &FileName, const QString &Reason)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("无法保存图片"), FailureMessage(FileName, Reason),
        QMessageBox::Ok, FBox.window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    ReturnToWindowOnClose(*box);
    box->open();
}

QString TPictureCommands::Refusal(const QString &FileName, TFileType Type) const
{
    // The extension decides the format: nothing is written under a name that names another format.
    const std::optional<TPictureFormat> format = SavedFormat(FileName, Type);
    if (!format)
        return QStringLiteral("不能保存为“.%1”文件；可用的扩展名是 %2").arg(Extension(FileName), ExtensionList());
    // A raster picture gets the size of the chosen type (the vector types use the screen's size).
    const TSaveResult size = CheckPictureSize(*format, Source(), ScreenRatio() * TypeInfo(Type).Factor);
    return size.Ok() ? QString() : WindowText(size);
}

void TPictureCommands::SaveChosenFile(const QString &FileName, TFileType Type)
{
    const QString completed = CompletedName(FileName, Type);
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
    const QString fileName = CompletedName(Name, Type);
    if (const QString refusal = Refusal(fileName, Type); !refusal.isEmpty()) {
        ShowFailure(fileName, refusal);
        return false;
    }
    const std::optional<TPictureFormat> format = SavedFormat(fileName, Type);
    const int factor = TypeInfo(Type).Factor;
    const qreal ratio = ScreenRatio() * factor;
    const TPictureSource source = Source();
    // At the screen's size, the picture already on the screen is used instead of drawing it again.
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
    // QProgressDialog shows itself after half a second; it never blocks the window.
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
