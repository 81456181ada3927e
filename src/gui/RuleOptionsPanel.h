#pragma once

#include <QFrame>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace korvesta {
class Workbench;
struct ImportRule;
} // namespace korvesta

namespace korvesta::gui {

// The rule's fields beyond the designed window: 文件编码, JSON路径 and 请求头, shown and edited
// where the user sees them. Header values stay masked, and a masked line keeps the value it
// stands for.
class RuleOptionsPanel : public QFrame
{
    Q_OBJECT
public:
    explicit RuleOptionsPanel(Workbench& bench, QWidget* parent = nullptr);

    void showRule();
    // What a job of the window would conflict with.
    QList<QWidget*> fields() const;

    // The button that opens the panel says how many of the fields are set; its tip, which.
    static QString buttonText(const ImportRule& rule);
    static QStringList setFields(const ImportRule& rule); // "JSON路径=result.data", headers masked

private:
    void showEncoding(const QString& stored);

    Workbench& m_bench;
    bool m_showing = false;
    QComboBox* m_encoding = nullptr;
    QLineEdit* m_jsonPath = nullptr;
    QPlainTextEdit* m_headers = nullptr;
    QString m_headersShown; // the stored headers the box shows masked, as of its last showing
    QString m_headersTaken; // what the box's text was last taken as
};

} // namespace korvesta::gui
