/*
 * Computes pin-tumbler shear lines on 64-bit masks, one per chamber, bit d marking a line at depth
 * d. A key's cuts are ORed into a lock's masks, and a key fits when each cut's bit is set. The
 * pinning text stores each chamber's lines as gaps between successive depths. LockShearLines
 * builds every lock's masks from its linked keys, and FindPhantomKeys turns them into per-depth
 * lock bitsets to find keys that open unlinked locks.
 */
#include "keying/uShearLines.h"

#include <algorithm>
#include <bit>

namespace pwshear {

void AddCuts(TShearMasks& shear, const std::uint8_t* cuts, int count)
{
    // Only chambers both arrays have are touched; a cut of 64 or more adds nothing, as DepthBit
    // gives 0.
    const int n = std::min(count, int(shear.size()));
    for (int i = 0; i < n; ++i)
        shear[i] |= DepthBit(cuts[i]);
}

bool CutsFit(const std::uint8_t* cuts, int count, const TShearMasks& shear)
{
    // Cuts beyond the chambers are ignored; a cut of 64 or more never fits, since its DepthBit is
    // 0.
    if (count < int(shear.size()))
        return false;
    for (std::size_t i = 0; i < shear.size(); ++i)
        if (!(shear[i] & DepthBit(cuts[i])))
            return false;
    return true;
}

bool MeetsMinPinSize(const quint64* shear, int chambers, int minPinSize)
{
    if (minPinSize <= 0)
        return true;
    for (int i = 0; i < chambers; ++i) {
        quint64 m = shear[i];
        // A chamber with fewer than two lines has no gap to check.
        if (std::popcount(m) < 2)
            continue;
        int prev = std::countr_zero(m);
        m &= m - 1;
        while (m) {
            const int d = std::countr_zero(m);
            if (d - prev < minPinSize)
                return false;
            prev = d;
            m &= m - 1;
        }
    }
    return true;
}

bool MeetsMinPinSize(const TShearMasks& shear, int minPinSize)
{
    return MeetsMinPinSize(shear.data(), int(shear.size()), minPinSize);
}

QChar PinValueToSymbol(int value)
{
    // Values 0 to 9 become digits and 10 up letters from A, so 12 gives C.
    return value < 10 ? QChar('0' + value) : QChar('A' + value - 10);
}

int PinSymbolToValue(QChar symbol)
{
    const char16_t c = symbol.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A')
        return c - u'A' + 10;
    return -1;
}

QString ShearLinesToPinning(const TShearMasks& shear)
{
    QString out;
    for (quint64 m : shear) {
        out += QLatin1Char('/');
        if (!m) {
            out += QLatin1Char('!');
            continue;
        }
        // All 64 depths are scanned: symbol sets of more than 32 cuts must not lose their deep lines.
        int prev = 0;
        // Each symbol is the gap from the previous line, the first from depth 0: lines at 2, 5 and
        // 7 give 232.
        while (m) {
            const int d = std::countr_zero(m);
            out += PinValueToSymbol(d - prev);
            prev = d;
            m &= m - 1;
        }
    }
    // Every chamber was prefixed with a slash, so the first is dropped: masks {0b100, 0} give 2/!.
    if (!out.isEmpty())
        out.remove(0, 1);
    return out;
}

bool PinningToShearLines(QStringView pinning, quint64* shear, int chambers)
{
    if (pinning.isEmpty() || chambers <= 0)
        return false;
    int chamber = 0;
    quint64 mask = 0;
    int height = 0;
    bool empty = true; // the chamber has no symbol yet
    bool none = false; // the chamber is "!"
    for (QChar symbol : pinning) {
        if (symbol == QLatin1Char('/')) {
            // A slash closing an empty chamber, or one chamber more than asked for, rejects the
            // text.
            if (empty || chamber >= chambers)
                return false;
            shear[chamber++] = mask;
            mask = 0;
            height = 0;
            empty = true;
            none = false;
            continue;
        }
        // Nothing may follow "!" inside its chamber.
        if (none)
            return false;
        if (symbol == QLatin1Char('!')) {
            if (!empty)
                return false;
            none = true;
            empty = false;
            continue;
        }
        const int v = PinSymbolToValue(symbol);
        // Summing the gaps turns them back into depths: "23" sets bits 2 and 5; the sum may not
        // pass 63.
        if (v < 0 || (height += v) > 63)
            return false;
        mask |= DepthBit(height);
        empty = false;
    }
    // The last chamber has no closing slash, so it is stored here, and exactly chambers - 1
    // slashes must have come before.
    if (empty || chamber != chambers - 1)
        return false;
    shear[chamber] = mask;
    return true;
}

bool PinningToShearLines(const QString& pinning, TShearMasks& shear)
{
    // Sizes the masks from the slash count, so the chamber count always agrees; on failure shear
    // is left empty.
    shear.assign(std::size_t(pinning.count(QLatin1Char('/')) + 1), 0);
    if (PinningToShearLines(QStringView(pinning), shear.data(), int(shear.size())))
        return true;
    shear.clear();
    return false;
}

std::vector<std::uint64_t> LockShearLines(int chambers, int lockCount, const std::vector<TCutArray>& keyCuts,
                                          const std::vector<std::vector<int>>& keyLocks,
                                          const TShearMasks& linesOfEveryLock,
                                          const std::function<void(qint64, qint64)>& progress)
{
    // Keys past the shorter of keyCuts and keyLocks are ignored.
    const int keys = std::min(int(keyCuts.size()), int(keyLocks.size()));
    // Filled a block at a time, with a report between: fresh memory costs most where it is first touched.
    std::vector<std::uint64_t> shear;
    shear.reserve(std::size_t(lockCount) * std::size_t(chambers));
    for (int l = 0; l < lockCount; ++l) {
        for (int i = 0; i < chambers; ++i)
            shear.push_back(i < int(linesOfEveryLock.size()) ? linesOfEveryLock[std::size_t(i)] : 0);
        if (progress && l % 4096 == 0)
            progress(0, keys);
    }
    for (int k = 0; k < keys; ++k) {
        if (progress && k % 4096 == 0)
            progress(k, keys);
        const TCutArray& cuts = keyCuts[k];
        const int n = std::min(int(cuts.size()), chambers);
        for (int l : keyLocks[k]) {
            // Lock indices outside 0..lockCount-1 are skipped; a short bitting adds only the
            // chambers it has.
            if (l < 0 || l >= lockCount)
                continue;
            for (int i = 0; i < n; ++i)
                shear[std::size_t(l) * chambers + i] |= DepthBit(cuts[i]);
        }
    }
    return shear;
}

std::vector<bool> FindPhantomKeys(int chambers, int lockCount, const std::vector<TCutArray>& keyCuts,
                                  const std::vector<std::vector<int>>& keyLocks, const TShearMasks& linesOfEveryLock)
{
    const int keyCount = int(keyCuts.size());
    std::vector<bool> result(keyCount, false);
    // Without chambers or locks no key is reported.
    if (chambers <= 0 || lockCount <= 0)
        return result;

    const std::vector<std::uint64_t> shear = LockShearLines(chambers, lockCount, keyCuts, keyLocks, linesOfEveryLock);

    // lines[(i * 64 + d) * words + w]: the locks with a shear line at depth d in chamber i.
    const int words = (lockCount + 63) / 64;
    std::vector<std::uint64_t> lines(std::size_t(chambers) * 64 * words, 0);
    for (int l = 0; l < lockCount; ++l)
        for (int i = 0; i < chambers; ++i) {
            std::uint64_t m = shear[std::size_t(l) * chambers + i];
            while (m) {
                const int d = std::countr_zero(m);
                lines[(std::size_t(i) * 64 + d) * words + l / 64] |= std::uint64_t(1) << (l % 64);
                m &= m - 1;
            }
        }

    for (int k = 0; k < keyCount; ++k) {
        const TCutArray& cuts = keyCuts[k];
        // A bitting shorter than the chambers fits no lock, so it stays false.
        if (int(cuts.size()) < chambers)
            continue;
        bool out = false;
        for (int w = 0; w < words && !out; ++w) {
            // Starts with every lock of the word and keeps, chamber by chamber, those with a line
            // at the key's cut, leaving the locks the key opens; bits past lockCount drop out at
            // the first chamber, and a cut of 64 or more clears all.
            std::uint64_t v = ~std::uint64_t(0);
            for (int i = 0; i < chambers && v; ++i)
                v &= cuts[i] < 64 ? lines[(std::size_t(i) * 64 + cuts[i]) * words + w] : 0;
            while (v && !out) {
                const int l = w * 64 + std::countr_zero(v);
                v &= v - 1;
                // binary_search needs each key's lock list sorted ascending; a key without a list
                // counts any lock it opens as unlinked.
                if (k >= int(keyLocks.size()) || !std::binary_search(keyLocks[k].begin(), keyLocks[k].end(), l))
                    out = true;
            }
        }
        result[k] = out;
    }
    return result;
}

} // namespace pwshear
