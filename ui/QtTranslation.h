#pragma once

class QCoreApplication;

namespace koushin {

// Installs Qt's own Japanese texts (message box buttons, file dialog, edit menus) in `app`, whatever
// the locale: the interface is Japanese throughout. Returns false when the translation is not
// installed, and Qt then speaks English.
bool InstallQtJapanese(QCoreApplication& app);

} // namespace koushin
