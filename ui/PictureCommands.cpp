#include "PictureCommands.h"

#include "Application.h"
#include "PaintBox.h"
#include "PictureSettings.h"
#include "PictureText.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QStandardPaths>
#include <QtMath>

namespace {
QAction *NewAction(QObject *Parent, const QString &Text, QKeySequence::StandardKey Key)
{
    auto *action = new QAction(Text, Parent);
    action->setShortcut(Key);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setShortcutVisibleInContextMenu(true);
    action->setEnabled(false);
    return action;
}
}   // namespace

TPictureCommands::TPictureCommands(TPaintBox &Box, std::function<TPicture()> ShownPicture)
    : QObject(&Box)
    , CopyAction(NewAction(this, QStringLiteral("复制图片"), QKeySequence::Copy))
    , SaveAction(NewAction(this, QStringLiteral("图片另存为…"), QKeySequence::Save))
    , FBox(Box)
    , FShownPicture(std::move(ShownPicture))
{
    // A handler that fails is reported as any other, and the program goes on.
    connect(CopyAction, &QAction::triggered, this, [this] { Raise([this](TObject *) { CopyPicture(); }, this); });
    connect(SaveAction, &QAction::triggered, this, [this] { Raise([this](TObject *) { SavePictureAs(); }, this); });
    // In the drawing area's context menu; their shortcuts work from anywhere in the window.
    Box.addActions({CopyAction, SaveAction});
    connect(&Box, &TPaintBox::PictureDrawn, this, &TPictureCommands::EnableActions);
}

void TPictureCommands::EnableActions()
{
    const bool hasPicture = FBox.HasPicture() && FBox.width() > 0 && FBox.height() > 0;
    CopyAction->setEnabled(hasPicture);
    SaveAction->setEnabled(hasPicture);
}

TPictureSource TPictureCommands::Source() const
{
    const TPicture picture = FShownPicture();
    return {[picture](TCanvas &Canvas) { DrawPicture(Canvas, picture); }, FBox.window()->size(), FBox.size(),
        PictureTitle(), PictureDescription(picture), SettingsRecord(PictureSettings(picture))};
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
    const TPicture shown = FShownPicture();
    return QStringLiteral("epitrochoid-a%1-b%2-c%3")
        .arg(PictureNumber(shown.a), PictureNumber(shown.b), PictureNumber(shown.c));
}

void TPictureCommands::CopyPicture()
{
    if (CopyAction->isEnabled())
        CopyPictureToClipboard(Source(), ScreenRatio());
}

void TPictureCommands::SavePictureAs()
{
    if (!SaveAction->isEnabled())
        return;
    if (!FDialog) {
        FDialog = new QFileDialog(FBox.window(), QStringLiteral("图片另存为"));
        FDialog->setAccessibleName(QStringLiteral("图片另存为"));
        FDialog->setOption(QFileDialog::DontUseNativeDialog);
        FDialog->setAcceptMode(QFileDialog::AcceptSave);
        FDialog->setFileMode(QFileDialog::AnyFile);
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
        FDialog->setDirectory(QDir(pictures).exists() ? pictures : QDir::homePath());
        // The type chosen gives the extension when the name has none.
        connect(FDialog, &QFileDialog::filterSelected, this, [this](const QString &Filter) {
            FDialog->setDefaultSuffix(
                Filter.endsWith(QLatin1String("(*.svg)")) ? QStringLiteral("svg") : QStringLiteral("png"));
        });
        connect(FDialog, &QFileDialog::fileSelected, this, [this](const QString &File) {
            const auto type
                = TFileType(std::max<qsizetype>(0, FDialog->nameFilters().indexOf(FDialog->selectedNameFilter())));
            Raise([this, File, type](TObject *) { SavePicture(File, type); }, this);
        });
    }
    // The sizes are those of the picture now; the type chosen last time stays chosen.
    const qsizetype chosen = std::max<qsizetype>(0, FDialog->nameFilters().indexOf(FDialog->selectedNameFilter()));
    const auto png = [this](qreal Factor, const QString &Note) {
        const QSize pixels = DrawingPixels(ScreenRatio() * Factor);
        return QStringLiteral("PNG 图像，%1 × %2（%3） (*.png)").arg(pixels.width()).arg(pixels.height()).arg(Note);
    };
    const QStringList filters {png(1, QStringLiteral("与屏幕相同")), png(2, QStringLiteral("2 倍")),
        png(4, QStringLiteral("4 倍")), QStringLiteral("SVG 矢量图 (*.svg)")};
    FDialog->setNameFilters(filters);
    FDialog->selectNameFilter(filters[chosen]);
    const QString suffix = chosen == Svg ? QStringLiteral("svg") : QStringLiteral("png");
    FDialog->setDefaultSuffix(suffix);
    FDialog->selectFile(SuggestedBaseName() + QLatin1Char('.') + suffix);
    // open(), not exec(): window-modal without a nested event loop, as the colour chooser.
    FDialog->open();
}

bool TPictureCommands::SavePicture(const QString &FileName, TFileType Type)
{
    const QString suffix = QFileInfo(FileName).suffix().toLower();
    const bool svg = suffix == QLatin1String("svg") || (suffix != QLatin1String("png") && Type == Svg);
    const qreal factor = Type == PngTwice ? 2 : Type == PngFourTimes ? 4 : 1;
    const TPictureSource source = Source();
    QString reason;
    {
        // A large picture takes a moment to draw and encode; the cursor comes back however that ends.
        struct TWaitCursor {
            TWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
            ~TWaitCursor() { QGuiApplication::restoreOverrideCursor(); }
        } wait;
        reason = WriteFileAtomically(FileName, svg ? PictureSvg(source) : PicturePng(source, ScreenRatio() * factor));
    }
    if (reason.isEmpty())
        return true;
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("无法保存图片"),
        QStringLiteral("无法保存图片“%1”：%2").arg(QDir::toNativeSeparators(FileName), reason), QMessageBox::Ok,
        FBox.window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return false;
}
