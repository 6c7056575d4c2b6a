/*
 * Shows how many keys and locks the next release would take in (new, altered or needing
 * re-pinning) and how many lack cuts or pinning, then creates the release with the typed notes.
 * CountChanges saves the pages' pending edits, runs one query per kind and fills the counts;
 * ShowCounts turns them into label texts, colours and the state of OK, which btnOkClick checks
 * again before calling the project. The count runs once, on the first show or activation, and
 * again after a failed release. Closing with typed notes asks first, and may create the release
 * from that question.
 */
#include "jobs/uDlgCreateRelease.h"

#include <algorithm>
#include <QByteArray>
#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uMinDatabase.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwFile.h"
#include "jobs/uFrmRelease.h"
#include "ui/uLayoutGrid.h"
#include "ui_frmCreateRelease.h"

namespace {

// Null when there is no global object, no project or a closed one; every caller then does nothing.
TPwFile* OpenProject()
{
    if (!Global || !Global->File() || !Global->File()->IsOpen())
        return nullptr;
    return Global->File();
}

// Counts the pending rows of one kind: empty cuts (pinning) are bad, no snapshot row means new, else altered.
// With Unchanged given, the query's third column is the newest released value: a row that still equals it
// counts there instead of as altered (a lock whose pinning stays needs no re-pinning).
void CountPending(TPwFile& file, const QString& sql, qint32& bad, qint32& added, qint32& altered,
                  qint32* unchanged = nullptr)
{
    // Each row gives the pending value, the newest released version (null when never released)
    // and, for locks, the newest released value. A key with empty cuts and no release counts as
    // both bad and new; a lock whose pinning equals its last released one counts as unchanged, not
    // altered.
    std::unique_ptr<TMinQuery> q = file.GetDatabase()->CreateQuery();
    q->SetSQL(sql);
    q->Open();
    while (q->Next()) {
        const QByteArray value = q->GetField(0)->GetAsUTF8();
        if (value.isEmpty())
            ++bad;
        if (q->GetField(1)->IsNull)
            ++added;
        else if (unchanged && !q->GetField(2)->IsNull && q->GetField(2)->GetAsUTF8() == value)
            ++*unchanged;
        else
            ++altered;
    }
    q->Close();
    // The query's transaction is committed once the rows are read, so it is not left open after
    // the count.
    q->GetTransaction()->Commit();
}

} // namespace

// The six value labels are made bold; OK stays disabled until a count finds something to release
// and nothing bad.
TfrmCreateRelease::TfrmCreateRelease(QWidget* parent) : TfrmPwBase(parent), ui(std::make_unique<Ui::frmCreateRelease>())
{
    ui->setupUi(this);
    for (QLabel* value : {ui->_lblNewKeys, ui->_lblNewLocks, ui->_lblAlteredKeys, ui->_lblRePinLocks, ui->_lblBadKeys,
                          ui->_lblBadLocks}) {
        QFont bold = value->font();
        bold.setBold(true);
        value->setFont(bold);
    }
    ui->btnOk->setEnabled(false);
    PwConnect(ui->btnOk, &QPushButton::clicked, this, [this](bool) { btnOkClick(); });
    PwConnect(ui->btnAbort, &QPushButton::clicked, this, [this](bool) { SetModalResult(mrCancel); });
}

TfrmCreateRelease::~TfrmCreateRelease() = default;

// Counted once, when the dialog is first shown or activated, whichever comes first.
void TfrmCreateRelease::FormShow()
{
    // Both handlers end in FormActivate, whose flag lets the count run only once.
    FormActivate();
}

void TfrmCreateRelease::FormActivate()
{
    if (FActivated)
        return;
    FActivated = true;
    CountChanges();
}

