/*
 * Edits the encoding, JSON path and request headers of the Workbench's rule. Each edit by the user
 * goes to the Workbench at once, and showRule copies the rule back into the widgets. Header values
 * appear masked, so the panel remembers the headers the box was filled from, to put masked values
 * back, and those it last handed over, to tell its own edits from a rule that came from elsewhere.
 */
#include "RuleOptionsPanel.h"

#include "Twips.h"
#include "Workbench.h"
#include "app/SourceEncoding.h"
#include "net/RequestHeaders.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace korvesta::gui {

namespace {

const QString kTitle = u"更多设置"_s;

QString toEditor(QString text)
{
    return text.replace(u"\r\n"_s, u"\n"_s);
}

} // namespace

RuleOptionsPanel::RuleOptionsPanel(Workbench& bench, QWidget* parent) : QFrame(parent), m_bench(bench)
{
    setObjectName(u"更多设置面板"_s);
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);

    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(8, 4, 4, 8);
    layout->setVerticalSpacing(4);
    auto* title = new QLabel(kTitle + u"（点击“保存规则”时随规则保存）"_s, this);
    layout->addWidget(title, 0, 0, 1, 2);
    auto* close = new QPushButton(u"X"_s, this);
    close->setObjectName(u"更多设置关闭"_s);
    close->setFixedSize(20, 20);
    close->setAutoDefault(false);
    layout->addWidget(close, 0, 2, Qt::AlignRight);
    connect(close, &QPushButton::clicked, this, &QWidget::hide);

    const auto caption = [this, layout](const QString& text, int row) {
        layout->addWidget(new QLabel(text, this), row, 0, Qt::AlignLeft | Qt::AlignTop);
    };
    caption(u"文件编码"_s, 1);
    m_encoding = new QComboBox(this);
    m_encoding->setObjectName(u"文件编码"_s);
    // showEncoding selects these three items by position, 0 to 2, and uses position 3 for a value
    // it can't parse, so their order and number must stay in step with it.
    m_encoding->addItem(u"GBK（默认）"_s, QString());
    m_encoding->addItem(u"UTF-8"_s, u"UTF-8"_s);
    m_encoding->addItem(u"自动"_s, u"自动"_s);
    m_encoding->setToolTip(u"本地文件的编码；自动：是有效的 UTF-8 时按 UTF-8 读取，否则按 GBK"_s);
    layout->addWidget(m_encoding, 1, 1, 1, 2, Qt::AlignLeft);

    caption(u"JSON路径"_s, 2);
    m_jsonPath = new QLineEdit(this);
    m_jsonPath->setObjectName(u"JSON路径"_s);
    m_jsonPath->setPlaceholderText(u"数据行所在的数组，如 result.data；留空则按分隔符切分"_s);
    layout->addWidget(m_jsonPath, 2, 1, 1, 2);

    caption(u"请求头"_s, 3);
    m_headers = new QPlainTextEdit(this);
    m_headers->setObjectName(u"请求头"_s);
    m_headers->setPlaceholderText(u"网页数据源每行一个“名称: 值”，如 Referer: http://…"_s);
    m_headers->setToolTip(u"值显示为 ***，保留 *** 即保留原来的值"_s);
    m_headers->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(m_headers, 3, 1, 1, 2);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(3, 1);

    // activated comes only from the user's choice, so the index changes in showEncoding write
    // nothing to the rule.
    connect(m_encoding, &QComboBox::activated, this, [this](int index) {
        // The same encoding chosen again keeps the value as stored ("utf8" stays "utf8").
        const QString chosen = m_encoding->itemData(index).toString();
        if (parseSourceEncoding(chosen) != parseSourceEncoding(m_bench.rule().fileEncoding))
            m_bench.setFileEncoding(chosen);
    });
    connect(m_jsonPath, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_bench.setJsonPath(text); });
    connect(m_headers, &QPlainTextEdit::textChanged, this, [this] {
        // Unlike textEdited, textChanged also fires for setPlainText, so the flag keeps showRule's
        // own filling from being taken as an edit.
        if (m_showing)
            return;
        // Masked values are looked up in the headers the box was filled from, which stay the same
        // through all later typing. m_headersTaken is set before the Workbench is told, so a
        // showRule that follows finds its own headers and leaves the text and cursor alone.
        m_headersTaken = unmaskedRequestHeaders(m_headers->toPlainText(), m_headersShown);
        m_bench.setRequestHeaders(m_headersTaken);
    });
    showRule();
}

QList<QWidget*> RuleOptionsPanel::fields() const
{
    return {m_encoding, m_jsonPath, m_headers};
}

void RuleOptionsPanel::showRule()
{
    m_showing = true;
    const ImportRule& rule = m_bench.rule();
    showEncoding(rule.fileEncoding);
    if (m_jsonPath->text() != rule.jsonPath)
        m_jsonPath->setText(rule.jsonPath);
    // While the user edits, the box keeps what was typed; a rule from elsewhere replaces it.
    if (rule.requestHeaders != m_headersTaken) {
        // Both copies hold the unmasked headers; only the box gets the masked text.
        m_headersShown = m_headersTaken = rule.requestHeaders;
        m_headers->setPlainText(toEditor(maskedRequestHeaders(rule.requestHeaders)));
    }
    m_showing = false;
}

void RuleOptionsPanel::showEncoding(const QString& stored)
{
    const std::optional<SourceEncoding> encoding = parseSourceEncoding(stored);
    // a value the key cannot have is shown as it stands, so nothing is changed behind the user's back
    if (m_encoding->count() > 3)
        m_encoding->removeItem(3);
    if (!encoding) {
        m_encoding->addItem(stored, stored);
        m_encoding->setCurrentIndex(3);
        return;
    }
    switch (*encoding) {
    case SourceEncoding::Gbk:
        m_encoding->setCurrentIndex(0);
        break;
    case SourceEncoding::Utf8:
        m_encoding->setCurrentIndex(1);
        break;
    case SourceEncoding::Auto:
        m_encoding->setCurrentIndex(2);
        break;
    }
}

// Lists the fields that aren't empty as name=value texts: a rule with only the JSON path
// result.data gives the one entry JSON路径=result.data. Headers stay masked here too, and their line
// breaks become ； so that they fit on one line.
QStringList RuleOptionsPanel::setFields(const ImportRule& rule)
{
    QStringList set;
    if (!rule.fileEncoding.isEmpty())
        set << u"文件编码="_s + rule.fileEncoding;
    if (!rule.jsonPath.isEmpty())
        set << u"JSON路径="_s + rule.jsonPath;
    if (!rule.requestHeaders.isEmpty())
        set << u"请求头="_s + maskedRequestHeaders(rule.requestHeaders).replace(u"\r\n"_s, u"；"_s);
    return set;
}

// Adds the number of set fields to the title: two of them give 更多设置（2）, none the bare title.
QString RuleOptionsPanel::buttonText(const ImportRule& rule)
{
    const qsizetype set = setFields(rule).size();
    return set == 0 ? kTitle : kTitle + u"（"_s + QString::number(set) + u"）"_s;
}

} // namespace korvesta::gui
