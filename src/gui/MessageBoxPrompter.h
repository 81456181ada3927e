#pragma once

#include "Prompter.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QDialog;

namespace korvesta::gui {

// The window's questions and messages as message boxes: messages captioned with the
// application title, questions with "提示", the number input box placed where the user expects
// it. Asked on the window's thread only: the jobs ask their questions before their work starts
// and after it ends, never from a worker.
class MessageBoxPrompter : public QObject, public Prompter
{
    Q_OBJECT
public:
    explicit MessageBoxPrompter(QObject* parent = nullptr);

    void setParentWidget(QWidget* parent) { m_parent = parent; }

    void inform(const QString& text) override;
    bool ask(const QString& text) override;
    std::optional<QString> input(const QString& prompt, const QString& title) override;
    // A folder dialog opened at start; the folder chosen, in the system's notation.
    static std::optional<QString> chooseFolder(QWidget* parent, const QString& title, const QString& start);

    // Replaces exec() of every box, so tests answer without a modal box: the hook gets the
    // dialog as configured (a QMessageBox, or a QInputDialog or QFileDialog, whose value it may
    // set) and returns what exec() would (a QMessageBox::StandardButton, or QDialog::Accepted/Rejected).
    using Hook = std::function<int(QDialog&)>;
    static void setHook(Hook hook);

private:
    static int run(QDialog& dialog);

    QPointer<QWidget> m_parent;
};

} // namespace korvesta::gui
