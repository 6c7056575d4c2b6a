/*
 * Creates MCH system types, Matrix or Condor, on a test project host for the keying tests. Each
 * factory writes the generic settings row with a preset's values and the given master key,
 * optionally an own MCH row, and then creates the type so that loading reads those rows. The
 * created type is held in Type and released in TearDown, and tests that build several types in one
 * run reset it in between.
 */
#pragma once

#include <gtest/gtest.h>

#include "keying/uSystemType_MCH_Condor.h"
#include "keying/uSystemType_MCH_Matrix.h"
#include "tests/keying/CodingTestHost.h"
#include "tests/keying/SystemTypeTestHost.h"

namespace mchtest {

// The settings rows of the built-in presets, as a project made from them stores them.
inline QString MatrixRow(const QString& master)
{
    // The master key is appended last, so callers can vary only the key and keep the preset's
    // other values.
    return QStringLiteral("NumberPins=5\nCutSymbols=1234567\nDeepestFirstCut=6\nMinCutDiff=2\nMinPinSize=2\n"
                          "MaxAdjDiff=3\nMaxAlikeAdjCuts=4\nReverseBitting=no\nMasterKey=") +
           master;
}

inline QString CondorRow(const QString& master, const QString& order = QStringLiteral("FEDCBAG"))
{
    // The cylinder order is written before the master key.
    return QStringLiteral("NumberPins=5\nCutSymbols=12345\nDeepestFirstCut=4\nMinCutDiff=2\nMinPinSize=2\n"
                          "MaxAdjDiff=7\nMaxAlikeAdjCuts=4\nReverseBitting=no\nCylinderOrder=") +
           order + QStringLiteral("\nMasterKey=") + master;
}

// A project host with an MCH type on it; the rows are set before the type loads.
class MCHTest : public ::testing::Test
{
protected:
    TSystemType_MCH_Matrix* Matrix(const QString& master = QStringLiteral("HH52146"),
                                   const QString& matrixRow = QString())
    {
        Host.Info[QStringLiteral("TSystemType_GenericInline")] = MatrixRow(master);
        // An empty matrixRow leaves any MCH row already in Info in place.
        if (!matrixRow.isEmpty())
            Host.Info[QStringLiteral("TSystemType_MCH_Matrix")] = matrixRow;
        // The rows must be in Host.Info before this call, because the type reads them while
        // loading. Assigning Type releases any previous type.
        Type = CreateSystemType(&TSystemType_MCH_Matrix::ClassInfo, &Host);
        return static_cast<TSystemType_MCH_Matrix*>(Type.get());
    }
    TSystemType_MCH_Condor* Condor(const QString& master = QStringLiteral("TB33355ABCDE"),
                                   const QString& order = QStringLiteral("FEDCBAG"),
                                   const QString& matrixRow = QString())
    {
        Host.Info[QStringLiteral("TSystemType_GenericInline")] = CondorRow(master, order);
        if (!matrixRow.isEmpty())
            Host.Info[QStringLiteral("TSystemType_MCH_Matrix")] = matrixRow;
        Type = CreateSystemType(&TSystemType_MCH_Condor::ClassInfo, &Host);
        return static_cast<TSystemType_MCH_Condor*>(Type.get());
    }
    // Releases the type while Host still exists.
    void TearDown() override { Type.reset(); }

    pwtest::TSeededRandom Random;
    codingtest::TProjectHost Host;
    PSystemType Type;
};

} // namespace mchtest
