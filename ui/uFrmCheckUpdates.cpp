/*
 * Forces an update check when the window shows, then reads the shared Updates object once a second
 * and turns its state into one status line and a percentage bar. FormShow sets the stored next
 * check time to now and starts the check and the timer. It then draws once, so the window is not
 * blank for the first second. ShowStatus takes the first state that matches, in a fixed order:
 * installed, ready to install, failed, newer version downloading, up to date, still checking.
 * StatusText and Progress read back what was last drawn.
 */
#include "ui/uFrmCheckUpdates.h"

#include <QDateTime>
#include <QPushButton>
#include <QTimer>

#include "data/uPwException.h"
#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "output/uUpdates.h"
#include "ui_frmCheckUpdates.h"

namespace {

QString Tr(const QString& code)
{
    // Without a translator the phrase code itself is shown.
    return Translator ? Translator->Translate(code) : code;
}

} // namespace

TfrmCheckUpdates::TfrmCheckUpdates(QWidget* parent) : TfrmPwBase(parent), ui(std::make_unique<Ui::frmCheckUpdates>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QFont bold = ui->_lblStatus->font();
    bold.setBold(true);
    ui->_lblStatus->setFont(bold);
    tmr = new QTimer(this);
    tmr->setObjectName(QStringLiteral("tmr"));
    tmr->setInterval(1000);
    connect(tmr, &QTimer::timeout, this, [this] { PwGuard([this] { ShowStatus(); }); });
    PwConnect(ui->btnClose, &QPushButton::clicked, this, [this](bool) { SetModalResult(mrCancel); });
}

TfrmCheckUpdates::~TfrmCheckUpdates() = default;

// The user asked, so a check is due now even when the next scheduled one is a day away.
void TfrmCheckUpdates::FormShow()
{
    ui->_lblStatus->clear();
    if (Global)
        Global->SetInfo(QStringLiteral("NextUpdateCheck"), QString::number(QDateTime::currentSecsSinceEpoch()));
    if (Updates)
        Updates->StartCheck();
    tmr->start();
    ShowStatus();
}

void TfrmCheckUpdates::ShowStatus()
{
    if (!Updates) {
        ui->_lblStatus->setText(Tr(QStringLiteral("Failed")));
        return;
    }
    const QString own = Updates->OwnVersion;
    const QString available = Updates->GetAvailableVersion();
    const bool running = Updates->IsRunning();
    // The branch order sets precedence: an installed update outranks a ready one, and a ready one
    // outranks a failed check, so a later failure does not hide an update that is already waiting.
    if (Updates->Installed()) {
        ui->_lblStatus->setText(Tr(QStringLiteral("InstallUpdate_Restart")));
        ui->pg->setValue(0);
    } else if (Updates->UpdateReady()) {
        ui->_lblStatus->setText(
            TrFormat(QStringLiteral("ReadToInstall"), {Global->GetInfo(QStringLiteral("UpdateVersion"))}));
        ui->pg->setValue(0);
    } else if (Updates->GetCheckFailed()) {
        QString text = Tr(QStringLiteral("Failed"));
        if (const QString reason = Updates->GetFailReason(); !reason.isEmpty())
            text += QLatin1Char('\n') + Tr(reason);
        ui->_lblStatus->setText(text);
    } else if (!available.isEmpty() && CompareVersions(own, available) < 0) {
        // When the download is not running, the status text is left as it was and only the bar
        // moves.
        if (running)
            ui->_lblStatus->setText(TrFormat(QStringLiteral("DownloadingUpdate"), {available}));
        const qint64 size = Updates->GetFileSize();
        // Multiplying before dividing keeps the integer percent: 512000 of 2048000 bytes gives
        // 51200000 / 2048000 = 25. A size of zero or less shows 0 instead of dividing by it.
        ui->pg->setValue(size > 0 ? static_cast<int>(Updates->GetBytesDownloaded() * 100 / size) : 0);
    } else if (!available.isEmpty()) {
        ui->_lblStatus->setText(TrFormat(QStringLiteral("UpToDate"), {available}));
        ui->pg->setValue(0);
    } else {
        // While nothing is running and no version is known yet, the previous text stays.
        if (running)
            ui->_lblStatus->setText(Tr(QStringLiteral("CheckingCurrentVersion")));
        ui->pg->setValue(0);
    }
}

QString TfrmCheckUpdates::StatusText() const
{
    return ui->_lblStatus->text();
}

int TfrmCheckUpdates::Progress() const
{
    return ui->pg->value();
}
