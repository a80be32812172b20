#include "check/Address.h"

#include "core/Error.h"

#include <QUrl>

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace koushin {

namespace {

// Longer addresses are cut short in messages: the start tells which one it is.
constexpr qsizetype kMaxShownCharacters = 500;

const QString kMask = QStringLiteral("***");

bool isBlank(QChar c)
{
    // Line breaks and the other controls are refused, not dropped.
    return c == u'\t' || (c.isSpace() && c.category() != QChar::Other_Control);
}

QStringView withoutBlanks(const QString& typed)
{
    QStringView text(typed);
    while (!text.isEmpty() && isBlank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control; // C0, DEL and C1
}

template <typename Char>
bool isAsciiLetter(Char c)
{
    return (c >= Char('a') && c <= Char('z')) || (c >= Char('A') && c <= Char('Z'));
}

template <typename Char>
bool isAsciiDigit(Char c)
{
    return c >= Char('0') && c <= Char('9');
}

template <typename Char>
bool isSchemeCharacter(Char c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c == Char('+') || c == Char('-') || c == Char('.');
}

template <typename Char>
bool isSlash(Char c)
{
    return c == Char('/') || c == Char('\\');
}

// Where the host part ends and the path, query or fragment begins, as a browser reads http.
template <typename Char>
bool endsAuthority(Char c)
{
    return isSlash(c) || c == Char('?') || c == Char('#');
}

bool isHexDigit(char c)
{
    return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// RFC 3986, section 2: the characters a part may hold as they are.
bool isUnreserved(char c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelimiter(char c)
{
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

bool inUserInfo(char c)
{
    return isUnreserved(c) || isSubDelimiter(c) || c == ':';
}

bool inPath(char c)
{
    return inUserInfo(c) || c == '@' || c == '/';
}

bool inQuery(char c)
{
    return inPath(c) || c == '?';
}

// `part` as UTF-8 with each byte the part may not hold written as %XX; a valid %XX stays as it is.
std::string percentEncoded(QStringView part, bool (*allowed)(char))
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const QByteArray bytes = part.toUtf8();
    std::string encoded;
    encoded.reserve(static_cast<std::size_t>(bytes.size()));
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const bool escape = c == '%' && i + 2 < bytes.size() && isHexDigit(bytes[i + 1]) && isHexDigit(bytes[i + 2]);
        if (escape || (c != '%' && allowed(c))) {
            encoded += c;
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        encoded += '%';
        encoded += kHex[byte >> 4];
        encoded += kHex[byte & 0x0F];
    }
    return encoded;
}

QString escapedControls(QStringView text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (isControl(c))
            escaped += QString::fromLatin1(percentEncoded(QStringView(&c, 1), [](char) { return false; }));
        else
            escaped += c;
    }
    return escaped;
}

// Where the password lies in `text`, if it has one, or the whole user part when that has no password. The host part
// ends at the first slash, question mark or hash, and the user part at the last "@" before that. When there is no "@"
// there but a colon followed by something that is no port, the password itself is taken to hold one of those
// characters, and to end at the last "@" of the text: better to hide a part of the path than a
// password.
template <typename Char>
std::optional<std::pair<std::size_t, std::size_t>> passwordSpan(std::basic_string_view<Char> text)
{
    constexpr std::size_t npos = std::basic_string_view<Char>::npos;
    const auto firstOf = [&text](Char c, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            if (text[i] == c)
                return i;
        }
        return npos;
    };
    const auto lastOf = [&text](Char c, std::size_t from, std::size_t to) {
        for (std::size_t i = to; i > from; --i) {
            if (text[i - 1] == c)
                return i - 1;
        }
        return npos;
    };

    std::size_t start = 0;
    if (!text.empty() && isAsciiLetter(text[0])) {
        std::size_t i = 1;
        while (i < text.size() && isSchemeCharacter(text[i]))
            ++i;
        // "user:password@host" has no slash after its colon and is no scheme.
        if (i + 1 < text.size() && text[i] == Char(':') && isSlash(text[i + 1]))
            start = i + 1;
    }
    while (start < text.size() && isSlash(text[start]))
        ++start;
    std::size_t end = start;
    while (end < text.size() && !endsAuthority(text[end]))
        ++end;

    if (const std::size_t at = lastOf(Char('@'), start, end); at != npos) {
        // A user part without a password may itself be the secret: several services take a token there.
        const std::size_t colon = firstOf(Char(':'), start, at);
        if (colon == npos)
            return at == start ? std::nullopt : std::optional(std::pair(start, at));
        return std::pair(colon + 1, at);
    }
    std::size_t hostStart = start;
    if (hostStart < end && text[hostStart] == Char('[')) {
        const std::size_t close = firstOf(Char(']'), hostStart, end);
        hostStart = close == npos ? end : close;
    }
    const std::size_t colon = firstOf(Char(':'), hostStart, end);
    if (colon == npos)
        return std::nullopt;
    bool port = true;
    for (std::size_t i = colon + 1; i < end; ++i)
        port = port && isAsciiDigit(text[i]);
    const std::size_t at = port ? npos : lastOf(Char('@'), end, text.size());
    return at == npos ? std::nullopt : std::optional(std::pair(colon + 1, at));
}

struct UrlCleanup {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlCleanup>;

struct CurlText {
    ~CurlText() { curl_free(text); }
    char* text = nullptr;
};

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

bool isAscii(std::string_view text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

// Reads a url with libcurl, or gives libcurl's reason why not.
std::pair<Url, CURLUcode> parsed(const std::string& url, unsigned int flags)
{
    Url handle(curl_url());
    if (!handle)
        throw Error("libcurl を初期化できません");
    const CURLUcode code = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), flags);
    return {std::move(handle), code};
}

std::optional<HostKey> keyOf(CURLU* url)
{
    CurlText scheme;
    CurlText host;
    CurlText port;
    if (curl_url_get(url, CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK ||
        curl_url_get(url, CURLUPART_HOST, &host.text, 0) != CURLUE_OK ||
        curl_url_get(url, CURLUPART_PORT, &port.text, CURLU_DEFAULT_PORT) != CURLUE_OK)
        return std::nullopt;
    HostKey key;
    key.scheme = lowerAscii(scheme.text);
    key.host = host.text;
    if (!isAscii(key.host)) {
        // A redirect target may name its host in Unicode; the key must match the punycode form.
        const QByteArray ace = QUrl::toAce(QString::fromUtf8(key.host));
        if (!ace.isEmpty())
            key.host = ace.toStdString();
    }
    key.host = lowerAscii(std::move(key.host));
    // "example.com." is the same server as "example.com".
    if (key.host.size() > 1 && key.host.back() == '.')
        key.host.pop_back();
    key.port = std::stoi(port.text); // libcurl checked it: digits, 0 to 65535
    return key;
}

std::string reasonFor(CURLUcode code)
{
    switch (code) {
    case CURLUE_NO_HOST:
        return "ホスト名がありません";
    case CURLUE_BAD_HOSTNAME:
    case CURLUE_BAD_IPV6:
        return "ホスト名が正しくありません";
    case CURLUE_BAD_PORT_NUMBER:
        return "ポート番号が正しくありません";
    case CURLUE_BAD_LOGIN:
    case CURLUE_BAD_USER:
    case CURLUE_BAD_PASSWORD:
        return "ユーザー名かパスワードが正しくありません";
    default:
        return std::string("アドレスとして読めません (") + curl_url_strerror(code) + ")";
    }
}

// The scheme `text` names, and where the rest begins. "localhost:8080/" names none: what follows
// its colon is a port.
std::pair<QString, QStringView> schemeAndRest(QStringView text)
{
    qsizetype i = 0;
    if (!text.isEmpty() && isAsciiLetter(text[0].unicode())) {
        i = 1;
        while (i < text.size() && isSchemeCharacter(text[i].unicode()))
            ++i;
    }
    if (i == 0 || i == text.size() || text[i] != u':')
        return {QStringLiteral("http"), text};
    qsizetype digits = i + 1;
    while (digits < text.size() && isAsciiDigit(text[digits].unicode()))
        ++digits;
    if (digits > i + 1 && (digits == text.size() || endsAuthority(text[digits].unicode())))
        return {QStringLiteral("http"), text};
    return {text.first(i).toString().toLower(), text.sliced(i + 1)};
}

qsizetype indexOfAny(QStringView text, bool (*stop)(char16_t), qsizetype from = 0)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        if (stop(text[i].unicode()))
            return i;
    }
    return text.size();
}

bool hasNonAscii(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return true;
    }
    return false;
}

// The host as libcurl gets it: an international name in punycode, as browsers send it. Empty when
// the name cannot be one.
std::string requestHost(QStringView host)
{
    if (!hasNonAscii(host))
        return host.toString().toStdString();
    return QUrl::toAce(host.toString()).toStdString();
}

// The url for libcurl from an http address's scheme and what follows it, each part encoded as it
// must be; nothing when its international host name cannot be one. libcurl checks the rest.
std::optional<std::string> urlToSend(const QString& scheme, QStringView rest)
{
    // Browsers read any number of slashes, or backslashes, after an http scheme.
    while (!rest.isEmpty() && isSlash(rest.front().unicode()))
        rest = rest.sliced(1);
    const qsizetype authorityEnd = indexOfAny(rest, [](char16_t c) { return endsAuthority(c); });
    const QStringView authority = rest.first(authorityEnd);
    const qsizetype queryStart = indexOfAny(
        rest, [](char16_t c) { return c == u'?' || c == u'#'; }, authorityEnd);
    const qsizetype fragmentStart = indexOfAny(
        rest, [](char16_t c) { return c == u'#'; }, authorityEnd);

    // The last "@" ends the user part, as in browsers: a password may hold one.
    const qsizetype at = authority.lastIndexOf(u'@');
    const QStringView userInfo = at < 0 ? QStringView() : authority.first(at);
    const QStringView hostAndPort = authority.sliced(at + 1);
    qsizetype hostEnd = 0;
    if (hostAndPort.startsWith(u'[')) {
        const qsizetype close = hostAndPort.indexOf(u']');
        hostEnd = close < 0 ? hostAndPort.size() : close + 1;
    } else {
        const qsizetype colon = hostAndPort.indexOf(u':');
        hostEnd = colon < 0 ? hostAndPort.size() : colon;
    }
    const std::string host = requestHost(hostAndPort.first(hostEnd));
    if (host.empty() && hostEnd > 0)
        return std::nullopt;

    std::string url = scheme.toStdString() + "://";
    if (!userInfo.isEmpty())
        url += percentEncoded(userInfo, inUserInfo) + '@';
    url += host;
    url += hostAndPort.sliced(hostEnd).toUtf8().toStdString();
    QString path = rest.sliced(authorityEnd, queryStart - authorityEnd).toString();
    path.replace(u'\\', u'/');
    url += path.isEmpty() ? std::string("/") : percentEncoded(path, inPath);
    // The fragment stays behind: it is never sent.
    if (queryStart < fragmentStart)
        url += '?' + percentEncoded(rest.sliced(queryStart + 1, fragmentStart - queryStart - 1), inQuery);
    return url;
}

} // namespace

