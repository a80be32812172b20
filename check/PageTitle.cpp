/*
 * Decodes a page with the charset that CharsetOf picks and cuts out what stands between the first
 * title tag and its end tag. A page without either tag gives an empty title.
 */
#include "check/PageTitle.h"

#include "check/HtmlText.h"
#include "check/PageText.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace koushin {

QString TitleOfPage(const QByteArray& body, const QByteArray& contentType)
{
    QStringDecoder decoder(CharsetOf(body, contentType).constData(), QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    // "<title>" and not "<titles>"; the element holds text only, so its end is the first "</title".
    static const QRegularExpression open(QStringLiteral(R"(<title(\s[^>]*)?>)"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = open.match(text);
    if (!match.hasMatch())
        return {};
    const qsizetype start = match.capturedEnd();
    const qsizetype end = text.indexOf(QStringLiteral("</title"), start, Qt::CaseInsensitive);
    if (end < 0)
        return {};
    // References are read before white space is collapsed, so that a line break or space written
    // as a reference is collapsed too.
    return CollapseWhiteSpace(DecodeCharacterReferences(text.mid(start, end - start)));
}

} // namespace koushin
