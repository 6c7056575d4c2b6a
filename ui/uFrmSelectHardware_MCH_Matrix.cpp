/*
 * Dialog that builds a double cylinder's part number and description from the sizes of its two
 * halves, a knob on either half and a finish. The constructor fills both size lists from
 * MCHCylinderSizes with nothing selected. FormCreate fills the finish list, and every box and list
 * change goes to _cbxKnobLeftChange, which reruns InitForm so that OK is enabled only while each
 * list has a selection. On OK, Choice reads the controls into an RMCHCylinderChoice, which
 * MCHPartNumber and MCHPartDescription turn into the Hardware record. Execute then copies just
 * those two fields back to the caller's record.
 */
#include "ui/uFrmSelectHardware_MCH_Matrix.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "data/PwTranslate.h"
#include "ui/uAccessibleName.h"
#include "ui/uGuiLayer.h"
#include "ui_frmSelectHardware_MCH_Matrix.h"

namespace {

// With no translator installed the phrase code itself is shown, so the lists and captions are
// never empty.
QString Tr(const QString& code)
{
    return Translator ? Translator->Translate(code) : code;
}

} // namespace

TfrmSelectHardware_MCH_Matrix::TfrmSelectHardware_MCH_Matrix(QWidget* parent)
    : TfrmPwBase(parent), ui(std::make_unique<Ui::frmSelectHardware_MCH_Matrix>())
{
    ui->setupUi(this);
    for (QComboBox* sizes : {ui->cmbSizeLeft, ui->cmbSizeRight}) {
        sizes->addItems(MCHCylinderSizes());
        // Index -1 leaves each size list blank, so OK stays disabled until the user has picked
        // both sizes.
        sizes->setCurrentIndex(-1);
    }
    // FormCreate selects finish index 0, so only the two size lists can keep OK disabled at first.
    FormCreate();
    // The halves' boxes and lists share their captions; each is named with its half.
    NameByPhrase(ui->_cbxKnobLeft, QStringLiteral("Accessible.KnobLeft"), this);
    NameByPhrase(ui->_cbxKnobRight, QStringLiteral("Accessible.KnobRight"), this);
    NameByPhrase(ui->_lblSizeLeft, QStringLiteral("Accessible.SizeLeft"), this);
    NameByPhrase(ui->_lblSizeRight, QStringLiteral("Accessible.SizeRight"), this);
    for (QCheckBox* knob : {ui->_cbxKnobLeft, ui->_cbxKnobRight})
        PwConnect(knob, &QCheckBox::toggled, this, [this](bool) { _cbxKnobLeftChange(); });
    for (QComboBox* list : {ui->cmbSizeLeft, ui->cmbSizeRight, ui->cmbFinish})
        PwConnect(list, &QComboBox::currentIndexChanged, this, [this](int) { _cbxKnobLeftChange(); });
    PwConnect(ui->btnOk, &QPushButton::clicked, this, [this](bool) { btnOkClick(); });
    PwConnect(ui->btnCancel, &QPushButton::clicked, this, [this](bool) { SetModalResult(mrCancel); });
}

TfrmSelectHardware_MCH_Matrix::~TfrmSelectHardware_MCH_Matrix() = default;

bool TfrmSelectHardware_MCH_Matrix::Execute(RHardware& hardware)
{
    auto dialog = TfrmPwBase::Create<TfrmSelectHardware_MCH_Matrix>();
    // The dialog works on its own copy; the caller's record changes only after OK, and then only
    // in its part number and description.
    dialog->Hardware = hardware;
    if (dialog->ShowModal() != mrOk)
        return false;
    hardware.PartNumber = dialog->Hardware.PartNumber;
    hardware.PartDescription = dialog->Hardware.PartDescription;
    return true;
}

void TfrmSelectHardware_MCH_Matrix::FormCreate()
{
    for (const QString& code : MCHFinishCodes())
        ui->cmbFinish->addItem(Tr(code));
    ui->cmbFinish->setCurrentIndex(0);
}

void TfrmSelectHardware_MCH_Matrix::TranslateForm()
{
    TfrmPwBase::TranslateForm();
    for (QLabel* size : {ui->_lblSizeLeft, ui->_lblSizeRight})
        size->setText(Tr(QStringLiteral("Size")));
    for (QCheckBox* knob : {ui->_cbxKnobLeft, ui->_cbxKnobRight})
        knob->setText(Tr(QStringLiteral("Knob")));
    // Bounded by both counts, so an item without a code, or a code without an item, is skipped
    // rather than indexed out of range.
    for (int i = 0; i < ui->cmbFinish->count() && i < MCHFinishCodes().size(); ++i)
        ui->cmbFinish->setItemText(i, Tr(MCHFinishCodes()[i]));
}

void TfrmSelectHardware_MCH_Matrix::InitForm()
{
    TfrmPwBase::InitForm();
    ui->btnOk->setEnabled(ui->cmbSizeLeft->currentIndex() >= 0 && ui->cmbSizeRight->currentIndex() >= 0 &&
                          ui->cmbFinish->currentIndex() >= 0);
}

void TfrmSelectHardware_MCH_Matrix::_cbxKnobLeftChange()
{
    InitForm();
}

RMCHCylinderChoice TfrmSelectHardware_MCH_Matrix::Choice() const
{
    RMCHCylinderChoice choice;
    choice.KnobLeft = ui->_cbxKnobLeft->isChecked();
    choice.SizeLeft = ui->cmbSizeLeft->currentText();
    choice.KnobRight = ui->_cbxKnobRight->isChecked();
    choice.SizeRight = ui->cmbSizeRight->currentText();
    // Finish is the position in MCHFinishCodes order, while FinishText carries the translated
    // caption shown for it.
    choice.Finish = ui->cmbFinish->currentIndex();
    choice.FinishText = ui->cmbFinish->currentText();
    // Taken from the left box only; TranslateForm gives both boxes the same "Knob" text.
    choice.KnobCaption = ui->_cbxKnobLeft->text();
    return choice;
}

void TfrmSelectHardware_MCH_Matrix::btnOkClick()
{
    // A click while a size is still unselected does nothing and the dialog stays open.
    if (!ui->btnOk->isEnabled())
        return;
    const RMCHCylinderChoice choice = Choice();
    Hardware.PartNumber = MCHPartNumber(choice);
    Hardware.PartDescription = MCHPartDescription(choice);
    SetModalResult(mrOk);
}
