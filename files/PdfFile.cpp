#include "PdfFile.h"

#include "FileDevice.h"
#include "ImageCanvas.h"

#include <QPainter>
#include <QPdfWriter>

#include <cmath>

namespace {
// Logical units (pixels at 96 to the inch) to points.
constexpr qreal PointsPerUnit = 72.0 / 96.0;

QString Escaped(const QString &Text)
{
    return Text.toHtmlEscaped();
}

// The XMP packet: Qt sets the title and the creator in the document's information, but has no
// setter for a subject; the description and the record go here, where other programs read them.
QByteArray XmpPacket(const TPictureSource &Source)
{
    const QString packet = QStringLiteral(
        "<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
        "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "    xmlns:epitrochoid=\"urn:epitrochoid:settings:1\">\n"
        "   <dc:format>application/pdf</dc:format>\n"
        "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:title>\n"
        "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">%2</rdf:li></rdf:Alt></dc:description>\n"
        "   <xmp:CreatorTool>%3</xmp:CreatorTool>\n"
        "   <epitrochoid:settings>%4</epitrochoid:settings>\n"
        "  </rdf:Description>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n"
        "<?xpacket end=\"w\"?>");
    return packet
        .arg(Escaped(Source.Title), Escaped(Source.Description), Escaped(ProgramNameAndVersion()),
            Escaped(QString::fromUtf8(Source.Settings)))
        .toUtf8();
}
}   // namespace

QPageSize PageSizeOf(const QString &Key)
{
    for (int id = 0; id <= int(QPageSize::LastPageSize); ++id)
        if (QPageSize::key(QPageSize::PageSizeId(id)).compare(Key, Qt::CaseInsensitive) == 0)
            return QPageSize(QPageSize::PageSizeId(id));
    return {};
}

TSaveResult SavePdf(TAtomicFile &File, const TPictureSource &Source, const QPageSize &Page, TSaveProgress *Progress)
{
    const QSizeF picture = QSizeF(Source.DrawingSize) * PointsPerUnit;
    const bool fitted = Page.isValid();
    // Qt's page sizes hold whole points: half a point more, filled with the background.
    const QPageSize page = fitted
        ? Page
        : QPageSize(QSizeF(std::ceil(picture.width()), std::ceil(picture.height())), QPageSize::Point, {},
            QPageSize::ExactMatch);
    const bool landscape = fitted && Source.DrawingSize.width() > Source.DrawingSize.height();
    TFileDevice device(File);
    QPdfWriter writer(&device);
    writer.setTitle(Source.Title);
    writer.setCreator(ProgramNameAndVersion());
    writer.setDocumentXmpMetadata(XmpPacket(Source));
    writer.addFileAttachment(QStringLiteral("epitrochoid-settings.json"), Source.Settings,
        QStringLiteral("application/json"));
    writer.setPageLayout(QPageLayout(page, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF()));

    // The scene recorded once, painted onto the page in logical units.
    TImageCanvas scene(TImageCanvas::TMode::Record);
    scene.SetGeometry(Source.DrawingSize, Source.DrawingSize, 1);
    Source.Draw(scene);

    QPainter painter;
    if (!painter.begin(&writer))
        return File.Error() != 0 ? TSaveResult {TSaveFailure::System, File.Error()}
                                 : TSaveResult {TSaveFailure::EncoderFailed, 0, TPictureFormat::Pdf};
    // Device units to points, then the picture's place and scale on the page.
    const QRectF area = writer.pageLayout().paintRect(QPageLayout::Point);
    const qreal scale = fitted ? std::min(area.width() / picture.width(), area.height() / picture.height()) : 1;
    // Fitted, centred; else at the page's top-left, where its pixels at 96 per inch fall on the
    // PNG's.
    const QSizeF placed = picture * scale;
    const QPointF origin = fitted
        ? QPointF(area.left() + (area.width() - placed.width()) / 2, area.top() + (area.height() - placed.height()) / 2)
        : area.topLeft();
    painter.scale(writer.resolution() / 72.0, writer.resolution() / 72.0);
    if (!fitted)
        painter.fillRect(area, QColor::fromRgba(Source.Background));
    painter.translate(origin);
    painter.scale(scale * PointsPerUnit, scale * PointsPerUnit);
    scene.PaintScene(painter);
    if (!painter.end() || File.Error() != 0)
        return File.Error() != 0 ? TSaveResult {TSaveFailure::System, File.Error()}
                                 : TSaveResult {TSaveFailure::EncoderFailed, 0, TPictureFormat::Pdf};
    return FinishSave(File, Progress);
}
