#include "PictureCommands.h"

#include "Application.h"
#include "FloatToStr.h"
#include "Redraw.h"
#include "Unit1.h"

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

// Numbers in files read the same in every locale: "0.2", never "0,2".
QString Value(double Value)
{
    return FloatToStr(Value, QLocale::c());
}
}   // namespace

TPictureCommands::TPictureCommands(TForm1 &Form)
    : QObject(&Form)
    , CopyAction(NewAction(this, QStringLiteral("复制图片"), QKeySequence::Copy))
    , SaveAction(NewAction(this, QStringLiteral("图片另存为…"), QKeySequence::Save))
    , FForm(Form)
{
    // A handler that fails is reported as any other, and the program goes on.
    connect(CopyAction, &QAction::triggered, this, [this] { Raise([this](TObject *) { CopyPicture(); }, this); });
    connect(SaveAction, &QAction::triggered, this, [this] { Raise([this](TObject *) { SavePictureAs(); }, this); });
    // In the drawing area's context menu; their shortcuts work from anywhere in the window.
    Form.PaintBox1->addActions({CopyAction, SaveAction});
}

void TPictureCommands::Update(const TPicture &Shown)
{
    FShown = Shown;
    const TPaintBox &box = *FForm.PaintBox1;
    const bool hasPicture = box.HasPicture() && box.width() > 0 && box.height() > 0;
    CopyAction->setEnabled(hasPicture);
    SaveAction->setEnabled(hasPicture);
}

TPictureSource TPictureCommands::Source() const
{
    const TPicture picture = FShown;
    const QString title = QStringLiteral("外旋轮线星形");
    const QString description
        = QStringLiteral("a = %1，b = %2，c = %3，网格颜色 %4，绘图颜色 %5，背景颜色 %6，%7")
              .arg(Value(picture.a), Value(picture.b), Value(picture.c), TComboColorBox::ColorText(picture.GridColor),
                  TComboColorBox::ColorText(picture.CurveColor), TComboColorBox::ColorText(picture.BackgroundColor),
                  picture.ShowGrid ? QStringLiteral("显示网格") : QStringLiteral("不显示网格"));
    return {[picture](TCanvas &Canvas) { DrawPicture(Canvas, picture); }, FForm.size(), FForm.PaintBox1->size(), title,
        description};
}

qreal TPictureCommands::ScreenRatio() const
{
    return FForm.PaintBox1->devicePixelRatioF();
}

QSize TPictureCommands::DrawingPixels(qreal Ratio) const
{
    const QSize size = FForm.PaintBox1->size();
    return {qCeil(size.width() * Ratio), qCeil(size.height() * Ratio)};
}

QString TPictureCommands::SuggestedBaseName() const
{
    return QStringLiteral("epitrochoid-a%1-b%2-c%3").arg(Value(FShown.a), Value(FShown.b), Value(FShown.c));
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
        FDialog = new QFileDialog(&FForm, QStringLiteral("图片另存为"));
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
        &FForm);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
    return false;
}
