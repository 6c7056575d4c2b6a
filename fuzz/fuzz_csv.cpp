// CSV import: the table reader, then the locks import and the keys import of its columns.
#include <exception>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "fuzz/FuzzCommon.h"
#include "keying/uSystemType_GenericInline.h"
#include "output/uImportCSV.h"
#include "output/uImportKeys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInit();
    // Without a first byte there are no options to pick.
    if (size < 1)
        return 0;
    // The first byte picks the options and the columns.
    const uint8_t pick = data[0];
    // The first byte is kept out of the file: bit 0 goes to the table reader, bits 1-2 pick the
    // number column, bit 7 chooses the locks import over the keys import, and bits 3-6 pick the
    // other columns.
    const QString name = FuzzWriteFile("import.csv", data + 1, size - 1);
    TPwFile* file = Global->File();
    try {
        const TCsvTable table = ReadCsvTable(name, pick & 1);
        file->NewFile(QStringLiteral(":memory:"));
        // An inline type gets a fixed master key before any row is imported.
        if (auto* type = dynamic_cast<TSystemType_GenericInline*>(file->GetSystemType()))
            type->SetMasterKey(QStringLiteral("135246"));
        const qsizetype columns = table.ColumnCount();
        if (columns > 0) {
            // Maps bits to a column or to none: with 3 columns, bits 0 give -1 (no column), bits 2
            // give column 1 and bits 3 give column 2; modulo columns + 1 keeps the result within
            // the table.
            const auto column = [&](int bits) { return static_cast<qsizetype>(bits) % (columns + 1) - 1; };
            // Taken modulo the column count, so the number column always exists: with 2 columns,
            // bits 3 give column 1.
            const qsizetype number = static_cast<qsizetype>((pick >> 1) & 3) % columns;
            if (pick & 0x80) {
                ImportCsvLocks(table, number, column((pick >> 3) & 3));
            } else {
                const qsizetype description = column((pick >> 3) & 3);
                // Parent and cuts use one bit each: set, the column comes from column(2) or
                // column(3); clear, from column(0), which is always -1 (none).
                const qsizetype parent = column((pick >> 5) & 1 ? 2 : 0);
                const qsizetype cuts = column((pick >> 6) & 1 ? 3 : 0);
                TImportKeys import(*file);
                for (const QStringList& r : table.Rows) {
                    RImportRow row;
                    // QStringList::value gives an empty string past a row's end, so ragged rows
                    // are read without error.
                    row.Number = r.value(number);
                    row.Description = description >= 0 ? r.value(description) : QString();
                    row.ParentNumber = parent >= 0 ? r.value(parent) : QString();
                    row.Cuts = cuts >= 0 ? r.value(cuts) : QString();
                    import.Rows.push_back(row);
                }
                import.Execute();
            }
        }
    } catch (const std::exception&) {
    }
    // Outside the try, so the in-memory project is closed after a thrown import too.
    file->CloseFile();
    return 0;
}
