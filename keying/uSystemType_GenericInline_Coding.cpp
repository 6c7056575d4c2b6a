#include "keying/uSystemType_GenericInline.h"

// Placeholder bodies until the coding engine lands.

void TSystemType_GenericInline::GenerateBittings()
{
    SaveSettings();
}

qint32 TSystemType_GenericInline::NextProgression(const TBytes&, qint32, RCuts*)
{
    return ProgressionLength();
}

bool TSystemType_GenericInline::CheckTMKCuts(RCuts*)
{
    return false;
}

bool TSystemType_GenericInline::IsUnusedCuts(RCuts*)
{
    return false;
}

void TSystemType_GenericInline::DecideRotating()
{
    Rotating = false;
    TopLevel = false;
}

TBytes TSystemType_GenericInline::InitChamberMask(RCuts*)
{
    return TBytes(MasterCuts.size(), 0);
}

bool TSystemType_GenericInline::AllocateAnotherChamber(TBytes& mask)
{
    for (qint32 k = 0; k < ProgressionLength(); ++k) {
        const quint8 c = ChamberAtStep(k);
        if (c < mask.size() && mask[c] == 0) {
            mask[c] = 1;
            DecideRotating();
            return true;
        }
    }
    return false;
}

bool TSystemType_GenericInline::AllChambersUsed(const TBytes& mask)
{
    for (quint8 m : mask)
        if (m == 0)
            return false;
    return true;
}

void TSystemType_GenericInline::CodeChildren(RCuts*) {}

void TSystemType_GenericInline::BuildNodes() {}

void TSystemType_GenericInline::FindKeyLockRanges() {}

void TSystemType_GenericInline::BuildHierarchy() {}

void TSystemType_GenericInline::CodeAll() {}

void TSystemType_GenericInline::StoreResults() {}

TCutGroups TSystemType_GenericInline::GetCutGroups(RCuts*)
{
    return {};
}

qint32 TSystemType_GenericInline::FindCodeForKey(RCuts*, RCuts*)
{
    return -1;
}

bool TSystemType_GenericInline::PassesPhantomCheck(const TBytes&, RCuts*)
{
    return true;
}

bool TSystemType_GenericInline::NextStrategy()
{
    return false;
}

void TSystemType_GenericInline::CheckAbort() {}

void TSystemType_GenericInline::AbortCoding(QObject*)
{
    AbortRequested = true;
}
