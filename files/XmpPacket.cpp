/*
 * Fills an XMP template with the picture's title, description and settings record, and returns it
 * as UTF-8. The values are escaped because they stand inside XML: the record's quotes become
 * &quot;, which an XML parser turns back.
 */
#include "XmpPacket.h"

QByteArray XmpPacket(const TPictureSource &Source, const QString &MimeType)
{
    const QString packet = QStringLiteral(
        "<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"\n"
        "    xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
        "    xmlns:epitrochoid=\"urn:epitrochoid:settings:1\">\n"
        "   <dc:format>%1</dc:format>\n"
        "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%2</rdf:li></rdf:Alt></dc:title>\n"
        "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">%3</rdf:li></rdf:Alt></dc:description>\n"
        "   <xmp:CreatorTool>%4</xmp:CreatorTool>\n"
        "   <epitrochoid:settings>%5</epitrochoid:settings>\n"
        "  </rdf:Description>\n"
        " </rdf:RDF>\n"
        "</x:xmpmeta>\n"
        "<?xpacket end=\"w\"?>");
    // One call with all five values replaces the placeholders in a single pass, so a title
    // containing "%3" stays as it is; chained calls would fill it in.
    return packet
        .arg(MimeType.toHtmlEscaped(), Source.Title.toHtmlEscaped(), Source.Description.toHtmlEscaped(),
            ProgramNameAndVersion().toHtmlEscaped(), QString::fromUtf8(Source.Settings).toHtmlEscaped())
        .toUtf8();
}
