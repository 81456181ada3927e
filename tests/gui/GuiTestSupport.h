#pragma once

#include "MessageBoxPrompter.h"

#include <QAbstractItemModel>
#include <QDialog>
#include <QMessageBox>
#include <QStringList>
#include <QSignalSpy>
#include <QTest>

namespace korvesta::test {

// Every box the window opens, answered without showing it.
struct Boxes
{
    QStringList seen; // caption + ": " + text
    QList<bool> answers;

    void install()
    {
        gui::MessageBoxPrompter::setHook([this](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
                seen << box->windowTitle() + QStringLiteral(": ") + box->text();
                if (!(box->standardButtons() & QMessageBox::Yes))
                    return int(QMessageBox::Ok);
                return int(!answers.isEmpty() && answers.takeFirst() ? QMessageBox::Yes : QMessageBox::No);
            }
            seen << dialog.windowTitle();
            return int(QDialog::Rejected);
        });
    }
};

inline QStringList rowsOf(const QAbstractItemModel* model)
{
    QStringList rows;
    for (int i = 0; i < model->rowCount(); ++i)
        rows << model->index(i, 0).data().toString();
    return rows;
}

// Waits until the window's job (started by the last click) is done.
template <class Window> bool waitForJob(Window* window)
{
    if (!window->jobRunning())
        return true;
    QSignalSpy done(window, &Window::jobFinished);
    return done.wait(10000);
}

// Types text key by key, Chinese included, as a user would.
inline void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

} // namespace korvesta::test
