#include "exchange/AddressText.h"

#include <QRegularExpression>

namespace koushin {

bool LooksLikeAddress(const QString& text)
{
    static const QRegularExpression address(QStringLiteral(R"(^([A-Za-z][A-Za-z0-9+.\-]*://|www\.)\S)"),
                                            QRegularExpression::CaseInsensitiveOption);
    return address.match(text).hasMatch();
}

QList<CandidatePage> ReadAddressText(const QString& text, int* skipped)
{
    QList<CandidatePage> pages;
    int passedOver = 0;
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    for (const QString& line : text.split(lineBreak)) {
        if (line.trimmed().isEmpty())
            continue;
        const QChar separator = line.contains(u'\t') ? u'\t' : u',';
        const QStringList fields = line.split(separator);
        QList<qsizetype> addresses;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (LooksLikeAddress(fields[i].trimmed()))
                addresses << i;
        }
        if (addresses.isEmpty()) {
            ++passedOver;
            continue;
        }
        const qsizetype at = addresses.first();
        // The title is what stands before the address, or, when nothing does, what follows it.
        // A line of the list file has its update time between title and address.
        const bool listLine = separator == u',' && at == 2 && addresses.size() > 1 && addresses[1] == 3;
        QStringList titleFields = fields.mid(0, listLine ? 1 : at);
        if (titleFields.join(QString()).trimmed().isEmpty()) {
            titleFields.clear();
            for (qsizetype i = at + 1; i < fields.size(); ++i) {
                if (!addresses.contains(i))
                    titleFields << fields[i];
            }
        }
        CandidatePage page;
        page.title = titleFields.join(separator).trimmed();
        page.address = fields[at].trimmed();
        for (qsizetype i = 1; i < addresses.size() && page.updateAddress.isEmpty(); ++i) {
            if (fields[addresses[i]].trimmed() != page.address)
                page.updateAddress = fields[addresses[i]].trimmed();
        }
        pages << page;
    }
    if (skipped)
        *skipped = passedOver;
    return pages;
}

QByteArray WriteAddressText(const QList<CandidatePage>& pages)
{
    QString text;
    for (const CandidatePage& page : pages) {
        // A title that is the address itself (a page that had none) is no title: the address alone
        // reads back as the same page.
        if (!page.title.isEmpty() && page.title != page.address)
            text += page.title + u'\t';
        text += page.address;
        if (!page.updateAddress.isEmpty() && page.updateAddress != page.address)
            text += u'\t' + page.updateAddress;
        text += QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

} // namespace koushin
