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
    // A question with Yes and No, the default button being Yes or No as `defaultYes` says; true for Yes.
    virtual bool question(const QString& text, const QString& caption, bool defaultYes) = 0;
};

// The text of an error box: a full stop is added after a text whose last character sorts after it.
inline QString ErrorBoxText(const QString& text)
{
    return !text.isEmpty() && text.back() > u'.' ? text + u'.' : text;
}

} // namespace koushin
