#include "Form1.h"
#include "MessageBoxPrompter.h"
#include "Workbench.h"
#include "app/Gbk.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QMessageBox>
#include <QScreen>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf16(korvesta::kAppTitle));
    // Without the converter every TongDaXin file would read and write as empty text.
    if (const QString problem = korvesta::gbkConverterProblem(); !problem.isEmpty()) {
        QMessageBox::critical(nullptr, QString::fromUtf16(korvesta::kAppTitle), problem);
        return 1;
    }

    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption appFolder(u"app-folder"_s, u"The program folder (default: the executable's folder)."_s,
                                       u"DIR"_s);
    parser.addOption(appFolder);
    parser.process(app);
    const QString folder = parser.isSet(appFolder) ? QDir(parser.value(appFolder)).absolutePath()
                                                   : QCoreApplication::applicationDirPath();

    korvesta::gui::MessageBoxPrompter prompter;
    korvesta::Workbench bench(folder, prompter);
    korvesta::gui::Form1 window(bench);
    prompter.setParentWidget(&window);
    // Centred on the screen, as designed.
    window.move(window.screen()->availableGeometry().center() - window.rect().center());
    window.show();
    window.startUp();
    return app.exec();
}
