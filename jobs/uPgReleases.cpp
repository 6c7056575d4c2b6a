/*
 * Shows the open project's releases as a stack of cards inside a scroll area, and opens or creates
 * releases through modal forms. Each card is a plain widget holding title, counts and notes
 * labels, plus a click-through frame that marks the selection. The page places the cards itself,
 * so BuildList, ArrangeCards and viewport resizes keep their widths and heights in step. Mouse
 * presses on any card control, Tab focus, and Enter or Space all lead to SelectRelease or the open
 * action, and an accessibility factory presents the cards as a list. After every release window or
 * create dialog, whether it returns or throws, the cards are rebuilt from the database.
 */
#include "jobs/uPgReleases.h"

#include <algorithm>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "data/PwTranslate.h"
#include "data/uGlobal.h"
#include "data/uMinDatabase.h"
#include "data/uMinDatabase_Sqlite3.h"
#include "data/uPwFile.h"
#include "jobs/uDlgCreateRelease.h"
#include "jobs/uFrmRelease.h"
#include "ui/uGuiLayer.h"
#include "ui_pgReleases.h"

namespace {

// Pixels around the card's edge and between its title, counts and notes.
constexpr int KBorder = 5;
// A second click on the selected card within this time opens it.
constexpr qint64 KDoubleClickMs = 1500;

// Null when there is no project file or it is not open.
TPwFile* OpenProject()
{
    if (!Global || !Global->File() || !Global->File()->IsOpen())
        return nullptr;
    return Global->File();
}

// The selection frame: a rounded outline over the whole card that lets every click through.
class TCardFrame : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(palette().color(QPalette::Highlight), 3);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Inset by half the 3-pixel pen so the stroke stays inside the widget; corners have an
        // 8-pixel radius.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 8, 8);
    }
};

// What a screen reader sees: the cards as the entries of a list, the selected one selected.
class TReleaseCardAccessible : public QAccessibleWidget
{
public:
    explicit TReleaseCardAccessible(QWidget* card) : QAccessibleWidget(card, QAccessible::ListItem) {}
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        // The cast relies on the factory creating this interface only for objects of class
        // TReleaseCard.
        state.selected = static_cast<const TReleaseCard*>(widget())->Selected();
        return state;
    }
};

QAccessibleInterface* ReleaseListAccessible(const QString& className, QObject* object)
{
    // A null result leaves the object to Qt's other factories and default interfaces.
    if (!object || !object->isWidgetType())
        return nullptr;
    auto* w = static_cast<QWidget*>(object);
    if (className == QLatin1String("TReleaseCard"))
        return new TReleaseCardAccessible(w);
    // The card container is recognised by its object name, as its class is a plain QWidget.
    if (className == QLatin1String("QWidget") && w->objectName() == QLatin1String("_scrCards"))
        return new QAccessibleWidget(w, QAccessible::List);
    return nullptr;
}

} // namespace

// ---- card

TReleaseCard::TReleaseCard(QWidget* parent, qint64 releaseId) : QWidget(parent), FReleaseId(releaseId)
{
    setProperty("tag", releaseId);
    Title = new QLabel(this);
    Counts = new QLabel(this);
    Notes = new QLabel(this);
    Notes->setWordWrap(true);
    Notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Notes->setProperty("tag", -1);
    Frame = new TCardFrame(this);
    // Clicks pass through the frame to the labels and card below; it stays hidden until the card
    // is selected.
    Frame->setAttribute(Qt::WA_TransparentForMouseEvents);
    Frame->hide();
    // Reached by Tab, so the keyboard can choose a release.
    setFocusPolicy(Qt::TabFocus);
}

int TReleaseCard::Arrange(int width)
{
    Title->adjustSize();
    Counts->adjustSize();
    Title->move(KBorder, KBorder);
    Counts->move(Title->x() + Title->width() + 2 * KBorder, KBorder);
    const int notesWidth = std::max(width - 2 * KBorder, 10);
    const int notesTop = Title->y() + Title->height() + KBorder;
    // Example with a 300-pixel width and empty notes: the notes are 290 wide and 0 high, so the
    // card is the title height plus 15, for instance 32 for a 17-pixel title.
    Notes->setGeometry(KBorder, notesTop, notesWidth, Notes->text().isEmpty() ? 0 : Notes->heightForWidth(notesWidth));
    const int height = Notes->y() + Notes->height() + KBorder;
    resize(width, height);
    Frame->setGeometry(0, 0, width, height);
    // Kept on top of the labels so the outline is never covered by them.
    Frame->raise();
    return height;
}