void TfrmCreateRelease::CountChanges()
{
    // Zeros are shown first, which disables OK, and the labels then read '?', so a closed project
    // or a thrown query leaves '?' and a disabled OK instead of stale numbers.
    NewKeys = NewLocks = AlteredKeys = RePinLocks = BadKeys = BadLocks = FUnchangedLocks = 0;
    ShowCounts();
    for (QLabel* value : {ui->_lblNewKeys, ui->_lblNewLocks, ui->_lblAlteredKeys, ui->_lblRePinLocks, ui->_lblBadKeys,
                          ui->_lblBadLocks})
        value->setText(QStringLiteral("?"));
    TPwFile* file = OpenProject();
    if (!file)
        return;
    // The pages' unsaved edits are stored first, so the queries find them among the pending rows.
    file->SaveChangedKeys();
    file->SaveChangedLocks();
    // Only keys with a version below 1, or none, are pending; the subquery's max version is null
    // for a key never released, which CountPending counts as new.
    CountPending(
        *file,
        QStringLiteral("select k.key_cuts, (select max(r.key_version) from rel_keys r where r.key_id = k.key_id)"
                       "\r\nfrom keys k where (k.key_version < 1 or k.key_version is null)"),
        BadKeys, NewKeys, AlteredKeys);
    // The third column is the pinning of the highest released version, so a pending lock that
    // still has it goes to FUnchangedLocks instead of RePinLocks.
    CountPending(*file,
                 QStringLiteral("select l.lock_pinning, (select max(r.lock_version) from rel_locks r where r.lock_id = "
                                "l.lock_id),\r\n(select r.lock_pinning from rel_locks r where r.lock_id = l.lock_id "
                                "order by r.lock_version desc limit 1)\r\nfrom locks l where (l.lock_version < 1 or "
                                "l.lock_version is null)"),
                 BadLocks, NewLocks, RePinLocks, &FUnchangedLocks);
    ShowCounts();
}

void TfrmCreateRelease::ShowCounts()
{
    const std::pair<QLabel*, qint32> values[] = {{ui->_lblNewKeys, NewKeys},         {ui->_lblNewLocks, NewLocks},
                                                 {ui->_lblAlteredKeys, AlteredKeys}, {ui->_lblRePinLocks, RePinLocks},
                                                 {ui->_lblBadKeys, BadKeys},         {ui->_lblBadLocks, BadLocks}};
    for (const auto& [label, count] : values)
        label->setText(QString::number(count));
    for (QLabel* bad : {ui->_lblBadKeys, ui->_lblBadLocks}) {
        QPalette palette = bad->palette();
        // Each bad count is red only while above zero, black otherwise.
        const bool red = (bad == ui->_lblBadKeys ? BadKeys : BadLocks) > 0;
        palette.setColor(QPalette::WindowText, red ? QColor(255, 0, 0) : QColor(0, 0, 0));
        bad->setPalette(palette);
    }
    // A pending lock whose pinning stayed (new links, a new description) is still a change to release.
    const bool bad = BadKeys > 0 || BadLocks > 0;
    // FUnchangedLocks has no label but still counts as a change that makes a release possible.
    const bool changed = NewKeys + AlteredKeys + NewLocks + RePinLocks + FUnchangedLocks > 0;
    // OK needs nothing bad and something changed: 2 new keys with 1 bad lock leave it disabled
    // with the uncoded reason.
    ui->btnOk->setEnabled(!bad && changed);
    // A greyed OK says why, beside it.
    const QString why = bad ? QStringLiteral("CreateRelease_Uncoded")
                            : (changed ? QString() : QStringLiteral("CreateRelease_NothingChanged"));
    // The reason is a phrase code, translated by TrFormat; the label is hidden while there is no
    // reason, which is when OK is enabled.
    ui->_lblWhyNoRelease->setText(why.isEmpty() ? QString() : TrFormat(why));
    ui->_lblWhyNoRelease->setVisible(!why.isEmpty());
    // The counts change the labels' widths, so the form is laid out again.
    LayoutForm();
}

