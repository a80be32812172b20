#include "ui/StyleFit.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>

#include <algorithm>
#include <cstring>
#include <functional>

namespace koushin {

namespace {

// What a field may be given to hold: descenders, a tall bar, kanji and a voiced half-width kana.
const QString kTypedSample = QStringLiteral("gjpqy|Ｗ漢字ﾎﾟ");

// The first height from `original` that `fits`; a style that never makes room ends the search at a
// generous bound.
int firstFitting(int original, const QFontMetrics& metrics, const std::function<bool(int)>& fits)
{
    const int last = original + 4 * metrics.height();
    int height = original;
    while (height < last && !fits(height))
        ++height;
    return height;
}

} // namespace

bool CentredLineFits(const QFontMetrics& metrics, const QString& text, int height)
{
    const QRect ink = metrics.tightBoundingRect(text); // about the baseline
    const int baseline = (height - metrics.height() + 1) / 2 + metrics.ascent();
    return baseline + ink.top() >= 0 && baseline + ink.bottom() < height;
}

int FieldHeight(const QLineEdit& field, int original)
{
    // Where a style puts the text inside its frame is its own affair (Adwaita sets it lower than the
    // frame's metrics say), so a stand-in field is drawn at each height and its letters counted: the
    // rows where the typed sample differs from the empty field.
    QLineEdit standIn;
    standIn.setFont(field.font());
    standIn.setFrame(field.hasFrame());
    standIn.setTextMargins(field.textMargins());
    if (field.style() != standIn.style())
        standIn.setStyle(field.style());
    standIn.ensurePolished();
    const int width = std::max(field.width(), standIn.fontMetrics().horizontalAdvance(kTypedSample) + 40);
    auto letterRows = [&](int height) {
        standIn.resize(width, height);
        standIn.clear();
        const QImage empty = standIn.grab().toImage();
        standIn.setText(kTypedSample);
        const QImage typed = standIn.grab().toImage();
        int rows = 0;
        for (int y = 0; y < typed.height() && y < empty.height(); ++y)
            rows += std::memcmp(typed.constScanLine(y), empty.constScanLine(y), typed.bytesPerLine()) != 0;
        return rows;
    };
    const int whole = letterRows(original + 4 * standIn.fontMetrics().height());
    return firstFitting(original, standIn.fontMetrics(), [&](int height) {
        QStyleOptionFrame option;
        option.initFrom(&standIn);
        option.rect = QRect(0, 0, width, height);
        option.lineWidth =
            standIn.hasFrame() ? standIn.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &standIn) : 0;
        option.state |= QStyle::State_Sunken;
        // A style may leave out its frame when the field is too low for it (Adwaita does).
        const bool framed = option.lineWidth == 0 ||
                            standIn.style()->subElementRect(QStyle::SE_LineEditContents, &option, &standIn).top() > 0;
        return framed && letterRows(height) >= whole;
    });
}

int ButtonHeight(const QPushButton& button, int original)
{
    const int picture = button.icon().isNull() ? 0 : button.iconSize().height();
    return firstFitting(original, button.fontMetrics(), [&](int height) {
        QStyleOptionButton option;
        option.initFrom(&button);
        option.rect = QRect(0, 0, button.width(), height);
        option.text = button.text();
        option.icon = button.icon();
        option.iconSize = button.iconSize();
        if (button.isDefault())
            option.features |= QStyleOptionButton::DefaultButton;
        const int inner = button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button).height();
        return inner >= picture && CentredLineFits(button.fontMetrics(), button.text(), inner);
    });
}

int CheckBoxHeight(const QCheckBox& box, int original)
{
    const int indicator = box.style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, &box);
    return firstFitting(std::max(original, indicator), box.fontMetrics(),
                        [&](int height) { return CentredLineFits(box.fontMetrics(), box.text(), height); });
}

int LabelHeight(const QLabel& label, int original)
{
    // The ink's bounds are rounded outwards: a label may let them touch its edges by a pixel.
    return firstFitting(original, label.fontMetrics(),
                        [&](int height) { return CentredLineFits(label.fontMetrics(), label.text(), height + 2); });
}

} // namespace koushin
