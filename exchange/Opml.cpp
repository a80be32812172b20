/*
 * Recognises, reads and writes feed readers' outlines with Qt's streaming XML classes. Reading
 * walks the nested outlines once: those without an address become folders, the others become pages
 * carrying the folders open at that point. Writing gives a flat list, so folders do not survive a
 * round trip.
 */
#include "exchange/Opml.h"

#include "check/HtmlText.h"
#include "core/Error.h"
#include "core/FileMessage.h"
#include "core/FileText.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace koushin {

bool IsOpml(const QByteArray& bytes)
{
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        // Only the root element decides. Input that is not XML puts the reader in error, which
        // ends the loop and gives false.
        if (xml.readNext() == QXmlStreamReader::StartElement)
            return xml.name().compare(QLatin1StringView("opml"), Qt::CaseInsensitive) == 0;
    }
    return false;
}

QList<CandidatePage> ReadOpml(const QByteArray& bytes, const QString& path)
{
    QList<CandidatePage> pages;
    QStringList folders;
    // Each outline start pushes one flag and each end pops one; `folders` holds one title per true
    // flag. An empty element also reports an end, so the two stay in step.
    QList<bool> outlineNamed; // for each open outline: whether it is a folder of the ones inside it
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == u"outline") {
            if (!outlineNamed.isEmpty() && outlineNamed.takeLast())
                folders.removeLast();
            continue;
        }
        if (token != QXmlStreamReader::StartElement || xml.name() != u"outline")
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        // A title attribute wins even when empty; text is read only when title is absent.
        const QString title =
            CollapseWhiteSpace(attributes
                                   .value(attributes.hasAttribute(QStringLiteral("title")) ? QStringLiteral("title")
                                                                                           : QStringLiteral("text"))
                                   .toString());
        const QString site = attributes.value(QStringLiteral("htmlUrl")).toString().trimmed();
        const QString feed = attributes.value(QStringLiteral("xmlUrl")).toString().trimmed();
        const QString link = attributes.value(QStringLiteral("url")).toString().trimmed();
        // With htmlUrl A and xmlUrl B the page is A, watched at B. With xmlUrl B alone the page is
        // B and its update address stays empty.
        const QString address = !site.isEmpty() ? site : !feed.isEmpty() ? feed : link;
        if (address.isEmpty()) {
            outlineNamed << true;
            folders << title;
            continue;
        }
        outlineNamed << false;
        pages << CandidatePage{title, address, feed == address ? QString() : feed, folders};
    }
    // An XML error also ends the loop, so it is told apart from the real end here; pages gathered
    // before it are dropped.
    if (xml.hasError())
        throw FileError(path, "を OPML として読めません",
                        std::to_string(xml.lineNumber()) + " 行目: " + xml.errorString().toStdString());
    return pages;
}

QByteArray WriteOpml(const QList<CandidatePage>& pages)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("opml"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    xml.writeStartElement(QStringLiteral("head"));
    xml.writeTextElement(QStringLiteral("title"), QStringLiteral("koushin"));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("body"));
    for (const CandidatePage& page : pages) {
        // The attributes that follow belong to this element, which needs no closing call.
        xml.writeEmptyElement(QStringLiteral("outline"));
        xml.writeAttribute(QStringLiteral("text"), page.title);
        xml.writeAttribute(QStringLiteral("title"), page.title);
        if (!page.updateAddress.isEmpty() && page.updateAddress != page.address) {
            xml.writeAttribute(QStringLiteral("type"), QStringLiteral("rss"));
            xml.writeAttribute(QStringLiteral("xmlUrl"), page.updateAddress);
        }
        xml.writeAttribute(QStringLiteral("htmlUrl"), page.address);
    }
    // Closes body and opml, which are still open here.
    xml.writeEndDocument();
    return bytes;
}

} // namespace koushin
