#include "MessageBoxPrompter.h"

#include "Twips.h"
#include "rules/ImportRule.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QThread>

using namespace Qt::StringLiterals;

namespace korvesta::gui {

namespace {

MessageBoxPrompter::Hook& hook()
{
    static MessageBoxPrompter::Hook instance;
    return instance;
}

} // namespace

MessageBoxPrompter::MessageBoxPrompter(QObject* parent) : QObject(parent) {}

void MessageBoxPrompter::setHook(Hook hook_)
{
    hook() = std::move(hook_);
}

int MessageBoxPrompter::run(QDialog& dialog)
{
    if (hook())
        return hook()(dialog);
    return dialog.exec();
}

void MessageBoxPrompter::inform(const QString& text)
{
    if (QThread::currentThread() == thread()) {
        informHere(text);
        return;
    }
    QMetaObject::invokeMethod(this, "informHere", Qt::BlockingQueuedConnection, Q_ARG(QString, text));
}

bool MessageBoxPrompter::ask(const QString& text)
{
    if (QThread::currentThread() == thread())
        return askHere(text);
    bool yes = false;
    QMetaObject::invokeMethod(this, "askHere", Qt::BlockingQueuedConnection, Q_RETURN_ARG(bool, yes),
                              Q_ARG(QString, text));
    return yes;
}

std::optional<QString> MessageBoxPrompter::input(const QString& prompt, const QString& title)
{
    bool accepted = false;
    QString answer;
    if (QThread::currentThread() == thread()) {
        answer = inputHere(prompt, title, &accepted);
    } else {
        QMetaObject::invokeMethod(this, "inputHere", Qt::BlockingQueuedConnection, Q_RETURN_ARG(QString, answer),
                                  Q_ARG(QString, prompt), Q_ARG(QString, title), Q_ARG(bool*, &accepted));
    }
    if (!accepted)
        return std::nullopt;
    return answer;
}

void MessageBoxPrompter::informHere(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf16(kAppTitle), text, QMessageBox::Ok, m_parent);
    run(box);
}

bool MessageBoxPrompter::askHere(const QString& text)
{
    QMessageBox box(QMessageBox::Question, u"提示"_s, text, QMessageBox::Yes | QMessageBox::No, m_parent);
    box.setDefaultButton(QMessageBox::Yes);
    return run(box) == QMessageBox::Yes;
}

QString MessageBoxPrompter::inputHere(const QString& prompt, const QString& title, bool* accepted)
{
    QInputDialog box(m_parent);
    box.setWindowTitle(title);
    box.setLabelText(prompt);
    box.setTextValue(QString());
    // Placed on the screen, not on the window, where the user has always found it.
    box.move(px(8000), px(5000));
    *accepted = run(box) == QDialog::Accepted;
    return box.textValue();
}

} // namespace korvesta::gui