QString maskPassword(const QString& address)
{
    const std::u16string_view text(reinterpret_cast<const char16_t*>(address.utf16()),
                                   static_cast<std::size_t>(address.size()));
    const auto span = passwordSpan(text);
    if (!span)
        return address;
    const auto [begin, end] = *span;
    return address.first(static_cast<qsizetype>(begin)) + kMask + address.sliced(static_cast<qsizetype>(end));
}

std::string maskPassword(const std::string& address)
{
    // Every character the rule looks for is ASCII, so the UTF-8 bytes can be read as they are.
    const auto span = passwordSpan(std::string_view(address));
    if (!span)
        return address;
    const auto [begin, end] = *span;
    return address.substr(0, begin) + kMask.toStdString() + address.substr(end);
}

QString shownAddress(const QString& typed)
{
    QString shown = escapedControls(maskPassword(withoutBlanks(typed).toString()));
    if (shown.size() > kMaxShownCharacters) {
        shown.truncate(shown[kMaxShownCharacters - 1].isHighSurrogate() ? kMaxShownCharacters - 1
                                                                        : kMaxShownCharacters);
        shown += u'…';
    }
    return shown;
}

std::string cannotFetch(const QString& shown, const std::string& reason)
{
    return shown.toStdString() + " を取得できません: " + reason;
}

