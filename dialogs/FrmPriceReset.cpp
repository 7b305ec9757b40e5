/*
 * Lets the operator change the three list prices of one product and writes them back in a single
 * update. The dialog reads the product code from a box bound to the bill's lines, loads the stored
 * prices through the reading connection, and asks the writing connection for itself only after the
 * question is answered Yes and all three boxes hold numbers. The event filter drives the keyboard:
 * Enter and Esc move between boxes, and leaving the last price box starts the same confirmation as
 * the button. Two flags keep that flow from running twice: one for the first showing, one for a
 * confirmation in progress.
 */
#include "dialogs/FrmPriceReset.h"

#include "dialogs/DialogSupport.h"
#include "frame/DBControls.h"
#include "shell/MessagePort.h"
#include "shell/data/DataSource.h"
#include "shell/data/Field.h"
#include "shell/db/Connection.h"
#include "shell/db/Query.h"
#include "shell/db/Transaction.h"
#include "shell/ui/FocusReturn.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTime>
#include <QTimer>

namespace vb {

// The commit comes last, so an exec that throws leaves this function before anything is committed.
void writeProductPrices(db::Connection &connection, const QString &prodId, const ProductPrices &prices)
{
    db::Transaction transaction(connection);
    db::Query update(connection);
    update.setSql(QStringLiteral("update product set Sale_price = :sale_price , psale_price = :psale_price , vip_price = :vip_price \n"
                                 " ,chg_time = :chg_time where prod_id = :prod_id "));
    update.setParam(QStringLiteral("sale_price"), prices.sale);
    update.setParam(QStringLiteral("psale_price"), prices.store);
    update.setParam(QStringLiteral("vip_price"), prices.member);
    update.setParam(QStringLiteral("chg_time"), QTime::currentTime().toString(QStringLiteral("hh:mm:ss")));
    update.setParam(QStringLiteral("prod_id"), prodId);
    update.exec();
    transaction.commit();
}

void showPriceReset(DataSource *lines, db::Connection &reading, TFormPriceReSet::WritingConnection writing, QWidget *parent)
{
    // Declared before the dialog, so it is destroyed after it: the focus is handled once the
    // dialog is gone.
    const ui::FocusReturn back;
    TFormPriceReSet dialog(lines, reading, std::move(writing), parent);
    dialog.exec();
}

TFormPriceReSet::TFormPriceReSet(DataSource *lines, db::Connection &reading, WritingConnection writing, QWidget *parent)
    : QDialog(parent), m_lines(lines), m_reading(reading), m_writing(std::move(writing))
{
    setObjectName(QStringLiteral("FormPriceReSet"));
    setWindowTitle(QStringLiteral("價格回存"));
    buildScreen();
}

DBEdit *TFormPriceReSet::addProductBox(const QString &label, QPoint labelAt, const QString &field, QRect box)
{
    auto *edit = new DBEdit(this);
    // The new box is already a child of the dialog and counts itself, so the first call yields
    // DBEdit1 and the fourth DBEdit4. The names therefore depend on the order of the calls in
    // buildScreen.
    edit->setObjectName(QStringLiteral("DBEdit%1").arg(findChildren<DBEdit *>().size()));
    edit->setGeometry(box);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::ClickFocus);   // skipped by Tab
    QPalette tint = edit->palette();
    tint.setColor(QPalette::Base, QColor(0xEC, 0xEC, 0xEC));
    edit->setPalette(tint);
    edit->setDataSource(m_lines);
    edit->setDataField(field);
    auto *caption = new QLabel(label, this);
    caption->move(labelAt);
    edit->setLabel(caption);
    edit->installEventFilter(this);
    return edit;
}

QLineEdit *TFormPriceReSet::addPriceBox(const QString &name, const QString &label, QPoint labelAt, QRect box)
{
    auto *edit = new QLineEdit(QStringLiteral("0"), this);
    edit->setObjectName(name);
    edit->setGeometry(box);
    auto *caption = new QLabel(label, this);
    caption->move(labelAt);
    caption->setBuddy(edit);
    // readPrice puts this name into its warnings, so it is text the operator reads and not only an
    // aid for screen readers.
    edit->setAccessibleName(label);
    edit->installEventFilter(this);
    return edit;
}

void TFormPriceReSet::buildScreen()
{
    setFixedSize(725, 137);
    DBEdit1 = addProductBox(QStringLiteral("商品編號"), {24, 16}, QStringLiteral("PROD_ID"), {91, 12, 121, 22});
    DBEdit2 = addProductBox(QStringLiteral("商品條碼"), {233, 16}, QStringLiteral("PROD_BARCODE"), {299, 12, 121, 22});
    DBEdit3 = addProductBox(QStringLiteral("商品名稱"), {24, 48}, QStringLiteral("PROD_NAME"), {91, 44, 326, 22});
    DBEdit4 = addProductBox(QStringLiteral("商品規格"), {433, 48}, QStringLiteral("PROD_SCALE"), {496, 44, 209, 22});
    Edit1 = addPriceBox(QStringLiteral("Edit1"), QStringLiteral("商品市價"), {24, 77}, {90, 72, 121, 22});
    Edit2 = addPriceBox(QStringLiteral("Edit2"), QStringLiteral("門市售價"), {233, 76}, {296, 72, 121, 22});
    Edit3 = addPriceBox(QStringLiteral("Edit3"), QStringLiteral("會員售價"), {432, 77}, {496, 72, 121, 22});

    // A market price is also the store and member price, a store price also the member price,
    // until the operator types those last.
    connect(Edit1, &QLineEdit::textChanged, this, [this](const QString &text) {
        Edit2->setText(text);
        // Needed although Edit2's own handler also fills Edit3: setText with the text a box
        // already holds emits no textChanged. If Edit2 holds 120 and Edit3 holds 90, pasting 120
        // into Edit1 leaves Edit2 silent, and only this line brings Edit3 to 120.
        Edit3->setText(text);
    });
    connect(Edit2, &QLineEdit::textChanged, this, [this](const QString &text) { Edit3->setText(text); });

    bsSkinButton1 = new QPushButton(QStringLiteral("異動確認"), this);
    bsSkinButton1->setObjectName(QStringLiteral("bsSkinButton1"));
    bsSkinButton1->setGeometry(544, 104, 75, 25);
    bsSkinButton2 = new QPushButton(QStringLiteral("放棄"), this);
    bsSkinButton2->setObjectName(QStringLiteral("bsSkinButton2"));
    bsSkinButton2->setGeometry(624, 104, 75, 25);
    for (QPushButton *b : {bsSkinButton1, bsSkinButton2}) {
        b->setAccessibleName(b->text());
    }
    connect(bsSkinButton1, &QPushButton::clicked, this, [this] { bsSkinButton1Click(); });
    connect(bsSkinButton2, &QPushButton::clicked, this, &QDialog::reject);

    setTabChain({Edit1, Edit2, Edit3, bsSkinButton1, bsSkinButton2});
}

