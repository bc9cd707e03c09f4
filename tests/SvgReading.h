#pragma once

// What the tests of saving read of a saved SVG: its elements in order, and a plotter's layers and
// their paths.

#include <QByteArray>
#include <QDebug>
#include <QList>
#include <QPolygonF>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

// The SVG's elements in order: name and attributes.
struct TElement {
    QString Name;
    QXmlStreamAttributes Attributes;
    QString Text;
};
inline QList<TElement> Elements(const QByteArray &Svg)
{
    QList<TElement> elements;
    QXmlStreamReader reader(Svg);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            elements.append({reader.name().toString(), reader.attributes(), {}});
        else if (reader.isCharacters() && !reader.isWhitespace() && !elements.isEmpty())
            elements.last().Text += reader.text();
    }
    if (reader.hasError())
        qWarning() << "not well-formed:" << reader.errorString();
    return elements;
}

inline float Attribute(const TElement &Element, const char *Name)
{
    return Element.Attributes.value(QLatin1String(Name)).toFloat();
}
inline QString Text(const TElement &Element, const char *Name)
{
    return Element.Attributes.value(QLatin1String(Name)).toString();
}

// What a plotter's SVG holds, read with its namespaces: the root's size, the layers in order with
// their paths' points, and what a plotter should not be given.
struct TPlotterLayerRead {
    QString Label, GroupMode, Id;
    QXmlStreamAttributes Attributes;
    QList<QPolygonF> Paths;
};
struct TPlotterFileRead {
    QString Width, Height, ViewBox, InkscapeNamespace;
    QList<TPlotterLayerRead> Layers;
    QStringList Dashed;   // elements with a dash array
    QStringList Others;   // shapes that are not a layer's paths, paths of more than one stroke
    bool WellFormed = false;
};
inline TPlotterFileRead ReadPlotterFile(const QByteArray &Svg)
{
    const QString inkscape = QStringLiteral("http://www.inkscape.org/namespaces/inkscape");
    const QStringList shapes {"path", "line", "polyline", "polygon", "rect", "circle", "ellipse", "image", "use",
        "text", "clipPath", "mask"};
    TPlotterFileRead file;
    QXmlStreamReader reader(Svg);
    int depth = 0, layerDepth = 0;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            if (depth-- == layerDepth)
                layerDepth = 0;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        const QXmlStreamAttributes attributes = reader.attributes();
        const QString name = reader.name().toString();
        if (attributes.hasAttribute("stroke-dasharray"))
            file.Dashed << name;
        if (depth == 1) {
            file.Width = attributes.value("width").toString();
            file.Height = attributes.value("height").toString();
            file.ViewBox = attributes.value("viewBox").toString();
            for (const QXmlStreamNamespaceDeclaration &declaration : reader.namespaceDeclarations())
                if (declaration.prefix() == QLatin1String("inkscape"))
                    file.InkscapeNamespace = declaration.namespaceUri().toString();
        } else if (name == "g" && attributes.hasAttribute(inkscape, "groupmode")) {
            file.Layers.append({attributes.value(inkscape, "label").toString(),
                attributes.value(inkscape, "groupmode").toString(), attributes.value("id").toString(), attributes, {}});
            layerDepth = depth;
        } else if (name == "path" && layerDepth > 0 && depth == layerDepth + 1) {
            // "M x y L x y x y ...": one stroke from the first point.
            QStringList words = attributes.value("d").toString().split(' ', Qt::SkipEmptyParts);
            const bool oneStroke = words.value(0) == "M" && words.value(3) == "L" && words.count("M") == 1
                && words.count("L") == 1 && words.size() % 2 == 0;
            if (!oneStroke)
                file.Others << "path " + attributes.value("d").toString().left(40);
            words.removeAll("M");
            words.removeAll("L");
            QPolygonF points;
            for (qsizetype i = 0; i + 1 < words.size(); i += 2)
                points << QPointF(words[i].toDouble(), words[i + 1].toDouble());
            file.Layers.last().Paths << points;
        } else if (shapes.contains(name)) {
            file.Others << name;
        }
    }
    file.WellFormed = !reader.hasError();
    return file;
}