void TfrmCreateRelease::LayoutForm()
{
    TfrmPwBase::LayoutForm();
    // Labels are sized to their current texts before the grid arranges them.
    for (QLabel* label : ui->_pnlDetails->findChildren<QLabel*>())
        label->adjustSize();
    ui->lblReleaseNotes->move(5, 5);
    const int memoTop = ui->lblReleaseNotes->y() + ui->lblReleaseNotes->height() + 2;
    // The notes memo spans the panel less 5 pixels on each side, never under 200 pixels wide, and
    // is 100 high.
    ui->memNotes->setGeometry(5, memoTop, std::max(ui->_pnlDetails->width() - 10, 200), 100);

    // The grid starts 5 pixels under the memo at its left edge; each row is a key caption and
    // value, then a lock caption and value.
    TLayoutGrid grid;
    grid.LeftOrigin = ui->memNotes->x();
    grid.TopOrigin = ui->memNotes->y() + ui->memNotes->height() + 5;
    grid.AddControls({ui->lblNewKeys, ui->_lblNewKeys, ui->lblNewLocks, ui->_lblNewLocks});
    grid.AddControls({ui->lblAlteredKeys, ui->_lblAlteredKeys, ui->lblRePinLocks, ui->_lblRePinLocks});
    grid.AddControls({ui->lblBadKeys, ui->_lblBadKeys, ui->lblBadLocks, ui->_lblBadLocks});
    // Every label but the notes caption gets a 3-pixel border.
    for (QLabel* label : ui->_pnlDetails->findChildren<QLabel*>())
        if (label != ui->lblReleaseNotes)
            SetBorderAround(label, 3);
    // The value columns share the memo's width with the captions.
    const int quarter = ui->memNotes->width() / 4;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            grid.GetCell(column, row)->MinWidth = quarter;
    grid.SetColAlign(2, 0);
    grid.SetColAlign(2, 2);
    grid.Arrange();
    // The panel stays tall enough for the whole grid plus a 10-pixel margin.
    ui->_pnlDetails->setMinimumHeight(grid.TopOrigin + grid.TotalHeight() + 10);
}

void TfrmCreateRelease::btnOkClick()
{
    TPwFile* file = OpenProject();
    // The enabled state is checked again, so a call from the notes question in done cannot create
    // a release the counts forbid.
    if (!file || !ui->btnOk->isEnabled())
        return;
    // The dialog is disabled during the release, so no second click or edit comes in while it
    // runs.
    setEnabled(false);
    try {
        file->CreateRelease(ui->memNotes->toPlainText());
    } catch (...) {
        // On a failed release the dialog is enabled again and counted anew, then the same
        // exception goes on to the caller.
        setEnabled(true);
        // Nothing of a failed release stays; the counts show the file as it is.
        PwGuard([this] { CountChanges(); });
        throw;
    }
    setEnabled(true);
    // Closes with OK only after the release succeeded.
    SetModalResult(mrOk);
}

void TfrmCreateRelease::done(int result)
{
    // Only a close other than OK, while shown, with notes that are more than blanks, asks; OK
    // itself and empty notes close at once.
    if (result != mrOk && isVisible() && !ui->memNotes->toPlainText().trimmed().isEmpty()) {
        // Save keeps the notes the only way there is: with the release, made now (OK closes the dialog then).
        const bool creatable = ui->btnOk->isEnabled();
        // Where OK is enabled the question offers btnOkClick as its save action; otherwise it only
        // warns that the notes will be lost.
        const int answer = AskBeforeTypedNotesGo(this,
                                                 TrFormat(creatable ? QStringLiteral("dlgCreateReleaseNotesTyped")
                                                                    : QStringLiteral("dlgCreateReleaseNotesLost")),
                                                 creatable ? std::function<void()>([this] { btnOkClick(); })
                                                           : std::function<void()>());
        // Yes returns without closing here; No closes with the original result; any other answer
        // keeps the dialog open with focus back in the notes.
        if (answer == mrYes)
            return;
        if (answer != mrNo) {
            ui->memNotes->setFocus();
            return;
        }
    }
    TfrmPwBase::done(result);
}
