/*
 * Puts messages and questions to the user in modal dialogs. Each dialog is built on the stack,
 * configured and passed to run, which executes it or hands it to the hook; the caller then reads
 * the result from the return code and the dialog itself.
 */
#include "MessageBoxPrompter.h"

#include "Twips.h"
#include "net/PasswordMask.h"
#include "rules/ImportRule.h"

#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QThread>

using namespace Qt::StringLiterals;

namespace korvesta::gui {

namespace {

// One hook serves all prompters and the static chooseFolder; as a local static it is built on
// first use.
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
    // An empty std::function tests false, so without a hook the dialog is really shown.
    if (hook())
        return hook()(dialog);
    return dialog.exec();
}

void MessageBoxPrompter::inform(const QString& text)
{
    Q_ASSERT(QThread::currentThread() == thread());
    QMessageBox box(QMessageBox::NoIcon, QString::fromUtf16(kAppTitle), maskPasswords(text), QMessageBox::Ok, m_parent);
    run(box);
}

bool MessageBoxPrompter::ask(const QString& text)
{
    Q_ASSERT(QThread::currentThread() == thread());
    QMessageBox box(QMessageBox::Question, u"提示"_s, maskPasswords(text), QMessageBox::Yes | QMessageBox::No, m_parent);
    box.setDefaultButton(QMessageBox::Yes);
    // Any result but Yes counts as a refusal, closing the box included.
    return run(box) == QMessageBox::Yes;
}

std::optional<QString> MessageBoxPrompter::input(const QString& prompt, const QString& title)
{
    Q_ASSERT(QThread::currentThread() == thread());
    QInputDialog box(m_parent);
    box.setWindowTitle(title);
    box.setLabelText(prompt);
    box.setTextValue(QString());
    // Placed on the screen, not on the window, where the user has always found it.
    box.move(px(8000), px(5000));
    // Cancelling gives nullopt, while accepting an empty box gives an empty text, so callers can
    // tell the two apart.
    if (run(box) != QDialog::Accepted)
        return std::nullopt;
    return box.textValue();
}

std::optional<QString> MessageBoxPrompter::chooseFolder(QWidget* parent, const QString& title,
                                                        const QString& start)
{
    QFileDialog dialog(parent, title, start);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (run(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(dialog.selectedFiles().constFirst());
}

} // namespace korvesta::gui
