#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace korvesta {
class Workbench;
}

namespace korvesta::gui {

// The web source dialog: address, note and a picker of rule files; not modal.
class Form3 : public QDialog
{
    Q_OBJECT
public:
    explicit Form3(Workbench& bench, QWidget* parent = nullptr);

    // A fresh opening: today's help text, the picker back to its first item, filled a second later.
    void load();
    // What a job of the main window would conflict with: adding, and loading a rule file.
    QList<QWidget*> commandWidgets() const;

signals:
    // 添加 was clicked; the main window adds the source and closes the dialog when it was added.
    void addRequested();

private:
    void showTexts();
    void fillPicker();

    Workbench& m_bench;
    QLineEdit* m_address = nullptr;
    QComboBox* m_picker = nullptr;
    QLineEdit* m_note = nullptr;
    QLabel* m_help = nullptr;
    QPushButton* m_add = nullptr;
    QTimer* m_timer = nullptr;
};

} // namespace korvesta::gui
