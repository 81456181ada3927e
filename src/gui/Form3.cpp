/*
 * Builds the web source dialog at fixed twip positions and keeps its two text boxes in step with
 * the Workbench, which holds the address and the note. Typing goes straight to the Workbench, and
 * webDialogChanged brings its values back through showTexts. Calling load prepares the dialog for
 * an opening and starts the timer whose timeout fills the picker. Nothing is added to the sources
 * here: the button only emits addRequested.
 */
#include "Form3.h"

#include "Twips.h"
#include "Workbench.h"
#include "rules/WebDialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace korvesta::gui {

namespace {

// The width is final, the height only a minimum that load may exceed for a long help text.
constexpr int kWidthTwips = 12720;
constexpr int kHeightTwips = 2295;

} // namespace

Form3::Form3(Workbench& bench, QWidget* parent) : QDialog(parent), m_bench(bench)
{
    setObjectName(u"Form3"_s);
    setFont(designFont(font()));
    setWindowTitle(u"添加网址采集导入"_s);
    setModal(false);
    // A fixed border with a caption and a close button only; CustomizeWindowHint keeps the
    // toolkit from adding the buttons of a plain window.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint
                   | Qt::WindowCloseButtonHint);

    const auto label = [this](const QString& name, const QString& text, int left, int top) {
        auto* widget = new QLabel(text, this);
        widget->setObjectName(name);
        widget->move(px(left), px(top));
        widget->adjustSize();
        return widget;
    };
    const auto lineEdit = [this](const QString& name, const QRect& place) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setGeometry(place);
        return edit;
    };
    const auto button = [this](const QString& name, const QString& text, const QRect& place) {
        auto* widget = new QPushButton(text, this);
        widget->setObjectName(name);
        widget->setGeometry(place);
        // Push buttons in a QDialog are auto-default, so Enter in a text box would press one of
        // them.
        widget->setAutoDefault(false);
        return widget;
    };

    label(u"Label1_1"_s, u"网页地址"_s, 120, 120);
    m_address = lineEdit(u"网址"_s, twipsRect(960, 120, 8655, 270));
    m_picker = new QComboBox(this);
    m_picker->setObjectName(u"Combo1"_s);
    m_picker->setGeometry(twipsRect(9720, 120, 2895, 300));
    QLabel* hint = label(u"Label2"_s, u"网页地址必须http://开头"_s, 960, 480);
    QPalette red = hint->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    hint->setPalette(red);
    label(u"Label1_0"_s, u"名称备注"_s, 120, 720);
    m_note = lineEdit(u"备注"_s, twipsRect(960, 720, 3375, 270));
    label(u"Label3"_s, u"请填写备注，以便管理"_s, 4560, 720);
    m_help = label(u"Label4"_s, QString(), 120, 1200);
    QPushButton* cancel = button(u"Command2"_s, u"取消"_s, twipsRect(8760, 1440, 1575, 615));
    m_add = button(u"Command1"_s, u"添加"_s, twipsRect(10680, 1440, 1575, 615));

    m_timer = new QTimer(this);
    m_timer->setObjectName(u"Timer1"_s);
    // Starting a running timer begins its interval again, so two quick calls of load still fill
    // the picker once.
    m_timer->setSingleShot(true);
    m_timer->setInterval(1000);

    setFixedSize(twipsSize(kWidthTwips, kHeightTwips));

    // textEdited reports only the user's typing, not setText, so what showTexts writes is not sent
    // back to the Workbench.
    connect(m_address, &QLineEdit::textEdited, this, [this](const QString& text) { m_bench.setWebAddress(text); });
    connect(m_note, &QLineEdit::textEdited, this, [this](const QString& text) { m_bench.setWebNote(text); });
    // textActivated comes only from a choice by the user; the clearing and filling in load and
    // fillPicker therefore load no rule file.
    connect(m_picker, &QComboBox::textActivated, this, [this](const QString& name) { m_bench.loadRuleFile(name); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    connect(m_add, &QPushButton::clicked, this, &Form3::addRequested);
    connect(m_timer, &QTimer::timeout, this, &Form3::fillPicker);
    connect(&m_bench, &Workbench::webDialogChanged, this, &Form3::showTexts);
    showTexts();
}

void Form3::load()
{
    QString help = m_bench.webHelpText();
    help.replace(u"\r\n"_s, u"\n"_s);
    m_help->setText(help);
    m_help->adjustSize();
    // The help text sizes itself; the dialog grows with it rather than cut it off.
    const int bottom = m_help->geometry().bottom() + px(120);
    // The label starts at twip 1200, so a help text taller than about 975 twips (2295 - 1200 -
    // 120) makes the dialog grow. The height is worked out anew on each call, so a shorter text
    // later shrinks it again.
    setFixedSize(px(kWidthTwips), std::max(px(kHeightTwips), bottom));

    m_picker->clear();
    m_picker->addItem(QString::fromUtf16(kPickerFirstItem));
    m_picker->setCurrentIndex(0);
    m_timer->start();
    showTexts();
}

// Replaces the single item that load put in with the Workbench's list, and selects the first.
void Form3::fillPicker()
{
    m_picker->clear();
    m_picker->addItems(m_bench.rulePicker());
    m_picker->setCurrentIndex(0);
}

void Form3::showTexts()
{
    // setText moves the cursor to the end and drops the undo history, so a box that already holds
    // the Workbench's text is left alone. Without the comparison, a change that began with typing
    // in this box could disturb the typing.
    if (m_address->text() != m_bench.webAddress())
        m_address->setText(m_bench.webAddress());
    if (m_note->text() != m_bench.webNote())
        m_note->setText(m_bench.webNote());
}

QList<QWidget*> Form3::commandWidgets() const
{
    return {m_add, m_picker};
}

} // namespace korvesta::gui
