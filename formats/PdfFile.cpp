#include "PdfFile.h"

#include "FileDevice.h"
#include "XmpPacket.h"

#include <QPainter>
#include <QPdfWriter>

#include <cmath>

QPageSize PageSizeOf(const QString &Key)
{
    for (int id = 0; id <= int(QPageSize::LastPageSize); ++id)
        if (QPageSize::key(QPageSize::PageSizeId(id)).compare(Key, Qt::CaseInsensitive) == 0)
            return QPageSize(QPageSize::PageSizeId(id));
    return {};
}

TSaveResult SavePdf(TAtomicFile &File, const TPictureSource &Source, const QPageSize &Page, TSaveProgress *Progress)
{
    const QSizeF picture = QSizeF(Source.DrawingSize) * 72 / 96;   // in points
    const bool fitted = Page.isValid();
    // Qt's page sizes hold whole points, so the page is rounded up; the background fills the extra
    // fraction of a point.
    const QPageSize page = fitted
        ? Page
        : QPageSize(QSizeF(std::ceil(picture.width()), std::ceil(picture.height())), QPageSize::Point, {},
            QPageSize::ExactMatch);
    const bool landscape = fitted && Source.DrawingSize.width() > Source.DrawingSize.height();
    TFileDevice device(File);
    QPdfWriter writer(&device);
    writer.setTitle(Source.Title);
    writer.setCreator(ProgramNameAndVersion());
    // Qt sets the title and the creator in the document's information, but has no setter for a
    // subject, so the description and the record go into the XMP packet, where other programs read
    // them.
    writer.setDocumentXmpMetadata(XmpPacket(Source, QStringLiteral("application/pdf")));
    writer.addFileAttachment(QStringLiteral("epitrochoid-settings.json"), Source.Settings,
        QStringLiteral("application/json"));
    writer.setPageLayout(QPageLayout(page, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF()));

    const auto failed = [&File] {
        return File.Error() != 0 ? TSaveResult {TSaveFailure::System, File.Error()}
                                 : TSaveResult {TSaveFailure::EncoderFailed, 0, TPictureFormat::Pdf};
    };
    QPainter painter;
    if (!painter.begin(&writer))
        return failed();
    const QRectF area(QPointF(0, 0), writer.pageLayout().paintRectPixels(writer.resolution()).size());
    if (!fitted)
        painter.fillRect(area, QColor::fromRgba(Source.Background));
    PaintPictureOnPage(painter, Source, area, writer.resolution() / 96.0,
        fitted ? TPagePlacement::Fitted : TPagePlacement::TopLeft);
    if (!painter.end() || File.Error() != 0)
        return failed();
    return FinishSave(File, Progress);
}
