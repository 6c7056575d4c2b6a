#pragma once

#include <memory>

#include "ui/uFrmPwBase.h"

class QString;
class TPwFileDialog;

// The name of one output of the project: base + " - " + section, without the characters file names must
// not hold. The CSV files and the print to PDF are named this way.
QString SectionFileName(const QString& base, const QString& section);

namespace Ui {
class frmExportCSV;
}

// Writes the key list, the lock list (key sets) and the keying matrix of the open project as CSV.
class TfrmExportCSV : public TfrmPwBase
{
    Q_OBJECT

public:
    explicit TfrmExportCSV(QWidget* parent = nullptr);
    ~TfrmExportCSV() override;

    static QString DefaultFileName();
    void LayoutForm() override;

    void btnExportKeysClick();
    void btnExportKeySetsClick();
    void btnExportKeyMatrixClick();

private:
    // Asks for the file (proposed name: default base + " - " + phrase) and writes it; false when cancelled. A file
    // of at least leastSize bytes that the folder cannot hold is refused before anything is written.
    bool Export(const char* phrase, void (*write)(const class TPwFile&, class QIODevice&),
                qint64 (*leastSize)(const class TPwFile&) = nullptr);

    std::unique_ptr<Ui::frmExportCSV> ui;
    TPwFileDialog* dlgSave = nullptr;
};
