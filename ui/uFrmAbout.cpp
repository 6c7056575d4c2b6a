#include "ui/uFrmAbout.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSysInfo>

#include "data/uVersionInfo.h"
#include "ui/uLayoutGrid.h"
#include "ui_frmAbout.h"

namespace {

QPixmap Background(const QSize& size)
{
    QPixmap picture(size);
    QPainter painter(&picture);
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, QColor(0x2b, 0x4a, 0x6f));
    gradient.setColorAt(1, QColor(0xd8, 0xe2, 0xec));
    painter.fillRect(picture.rect(), gradient);
    return picture;
}

QFont BoldFont(const QFont& base, int pixels, const QString& family = QString())
{
    QFont font = base;
    if (!family.isEmpty())
        font.setFamily(family);
    font.setPixelSize(pixels);
    font.setBold(true);
    return font;
}

} // namespace

TfrmAbout::TfrmAbout(QWidget* parent) : TfrmPwBase(parent), ui(std::make_unique<Ui::frmAbout>())
{
    ui->setupUi(this);
    // A splash box of a fixed size, laid out over its picture.
    SetScrollsContent(false);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // 480 by 320 becomes the window's size, since LayoutForm fixes the window to this picture's
    // geometry.
    ui->_imgBackground->setPixmap(Background(QSize(480, 320)));
    ui->_imgBackground->adjustSize();
    QFont version = BoldFont(font(), 24, QStringLiteral("Courier New"));
    version.setStyleHint(QFont::Monospace);
    ui->_lblVersion->setFont(version);
    for (QWidget* label : {static_cast<QWidget*>(ui->lblBuildDate), static_cast<QWidget*>(ui->_lblBuildDate),
                           static_cast<QWidget*>(ui->lblBuildTarget), static_cast<QWidget*>(ui->_lblBuildTarget)}) {
        label->setFont(BoldFont(font(), 13));
        SetBorderAround(label, 2);
    }
    ui->btnClose->setLayoutDirection(Qt::RightToLeft); // glyph right of the text
    PwConnect(ui->btnClose, &QPushButton::clicked, this, [this](bool) { SetModalResult(mrCancel); });
}

TfrmAbout::~TfrmAbout() = default;

QString TfrmAbout::BuildTarget()
{
    QString system = QSysInfo::kernelType();
    // Only the first letter is raised, e.g. "linux" becomes "Linux"; an empty kernel type stays
    // empty.
    if (!system.isEmpty())
        system[0] = system[0].toUpper();
    return QSysInfo::currentCpuArchitecture() + QStringLiteral(" - ") + system;
}

void TfrmAbout::TranslateForm()
{
    TfrmPwBase::TranslateForm();
    ui->_lblVersion->setText(GetFileVersion());
    ui->_lblBuildDate->setText(QLocale().toString(BuildDate(), QLocale::LongFormat));
    ui->_lblBuildTarget->setText(BuildTarget());
    // Laid out again because the new texts change the labels' sizes.
    LayoutForm();
}

void TfrmAbout::LayoutForm()
{
    TfrmPwBase::LayoutForm();
    const QRect picture = ui->_imgBackground->geometry();
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w != ui->_imgBackground)
            w->adjustSize();
    setFixedSize(picture.size());

    ui->_lblVersion->move(picture.width() / 2 - ui->_lblVersion->width() / 2, 150);

    TLayoutGrid grid;
    grid.AddControls({ui->lblBuildDate, ui->_lblBuildDate});
    grid.AddControls({ui->lblBuildTarget, ui->_lblBuildTarget});
    grid.SetColAlign(2, 0);
    grid.SetRowAlign(1, -1);
    // The grid starts 8 pixels below the version label, which sits at y 150.
    grid.TopOrigin = 150 + ui->_lblVersion->height() + 8;
    // Arranged twice: the first pass gives the total width, which then centres the grid, e.g. a
    // width of 200 in a 480-wide picture gives a left origin of 140.
    grid.Arrange();
    grid.LeftOrigin = picture.width() / 2 - grid.TotalWidth() / 2;
    grid.Arrange();

    ui->lblCopyright->move(picture.right() + 1 - 10 - ui->lblCopyright->width(),
                           picture.bottom() + 1 - 10 - ui->lblCopyright->height());
    ui->btnClose->move(picture.width() / 2 - ui->btnClose->width() / 2,
                       picture.bottom() + 1 - 20 - ui->btnClose->height());
    // The picture goes below its siblings so it never covers the labels.
    ui->_imgBackground->lower();

    // Centred over the main window, or the screen without one.
    QRect over;
    if (QWidget* main = parentWidget() ? parentWidget()->window() : nullptr)
        over = main->frameGeometry();
    else if (QScreen* screen = QGuiApplication::primaryScreen())
        over = screen->availableGeometry();
    if (over.isValid())
        move(over.center() - QPoint(width() / 2, height() / 2));
}

void TfrmAbout::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        e->accept();
        SetModalResult(mrCancel);
        return;
    default:
        TfrmPwBase::keyPressEvent(e);
    }
}
