#include "Form1.h"
#include "MessageBoxPrompter.h"
#include "QtTranslations.h"
#include "Workbench.h"
#include "app/Gbk.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QMessageBox>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace {

const QCommandLineOption kAppFolder(u"app-folder"_s,
                                    u"The program folder (default: the executable's folder)."_s, u"DIR"_s);

void describe(QCommandLineParser& parser)
{
    QCoreApplication::setApplicationName(QString::fromUtf16(korvesta::kAppTitle));
    QCoreApplication::setApplicationVersion(QString::number(KORVESTA_VERSION_MAJOR) + u'.' +
                                            QString::number(KORVESTA_VERSION_MINOR) + u'.' +
                                            QString::number(KORVESTA_VERSION_PATCH));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(kAppFolder);
}

// --help and --version print and end before anything of the window exists, so they need no
// display (without a platform plugin the window's start aborts the program).
void answerWithoutWindow(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    describe(parser);
    if (!parser.parse(arguments))
        return; // the window's parser says what is wrong
    const bool onlyText =
        parser.isSet(u"help"_s) || parser.isSet(u"help-all"_s) || parser.isSet(u"version"_s);
    if (!onlyText)
        return;
    QCoreApplication app(argc, argv);
    parser.process(app); // prints and ends the program
}

} // namespace

int main(int argc, char* argv[])
{
    answerWithoutWindow(argc, argv);
    QApplication app(argc, argv);
    korvesta::gui::installQtTranslations(app);
    QCommandLineParser parser;
    describe(parser);
    parser.process(app);

    // Without the converter every TongDaXin file would read and write as empty text.
    if (const QString problem = korvesta::gbkConverterProblem(); !problem.isEmpty()) {
        QMessageBox::critical(nullptr, QString::fromUtf16(korvesta::kAppTitle), problem);
        return 1;
    }
    const QString folder = parser.isSet(kAppFolder) ? QDir(parser.value(kAppFolder)).absolutePath()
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
