#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include <QString>
#include <QtGlobal>

// Pin-tumbler shear lines and the pinning text built from them, on plain data. The system types
// use these so that the coding engine and the single-lock operations agree bit for bit.
namespace pwshear {

using TCutArray = std::vector<quint8>;
// One mask per chamber; bit d set means a shear line at depth d.
using TShearMasks = std::vector<quint64>;

inline quint64 DepthBit(int depth)
{
    return depth >= 0 && depth < 64 ? (quint64(1) << depth) : 0;
}

// Adds the cuts of one key to the masks (chambers beyond either length are ignored).
void AddCuts(TShearMasks& shear, const std::uint8_t* cuts, int count);
inline void AddCuts(TShearMasks& shear, const TCutArray& cuts)
{
    AddCuts(shear, cuts.data(), int(cuts.size()));
}

// True when every chamber's cut lies on a shear line; fewer cuts than chambers never fit.
bool CutsFit(const std::uint8_t* cuts, int count, const TShearMasks& shear);
inline bool CutsFit(const TCutArray& cuts, const TShearMasks& shear)
{
    return CutsFit(cuts.data(), int(cuts.size()), shear);
}

// False when two neighbouring shear lines of a chamber are closer than minPinSize (the bottom pin is free).
bool MeetsMinPinSize(const TShearMasks& shear, int minPinSize);
bool MeetsMinPinSize(const quint64* shear, int chambers, int minPinSize);

QChar PinValueToSymbol(int value);
int PinSymbolToValue(QChar symbol);

// Chambers joined by "/": "!" for a chamber without line, else the bottom pin and the master pins.
QString ShearLinesToPinning(const TShearMasks& shear);
// The masks a pinning text of ShearLinesToPinning stands for; false when the text is none (empty, a symbol that is
// no pin, a stack above depth 63).
bool PinningToShearLines(const QString& pinning, TShearMasks& shear);
// The same into chambers masks; false also when the text has another number of chambers.
bool PinningToShearLines(QStringView pinning, quint64* shear, int chambers);
// Every lock's shear lines from the cuts of its keys (lock l's chamber i at l * chambers + i); keyCuts, keyLocks and
// linesOfEveryLock as below. progress(keysDone, keyCount) is called after every few thousand keys.
std::vector<std::uint64_t> LockShearLines(int chambers, int lockCount, const std::vector<TCutArray>& keyCuts,
                                          const std::vector<std::vector<int>>& keyLocks,
                                          const TShearMasks& linesOfEveryLock,
                                          const std::function<void(qint64, qint64)>& progress = {});
// Phantom search over a whole system with per-chamber, per-depth lock bitsets: for each key the
// answer of "opens at least one lock it is not linked to". The program searches through an index by cuts
// (FindPhantomKeysByIndex); this second way to the same answer is what checks it. keyCuts: parsed bittings (may be
// short or empty: an empty one adds nothing and opens nothing); keyLocks: each key's lock indices; linesOfEveryLock:
// lines each lock has besides its keys' (one mask per chamber, may be shorter).
std::vector<bool> FindPhantomKeys(int chambers, int lockCount, const std::vector<TCutArray>& keyCuts,
                                  const std::vector<std::vector<int>>& keyLocks,
                                  const TShearMasks& linesOfEveryLock = {});

} // namespace pwshear
