#pragma once

#include "MessageBoxPrompter.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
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

// A control where its twips put it (15 to a pixel), showing its text when one is given, every
// label as wide as its first line. Call with QVERIFY: false when a check failed.
inline bool isPlaced(QWidget* widget, const QRect& twips, const QString& text)
{
    if (!widget->isVisible())
        return false;
    const auto px = [](int t) { return (t + 7) / 15; };
    [&] {
        QCOMPARE(widget->pos(), QPoint(px(twips.x()), px(twips.y())));
        if (twips.width() > 0)
            QCOMPARE(widget->size(), QSize(px(twips.width()), px(twips.height())));
        if (!text.isNull()) {
            QString shown;
            if (auto* label = qobject_cast<QLabel*>(widget))
                shown = label->text();
            else if (auto* button = qobject_cast<QPushButton*>(widget))
                shown = button->text();
            else if (auto* edit = qobject_cast<QPlainTextEdit*>(widget))
                shown = edit->toPlainText();
            else if (auto* line = qobject_cast<QLineEdit*>(widget))
                shown = line->text();
            else if (auto* combo = qobject_cast<QComboBox*>(widget))
                shown = combo->currentText();
            QCOMPARE(shown, text);
        }
        // Nothing is cut off.
        if (auto* label = qobject_cast<QLabel*>(widget))
            QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text().section(u'\n', 0, 0)));
    }();
    return !QTest::currentTestFailed();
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
