/*
 * Fills a modal pick list with the open project's keys or locks in their stored order, keeping
 * only those whose number or description contains the search text, with A to Z folded to lower
 * case. Each keystroke in the search box restarts a half-second timer whose firing refills the
 * list, and Enter while that timer is pending refills at once. OK gathers the ids of the selected
 * rows into SelectedIds and closes with mrOk, or shows a refusal and keeps the lookup open. The
 * list is first filled on the first show, so ShowLocks must be set before then.
 */
#include "jobs/uFrmLookup.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "ui/uGuiLayer.h"
#include "ui_frmLookup.h"

namespace {

// Only A to Z are folded, as the search of the keys page does.
QString LowerAscii(const QString& text)
{
    // Adding 32 moves 'A' (65) to 'a' (97); digits, punctuation and non-ASCII letters pass
    // unchanged, so "Ä1B" becomes "Ä1b".
    QString out = text;
    for (QChar& c : out)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + 32);
    return out;
}

} // namespace

TfrmLookup::TfrmLookup(QWidget* parent) : TfrmPwBase(parent), ui(std::make_unique<Ui::frmLookup>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint);
    tmr = new QTimer(this);
    tmr->setObjectName(QStringLiteral("tmr"));
    // The timer repeats, but FillList stops it first, so it fires once per pause in typing.
    tmr->setInterval(500);
    tmr->setSingleShot(false);
    connect(tmr, &QTimer::timeout, this, [this] { PwGuard([this] { FillList(); }); });
    PwConnect(ui->edtSearch, &QLineEdit::textEdited, this, [this](const QString&) { edtSearchChange(); });
    PwConnect(ui->btnOk, &QPushButton::clicked, this, [this](bool) { btnOkClick(); });
    PwConnect(ui->btnAbort, &QPushButton::clicked, this, [this](bool) { SetModalResult(mrAbort); });
    PwConnect(ui->lst, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { btnOkClick(); });
    // The filter lets eventFilter see Enter in the search box.
    ui->edtSearch->installEventFilter(this);
    ui->_lblRefusal->hide();
}

TfrmLookup::~TfrmLookup() = default;

void TfrmLookup::FormShow()
{
    // Showing the lookup again neither re-centres it nor refills the list.
    if (FShown)
        return;
    FShown = true;
    if (parentWidget())
        move(parentWidget()->window()->geometry().center() - rect().center());
    const QString list = QString::fromLatin1(ShowLocks ? "KeySets" : "Keys");
    ui->lst->setAccessibleName(TrFormat(list));
    FillList();
}

void TfrmLookup::edtSearchChange()
{
    // Each keystroke pushes the refill a further 500 ms away.
    tmr->stop();
    tmr->start();
}

void TfrmLookup::FillList()
{
    // Stopping first means a pending timer does not refill the list a second time.
    tmr->stop();
    ui->lst->clear();
    TPwFile* file = Global ? Global->File() : nullptr;
    if (!file || !file->IsOpen())
        return;
    const QString filter = LowerAscii(ui->edtSearch->text());
    const qsizetype count = ShowLocks ? file->LockCount() : file->KeyCount();
    for (qsizetype i = 0; i < count; ++i) {
        QString number, description;
        qint64 id = 0;
        if (ShowLocks) {
            const RLock* l = file->GetLockByOrder(i);
            number = l->Number;
            description = l->Description;
            id = l->ID;
        } else {
            const RKey* k = file->GetKeyByOrder(i);
            number = k->Number;
            description = k->Description;
            id = k->ID;
        }
        // An empty filter keeps every row; the filter "ab" keeps number "XAB-1" through its folded
        // form "xab-1".
        if (!filter.isEmpty() && !LowerAscii(number).contains(filter) && !LowerAscii(description).contains(filter))
            continue;
        // Number "K1" with description "Front" shows as "[K1] Front"; with no description it shows
        // just "K1".
        auto* item = new QListWidgetItem(
            description.isEmpty() ? number : QStringLiteral("[") + number + QStringLiteral("] ") + description);
        item->setData(Qt::UserRole, id);
        ui->lst->addItem(item);
    }
}

void TfrmLookup::btnOkClick()
{
    SelectedIds.clear();
    // Rows are checked top to bottom, so SelectedIds keeps the list's order.
    for (int row = 0; row < ui->lst->count(); ++row)
        if (ui->lst->item(row)->isSelected())
            SelectedIds.push_back(ui->lst->item(row)->data(Qt::UserRole).toLongLong());
    if (!SelectedIds.empty()) {
        SetModalResult(mrOk);
        return;
    }
    // Nothing chosen: the lookup stays open and says so under the list.
    const QString why = QString::fromLatin1(ShowLocks ? "LookupNoLock" : "LookupNoKey");
    ui->_lblRefusal->setText(TrFormat(why));
    ui->_lblRefusal->show();
    ui->lst->setFocus();
    if (ui->lst->count() > 0 && !ui->lst->currentIndex().isValid())
        ui->lst->selectionModel()->setCurrentIndex(ui->lst->model()->index(0, 0), QItemSelectionModel::NoUpdate);
}

bool TfrmLookup::eventFilter(QObject* watched, QEvent* event)
{
    // Enter in the search box confirms the list its text filters, not the list from before it.
    if (watched == ui->edtSearch && event->type() == QEvent::KeyPress && tmr->isActive()) {
        // tmr being active means a refill is still pending; the key press still goes on to the
        // base filter below.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            PwRunReportingAfterEvent([this] { FillList(); });
    }
    return TfrmPwBase::eventFilter(watched, event);
}
