/*
 * Draws a picture with Qt's PDF writer onto a single page, either a given paper size or one cut to
 * the picture. The bytes pass through a device into the atomic file, which is finished only after
 * the painter has ended without an error. The title, description and settings record go along as
 * metadata, the record also as an attachment.
 */
#include "PdfFile.h"

#include "FileDevice.h"

#include <QPainter>
#include <QPdfWriter>

#include <cmath>

namespace {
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
    // One arg() call with all four texts: a "%2" inside a title stays as typed, where chained
    // calls would replace it.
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
    // An unknown key gives an invalid size, which SavePdf takes as a request for a page of the
    // picture's own size.
    return {};
}

TSaveResult SavePdf(TAtomicFile &File, const TPictureSource &Source, const QPageSize &Page, TSaveProgress *Progress)
{
    // A drawing of 800 × 601 pixels is 600 × 450.75 points, so its own page becomes 600 × 451.
    const QSizeF picture = QSizeF(Source.DrawingSize) * 72 / 96;   // in points
    const bool fitted = Page.isValid();
    // Qt's page sizes hold whole points: half a point more, filled with the background.
    const QPageSize page = fitted
        ? Page
        : QPageSize(QSizeF(std::ceil(picture.width()), std::ceil(picture.height())), QPageSize::Point, {},
            QPageSize::ExactMatch);
    // Only a given paper is turned; a page made from the picture already has its proportions.
    const bool landscape = fitted && Source.DrawingSize.width() > Source.DrawingSize.height();
    // Declared before the writer and the painter, so that it outlives both.
    TFileDevice device(File);
    QPdfWriter writer(&device);
    writer.setTitle(Source.Title);
    writer.setCreator(ProgramNameAndVersion());
    writer.setDocumentXmpMetadata(XmpPacket(Source));
    writer.addFileAttachment(QStringLiteral("epitrochoid-settings.json"), Source.Settings,
        QStringLiteral("application/json"));
    writer.setPageLayout(QPageLayout(page, landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF()));

    const auto failed = [&File] {
        // The file's errno comes first: it is the cause when a failed write made the encoder fail
        // too.
        return File.Error() != 0 ? TSaveResult {TSaveFailure::System, File.Error()}
                                 : TSaveResult {TSaveFailure::EncoderFailed, 0, TPictureFormat::Pdf};
    };
    QPainter painter;
    if (!painter.begin(&writer))
        return failed();
    const QRectF area(QPointF(0, 0), writer.pageLayout().paintRectPixels(writer.resolution()).size());
    if (!fitted)
        painter.fillRect(area, QColor::fromRgba(Source.Background));
    // The scale is device dots per drawing pixel: 12.5 at 1200 dots an inch.
    PaintPictureOnPage(painter, Source, area, writer.resolution() / 96.0,
        fitted ? TPagePlacement::Fitted : TPagePlacement::TopLeft);
    // Ending the painter completes the document, so it must precede the commit; the file is asked
    // too, as a failed write need not show in end().
    if (!painter.end() || File.Error() != 0)
        return failed();
    return FinishSave(File, Progress);
}
