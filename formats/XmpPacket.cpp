/*
 * Builds the XMP text piece by piece: the fixed RDF frame, the escaped texts, the resolution for a
 * raster picture, and last the escaped settings record. One flag, taken from Ratio, decides both
 * whether the tiff prefix is declared and whether its elements are written. The text stays a
 * QString until the end and is converted to UTF-8 once.
 */
#include "XmpPacket.h"

#include <numeric>

namespace {
// Writes a positive number as an XMP rational ("96/1", "1137/5"), exact to a thousandth.
QString Rational(qreal Value)
{
    // 227.4 gives 227400 thousandths; the common divisor with 1000 is 200, so the result is
    // 1137/5. The divisor is at least 1, since one operand is 1000.
    const qint64 thousandths = qRound64(Value * 1000);
    const qint64 divisor = std::gcd(thousandths, qint64(1000));
    return QStringLiteral("%1/%2").arg(thousandths / divisor).arg(1000 / divisor);
}
}   // namespace

QByteArray XmpPacket(const TPictureSource &Source, const QString &MimeType, qreal Ratio)
{
    const bool raster = Ratio > 0;
    const QString resolution = raster ? Rational(PixelsPerInch(Ratio)) : QString();
    QString packet = QStringLiteral("<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                                    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                                    " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                                    "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
                                    "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n");
    // This must use the same condition as the tiff elements below: a prefix used without its
    // declaration is a namespace error in XML.
    if (raster)
        packet += QStringLiteral("    xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"\n");
    // The four texts go into one arg call, which replaces all markers in one pass, so a title that
    // contains "%3" is kept as it is.
    packet += QStringLiteral(
        "    xmlns:epitrochoid=\"urn:epitrochoid:settings:1\">\n"
        "   <dc:format>%1</dc:format>\n"
        "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%2</rdf:li></rdf:Alt></dc:title>\n"
        "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">%3</rdf:li></rdf:Alt></dc:description>\n"
        "   <xmp:CreatorTool>%4</xmp:CreatorTool>\n")
                  .arg(MimeType.toHtmlEscaped(), Source.Title.toHtmlEscaped(), Source.Description.toHtmlEscaped(),
                      ProgramNameAndVersion().toHtmlEscaped());
    if (raster)
        // ResolutionUnit 2 means inches.
        packet += QStringLiteral("   <tiff:XResolution>%1</tiff:XResolution>\n"
                                 "   <tiff:YResolution>%1</tiff:YResolution>\n"
                                 "   <tiff:ResolutionUnit>2</tiff:ResolutionUnit>\n")
                      .arg(resolution);
    packet += QStringLiteral("   <epitrochoid:settings>%1</epitrochoid:settings>\n"
                             "  </rdf:Description>\n"
                             " </rdf:RDF>\n"
                             "</x:xmpmeta>\n"
                             "<?xpacket end=\"w\"?>")
                  .arg(QString::fromUtf8(Source.Settings).toHtmlEscaped());
    return packet.toUtf8();
}