void TFormPriceReSet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_shown) {
        return;   // shown again after a message box
    }
    // Set before FormShow, so a message box raised while the prices load cannot start the loading
    // again.
    m_shown = true;
    centreOnScreen(this);
    guarded([this] { FormShow(); });
    Edit1->setFocus();
    Edit1->selectAll();
}

// Takes the product code from the bound box, so the data source must already be on the wanted
// line. A code without a product row shows 0 in all three boxes.
void TFormPriceReSet::FormShow()
{
    db::Query read(m_reading);
    read.setSql(QStringLiteral("SELECT PROD_ID, SALE_PRICE, PSALE_PRICE, VIP_PRICE FROM PRODUCT WHERE PROD_ID = :PROD_ID"));
    read.setParam(QStringLiteral("PROD_ID"), DBEdit1->text());
    read.open();
    if (!read.next()) {
        for (QLineEdit *box : {Edit1, Edit2, Edit3}) {
            box->setText(QStringLiteral("0"));
        }
        return;
    }
    // In this order: each box's cascade runs before the boxes after it take their own price.
    QLineEdit *const boxes[] = {Edit1, Edit2, Edit3};
    // Column 0 is PROD_ID, so box i takes column i + 1. With stored prices 100, 90 and 80 the
    // boxes go 100/100/100, then 100/90/90, then 100/90/80; any other order would let a cascade
    // overwrite a price already loaded. A NULL price leaves its box empty, which readPrice refuses
    // until a number is typed.
    for (int i = 0; i < 3; ++i) {
        const QVariant price = read.value(i + 1);
        boxes[i]->setText(price.isNull() ? QString() : numberToText(price.toDouble()));
    }
}

bool TFormPriceReSet::readPrice(QLineEdit *box, double *price)
{
    const QString text = box->text().trimmed();
    QString problem;
    if (text.isEmpty()) {
        problem = QStringLiteral("%1不可空白...!");
    } else if (!textToNumber(text, price)) {
        problem = QStringLiteral("%1必須是數字...!");
    }
    if (problem.isEmpty()) {
        return true;
    }
    messages().warn(problem.arg(box->accessibleName()));
    // Later: this may run while the focus is leaving a box.
    QTimer::singleShot(0, box, [box] {
        box->setFocus();
        box->selectAll();
    });
    return false;
}

// Reached from the button and from the focus leaving Edit3, so one action can arrive here twice.
// The flag drops a call made while the question or a warning is still up, and the visibility test
// drops one that comes after the dialog is hidden.
void TFormPriceReSet::bsSkinButton1Click()
{
    if (m_confirming || !isVisible()) {
        return;
    }
    m_confirming = true;
    const auto done = qScopeGuard([this] { m_confirming = false; });
    QApplication::beep();
    if (messages().ask(QStringLiteral("確認更新單品價格.."))) {
        ProductPrices prices;
        // Evaluation stops at the first box refused, so the operator gets one warning at a time
        // and the focus goes to that box.
        if (!readPrice(Edit1, &prices.sale) || !readPrice(Edit2, &prices.store) || !readPrice(Edit3, &prices.member)) {
            return;
        }
        const QString code = DBEdit1->text();
        // The writing connection is obtained inside the guard, so a failure to get it is handled
        // like a failed update and the dialog stays open.
        if (!guarded([&] { writeProductPrices(m_writing(), code, prices); })) {
            return;   // shown; the operator may correct and confirm again
        }
    }
    // Reached after No as well, so the dialog's result code does not tell whether prices were
    // written.
    accept();
}

void TFormPriceReSet::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();   // Esc moves the focus in the boxes; it does not close the dialog
        return;
    }
    QDialog::keyPressEvent(event);
}

// Returning true consumes the key. An Enter passed on would reach QDialog, which answers it by
// clicking a default button. The focus change is only observed and still goes on to the base
// class.
bool TFormPriceReSet::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && qobject_cast<QLineEdit *>(watched)) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // From Edit3 this moves to the confirm button, so the FocusOut branch below puts the
            // question at once. Esc in Edit3 leaves the box too and has the same effect.
            focusNextChild();
            return true;
        }
        if (key == Qt::Key_Escape) {
            focusPreviousChild();
            return true;
        }
    } else if (event->type() == QEvent::FocusOut && watched == Edit3) {
        // Leaving the member price confirms, whichever control takes the focus; a message box or
        // a menu taking it for a moment does not.
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && reason != Qt::MenuBarFocusReason) {
            bsSkinButton1Click();
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace vb
