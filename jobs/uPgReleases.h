#pragma once

#include <functional>
#include <memory>
#include <vector>
#include <QWidget>

#include "ui/uFrmPwBase.h"

class QLabel;
class QTimer;

namespace Ui {
class pgReleases;
}

// One release on the releases page: number and date, the snapshot counts and the notes, with a frame
// around it while it is the selected one.
class TReleaseCard : public QWidget
{
    Q_OBJECT

public:
    TReleaseCard(QWidget* parent, qint64 releaseId);

    qint64 ReleaseId() const { return FReleaseId; }
    // Places the labels for the card's width and returns the height they need.
    int Arrange(int width);
    void SetSelected(bool selected);
    bool Selected() const;

    QLabel* Title = nullptr;  // "N) date"
    QLabel* Counts = nullptr; // key and lock snapshot rows
    QLabel* Notes = nullptr;
    QWidget* Frame = nullptr;

private:
    qint64 FReleaseId;
};

// The releases of the open project as cards, newest selected; creates a release and opens one in the viewer.
class TpgReleases : public TfrmPwBase
{
    Q_OBJECT

public:
    explicit TpgReleases(QWidget* parent = nullptr);
    ~TpgReleases() override;

    void LayoutForm() override;

    // Builds the cards afresh from the project and selects the newest release.
    void BuildList();
    void SelectRelease(qint64 ReleaseId);
    const std::vector<TReleaseCard*>& Cards() const { return FCards; }

    // A click on any control of a card.
    void CardClick(QWidget* control);
    void btnCreateReleaseClick();
    void btnOpenReleaseClick();
    void tmrTimer();

    // Milliseconds of a steady clock; tests set their own.
    std::function<qint64()> Clock;

protected:
    void FormShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FreeCards();
    void ArrangeCards();

    std::unique_ptr<Ui::pgReleases> ui;
    QTimer* tmr = nullptr;
    std::vector<TReleaseCard*> FCards;
    bool FListBuilt = false;
    qint64 FSelected = 0;
    qint64 FLastCard = 0;
    qint64 FLastClick = 0;
    bool FClicked = false;
};