RequestAddress prepareRequestAddress(const QString& typed)
{
    const QStringView text = withoutBlanks(typed);
    if (text.isEmpty())
        throw Error("アドレスが空です");
    RequestAddress address;
    address.shown = shownAddress(typed);
    const auto refuse = [&address](const std::string& reason) { return Error(cannotFetch(address.shown, reason)); };

    for (const QChar c : text) {
        if (isControl(c))
            throw refuse("アドレスに制御文字 (U+" +
                         QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0').toStdString() +
                         ") が含まれています");
    }

    const auto [scheme, afterScheme] = schemeAndRest(text);
    if (scheme != u"http" && scheme != u"https")
        throw refuse("http と https のほかは扱いません (" + scheme.toStdString() + ")");

    std::optional<std::string> url = urlToSend(scheme, afterScheme);
    if (!url)
        throw refuse("ホスト名が正しくありません");
    if (url->size() > kMaxAddressBytes)
        throw refuse("アドレスが長すぎます (送る形で " + std::to_string(url->size()) + " バイト、" +
                     std::to_string(kMaxAddressBytes) + " バイトまで)");

    const auto [handle, code] = parsed(*url, 0);
    if (code != CURLUE_OK)
        throw refuse(reasonFor(code));
    const std::optional<HostKey> key = keyOf(handle.get());
    if (!key)
        throw refuse("アドレスとして読めません");
    address.url = std::move(*url);
    address.host = *key;
    return address;
}

HostKey hostKeyOf(const std::string& url)
{
    const auto [handle, code] = parsed(url, CURLU_NON_SUPPORT_SCHEME);
    const std::optional<HostKey> key = code == CURLUE_OK ? keyOf(handle.get()) : std::nullopt;
    if (!key)
        throw Error(cannotFetch(shownAddress(QString::fromStdString(url)),
                                code == CURLUE_OK ? "ホスト名かポート番号がわかりません" : reasonFor(code)));
    return *key;
}

} // namespace koushin

std::size_t std::hash<koushin::HostKey>::operator()(const koushin::HostKey& key) const noexcept
{
    const std::hash<std::string> text;
    std::size_t h = text(key.scheme);
    h = h * 31 + text(key.host);
    return h * 31 + std::hash<int>()(key.port);
}