void TReleaseCard::SetSelected(bool selected)
{
    // Resized first because the card may have changed size since it was last arranged.
    Frame->setGeometry(0, 0, width(), height());
    // Hidden equal to selected means the visibility is about to flip; only then is an
    // accessibility event sent, its selected flag naming the state that changed.
    const bool changed = Frame->isHidden() == selected;
    Frame->setVisible(selected);
    Frame->raise();
    if (changed && QAccessible::isActive()) {
        QAccessible::State state;
        state.selected = true;
        QAccessibleStateChangeEvent event(this, state);
        QAccessible::updateAccessibility(&event);
    }
}

bool TReleaseCard::Selected() const
{
    // The frame's visibility is the only record of the selection.
    return !Frame->isHidden();
}

// ---- page

TpgReleases::TpgReleases(QWidget* parent) : TfrmPwBase(parent), ui(std::make_unique<Ui::pgReleases>())
{
    ui->setupUi(this);
    tmr = new QTimer(this);
    tmr->setObjectName(QStringLiteral("tmr"));
    // A one-millisecond single-shot timer defers opening a release until the current click has
    // been handled.
    tmr->setInterval(1);
    tmr->setSingleShot(true);
    connect(tmr, &QTimer::timeout, this, [this] { PwGuard([this] { tmrTimer(); }); });
    PwConnect(ui->btnCreateRelease, &QPushButton::clicked, this, [this](bool) { btnCreateReleaseClick(); });
    PwConnect(ui->btnOpenRelease, &QPushButton::clicked, this, [this](bool) { btnOpenReleaseClick(); });
    ui->scr->viewport()->installEventFilter(this);
    // The accessibility factory is installed once per process, by the first page built.
    static const bool accessible = [] {
        QAccessible::installFactory(ReleaseListAccessible);
        return true;
    }();
    (void)accessible;
    NameAfterCaption(ui->_scrCards, this);
    // The default clock is one function-static timer, started on the first call and shared by
    // every page.
    Clock = [] {
        static QElapsedTimer clock;
        if (!clock.isValid())
            clock.start();
        return clock.elapsed();
    };
}

TpgReleases::~TpgReleases() = default;

void TpgReleases::FormShow()
{
    // Cards are built on the first showing only; after that, actions on this page rebuild them.
    if (!FListBuilt)
        BuildList();
}

void TpgReleases::FreeCards()
{
    // The page deletes the cards itself, though they are parented to the container, before every
    // rebuild.
    for (TReleaseCard* card : FCards)
        delete card;
    FCards.clear();
    FLastCard = 0;
}

void TpgReleases::BuildList()
{
    FreeCards();
    FListBuilt = true;
    FSelected = 0;
    TPwFile* file = OpenProject();
    if (file) {
        std::unique_ptr<TMinQuery> q = file->GetDatabase()->CreateQuery();
        // Each release row comes with correlated counts of its key and lock snapshot rows;
        // ordering by id leaves FLastCard at the newest release, or 0 when there are none.
        q->SetSQL(QStringLiteral(
            "select r.*\r\n"
            ",(select count(*) from rel_keys k where k.key_version = r.release_id) as key_count\r\n"
            ",(select count(*) from rel_locks l where l.lock_version = r.release_id) as lock_count\r\n"
            "from releases r order by r.release_id"));
        q->Open();
        while (q->Next()) {
            const qint64 id = q->GetFieldByName(QStringLiteral("release_id"))->GetAsInteger();
            auto* card = new TReleaseCard(ui->_scrCards, id);
            const QDateTime date = DecodeMinDateTime(q->GetFieldByName(QStringLiteral("release_date"))->GetAsDateTime());
            card->Title->setText(QString::number(id) + QStringLiteral(") ") +
                                 QLocale().toString(date.date(), QLocale::ShortFormat));
            card->Counts->setText(q->GetFieldByName(QStringLiteral("key_count"))->GetAsString() + QStringLiteral(", ") +
                                  q->GetFieldByName(QStringLiteral("lock_count"))->GetAsString());
            card->Notes->setText(
                QString::fromUtf8(q->GetFieldByName(QStringLiteral("release_notes"))->GetAsUTF8()).trimmed());
            // The spoken name carries the long date, both counts and the notes in one translated
            // entry.
            card->setAccessibleName(TrFormat(
                QStringLiteral("ReleaseEntry"),
                {id, QLocale().toString(date.date(), QLocale::LongFormat),
                 q->GetFieldByName(QStringLiteral("key_count"))->GetAsString(),
                 q->GetFieldByName(QStringLiteral("lock_count"))->GetAsString(), card->Notes->text()}));
            // Every control of the card gets the filter, so a press on a label is seen here and
            // mapped to its card by CardClick.
            for (QWidget* control : {static_cast<QWidget*>(card), static_cast<QWidget*>(card->Title),
                                     static_cast<QWidget*>(card->Counts), static_cast<QWidget*>(card->Notes)})
                control->installEventFilter(this);
            card->show();
            FCards.push_back(card);
            FLastCard = id;
        }
        q->Close();
        q->GetTransaction()->Commit();
    }
    ArrangeCards();
    SelectRelease(FLastCard);
}

