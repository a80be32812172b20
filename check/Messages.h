#pragma once

#include <QString>

namespace koushin {

// Caption of every message, error and question box.
inline const QString kApplicationTitle = QStringLiteral("更新日時取得ﾌﾟﾛｸﾞﾗﾑ");

// Every box the program shows goes through here, so the headless run and the tests can see them.
class Messages {
public:
    virtual ~Messages() = default;
    // A plain message: no icon, one OK button.
    virtual void information(const QString& text) = 0;
    // An error: stop icon, one OK button; `text` is shown as ErrorBoxText gives it.
    virtual void error(const QString& text) = 0;
    // A question with Yes and No, Yes the default; true for Yes.
    virtual bool question(const QString& text, const QString& caption) = 0;
    // The same with No the default, for a Yes that costs the user something. Whatever shows a box
    // must override it; the fallback suits those that answer without one.
    virtual bool questionDefaultNo(const QString& text, const QString& caption)
    {
        return question(text, caption);
    }
};

// The text of an error box: a full stop is added after a text whose last character sorts after it.
inline QString ErrorBoxText(const QString& text)
{
    return !text.isEmpty() && text.back() > u'.' ? text + u'.' : text;
}

} // namespace koushin
