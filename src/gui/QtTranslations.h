#pragma once

#include <QLocale>
#include <QString>

class QCoreApplication;

namespace korvesta::gui {

// Qt's own words (the buttons of message boxes, the input box and the file dialog, the edit
// menus) in Chinese, as the rest of the window is: in the system's Chinese where it is set to
// one, in simplified Chinese otherwise. Looked for beside the program (the Windows zip), in the
// data folder of an installed program, then in Qt's own folder. Gives the file loaded, or an
// empty text when there was none: the buttons then stay in English.
QString installQtTranslations(QCoreApplication& app, const QLocale& system = QLocale::system());

} // namespace korvesta::gui
