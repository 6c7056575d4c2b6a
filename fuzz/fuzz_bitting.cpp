// Bitting and pinning text of every registered system type.
#include <exception>

#include "data/uGlobal.h"
#include "data/uPwFile.h"
#include "fuzz/FuzzCommon.h"
#include "keying/uSystemType.h"
#include "keying/uSystemType_GenericInline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInit();
    // An empty input has no byte to pick the system type with.
    if (size < 1)
        return 0;
    const qint32 count = SystemTypeClassCount();
    // The first byte modulo the class count picks the type: with 5 registered classes, a byte of
    // 12 picks class 2. The rest of the input is read as UTF-8 text.
    const TSystemTypeClass cls = SystemTypeClass(data[0] % count);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    TPwFile* file = Global->File();
    try {
        // A fresh in-memory project for each input, so nothing set by an earlier input carries
        // over.
        file->NewFile(QStringLiteral(":memory:"));
        file->SetSystemType(cls->SystemTypeName());
        TSystemType* type = file->GetSystemType();
        if (type) {
            type->IsValidBittingText(text);
            // The inline calls run only for types of that family, and the master key check only
            // when the text was accepted as a master key.
            if (auto* inline_ = dynamic_cast<TSystemType_GenericInline*>(type)) {
                const TBytes cuts = inline_->TextToCuts(text);
                (void)inline_->CutsToText(cuts);
                (void)inline_->SplitPinning(text);
                if (inline_->SetMasterKey(text))
                    type->EnsureValidMasterKey();
            }
        }
    } catch (const std::exception&) {
    }
    // Outside the try, so the project is closed after a thrown error as well.
    file->CloseFile();
    return 0;
}