void TpgReleases::ArrangeCards()
{
    // Cards take the viewport width less 10, at least 50: a 400-pixel viewport gives 390-pixel
    // cards stacked from 0 with no gap.
    const int width = std::max(ui->scr->viewport()->width() - 10, 50);
    int top = 0;
    for (TReleaseCard* card : FCards) {
        card->setMaximumWidth(width);
        card->move(0, top);
        top += card->Arrange(width);
    }
    ui->_scrCards->resize(width, std::max(top, 1));
}

void TpgReleases::LayoutForm()
{
    TfrmPwBase::LayoutForm();
    ArrangeCards();
}

void TpgReleases::SelectRelease(qint64 ReleaseId)
{
    FSelected = ReleaseId;
    for (TReleaseCard* card : FCards)
        card->SetSelected(card->ReleaseId() == ReleaseId);
}

void TpgReleases::CardClick(QWidget* control)
{
    // A control without a release number of its own stands for its card.
    QWidget* w = control;
    while (w && !qobject_cast<TReleaseCard*>(w))
        w = w->parentWidget();
    auto* card = qobject_cast<TReleaseCard*>(w);
    if (!card)
        return;
    // Worked timing: a click on another card at 1000 ms only selects it; a second click on it at
    // 2000 ms, 1000 apart, starts the timer; one at 2600 ms would only restart the window. When
    // FClicked is still false, a click on the card already selected only arms the pair.
    const qint64 now = Clock();
    if (card->ReleaseId() != FSelected)
        SelectRelease(card->ReleaseId());
    else if (FClicked && now - FLastClick < KDoubleClickMs)
        // Opened from the timer, once the click has been handled.
        tmr->start();
    FClicked = true;
    FLastClick = now;
}

void TpgReleases::tmrTimer()
{
    tmr->stop();
    // The second click of this pair must not count as the first of the next.
    FClicked = false;
    btnOpenReleaseClick();
}

void TpgReleases::btnOpenReleaseClick()
{
    if (FSelected == 0 || !OpenProject())
        return;
    // The list is rebuilt whether the viewer returns or throws; the exception is passed on
    // unchanged.
    try {
        auto viewer = TfrmPwBase::Create<TfrmRelease>();
        viewer->ShowRelease(FSelected);
        viewer->ShowModal();
    } catch (...) {
        BuildList();
        throw;
    }
    // Notes may have changed and releases may be gone.
    BuildList();
}

void TpgReleases::btnCreateReleaseClick()
{
    if (!OpenProject())
        return;
    try {
        TfrmPwBase::ExecuteModal<TfrmCreateRelease>();
    } catch (...) {
        BuildList();
        throw;
    }
    // Rebuilt also after a cancel: a failed attempt leaves the file as it was, and the list shows that.
    BuildList();
    if (TPwFile* file = OpenProject())
        SelectRelease(file->GetLastReleaseId());
}

bool TpgReleases::eventFilter(QObject* watched, QEvent* event)
{
    auto* w = watched->isWidgetType() ? static_cast<QWidget*>(watched) : nullptr;
    // A press on any of the container's descendants is consumed and handled after the event, so
    // the card code runs outside the press delivery.
    if (event->type() == QEvent::MouseButtonPress && w && ui->_scrCards->isAncestorOf(w)) {
        PwRunReportingAfterEvent([this, w] { CardClick(w); });
        return true;
    }
    // A card reached by Tab is the selected release; Enter or Space opens it.
    if (auto* card = qobject_cast<TReleaseCard*>(w)) {
        if (event->type() == QEvent::FocusIn) {
            SelectRelease(card->ReleaseId());
            ui->scr->ensureWidgetVisible(card, 0, 0);
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
                SelectRelease(card->ReleaseId());
                // The release's window runs its own event loop and the cards are rebuilt after it, this one with them:
                // both once the key is handled.
                PwAfterEventCommand(this, [this] { btnOpenReleaseClick(); });
                return true;
            }
        }
    }
    if (watched == ui->scr->viewport() && event->type() == QEvent::Resize)
        ArrangeCards();
    return TfrmPwBase::eventFilter(watched, event);
}
