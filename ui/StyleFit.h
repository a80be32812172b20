#pragma once

class QCheckBox;
class QFontMetrics;
class QLabel;
class QLineEdit;
class QPushButton;
class QString;

namespace koushin {

// The heights the style needs to show a control's text whole in its font, never less than the
// control's `original` height. The original layouts were made for one Windows font; other fonts
// (whose letters may reach past their declared ascent and descent) and styles (with wider frames)
// need more.

// Whether one line of `text`, centred vertically in `height` pixels, keeps all its ink inside them.
bool CentredLineFits(const QFontMetrics& metrics, const QString& text, int height);

// A one-line field: its text area inside the style's frame holds any typed line.
int FieldHeight(const QLineEdit& field, int original);
// A push button: the caption area inside the style's bevel holds the caption and the picture.
int ButtonHeight(const QPushButton& button, int original);
// A check box: its indicator and its caption.
int CheckBoxHeight(const QCheckBox& box, int original);
// A label of one line: its text.
int LabelHeight(const QLabel& label, int original);

} // namespace koushin
