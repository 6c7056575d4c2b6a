#pragma once

#include <QAbstractButton>

// The job editor's padlock: a toggle button that holds the open and closed pictures. Unchecked is open for
// changes (green, raised), checked is done (red, sunken); Space and a click switch it like any button.
class TJobPadlock : public QAbstractButton
{
    Q_OBJECT

public:
    explicit TJobPadlock(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
