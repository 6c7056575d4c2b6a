#pragma once

#include <map>
#include <set>
#include <QString>
#include <QStringList>

// A reader of MCH bittings and pinnings that shares no code with the program, for checking saved systems:
// its own snake-code table, its own text parsing and its own idea of what opens a lock.
namespace mchtest {

inline const char* SnakeTable()
{
    return "1A22113 1B23211 1C21132 1D23113 1E12321 1F32132 1G13221 1H33212 1K31122 1M11332 "
           "2A22131 2B23213 2C21312 2D23131 2E12323 2F32312 2G13223 2H11233 2K31322 2M13132 "
           "3A22133 3B23231 3C21332 3D23311 3E32121 3F12133 3G31221 3H13213 3K33122 3M13312 "
           "4A22311 4B21123 4C23112 4D12213 4E32123 4F12313 4G31223 4H13231 4K11323 4M31132 "
           "5A22313 5B21321 5C23132 5D12231 5E32321 5F12331 5G11232 5H31213 5K13123 5M31312 "
           "6A22331 6B21323 6C23312 6D12233 6E12132 6F32113 6G13212 6H31231 6K13321 6M33112 "
           "7A21213 7B23121 7C21133 7D32213 7E12312 7F32131 7G13232 7H11322 7K31123 "
           "8A21231 8B23123 8C21313 8D32231 8E12332 8F32311 8G31212 8H13122 8K31321 "
           "9A21233 9B23321 9C21331 9D12123 9E32112 9F11223 9G31232 9H13322 9K33121 "
           "AA11112 AB11113 AC11121 AD11122 AE11123 AF11131 AG11132 AH11133 AK11211 AM11212 "
           "BA11213 BB11221 BC11222 BD11311 BE11312 BF11313 BG11321 BH11331 BK11333 BM12111 "
           "CA12112 CB12113 CC12121 CD12122 CE12131 CF12211 CG12212 CH12221 CK12222 CM12223 "
           "DA12232 DB12311 DC12322 DD12333 DE13111 DF13112 DG13113 DH13121 DK13131 DM13133 "
           "EA13211 EB13222 EC11231 ED13233 EE13311 EF13313 EG13323 EH13331 EK13332 EM13333 "
           "FA21111 FB21112 FC21113 FD21121 FE21122 FF21131 FG21211 FH21212 FK21221 FM21222 "
           "GA21223 GB21232 GC21311 GD21322 GE21333 GF22111 GG22112 GH22121 GK22122 GM22123 "
           "HA22211 HB22212 HC22213 HD22221 HE22222 HF22223 HG22231 HH22232 HK22233 HM22321 "
           "KA22322 KB22323 KC22332 KD22333 KE23111 KG23122 KK22312 KM23133 "
           "MA23212 MB23222 MC23232 MD23233 ME22132 MF23313 MG23322 MH23323 MK23331 MM23332 "
           "PA23333 PB31112 PC31113 PD31121 PE31131 PF31133 PG31211 PH31222 PM31233 "
           "SA31311 SB31313 SC31323 SD31331 SE31333 SF32111 SG32122 SH32133 SK32211 SM32212 "
           "TA32221 TB32222 TC32223 TD32232 TE32233 TF32313 TG32322 TH32323 TK32331 TM32332 "
           "UA32333 UB33111 UC33113 UE33123 UF33131 UG33132 UH33133 UK33211 UM33213 "
           "WA33221 WB33222 WX33223 WD33231 WE33232 WF33233 WG33311 WH33312 WK33313 WM33321 WT33322 WO33323 "
           "WY33331 WP33332 WZ33333 XA11111 XB31111 XX23221 XO31332 XZ23223";
}

// Code -> the five depths 0..2, in table order of first appearance.
inline const std::map<QString, QList<int>>& Snakes()
{
    static const std::map<QString, QList<int>> snakes = [] {
        std::map<QString, QList<int>> map;
        for (const QString& entry : QString::fromLatin1(SnakeTable()).split(' ')) {
            QList<int> depths;
            for (int k = 2; k < 7; ++k)
                depths << entry[k].digitValue() - 1;
            map[entry.left(2)] = depths;
        }
        return map;
    }();
    return snakes;
}

// One key as read back: the depth of every chamber (dimples, then snake), and for the Condor its side pins.
struct RReadKey
{
    bool Ok = false;
    QList<int> Depths;
    int SidePins = -1; // -1: a Matrix key
};

// Matrix: snake code, then one cut symbol per dimple. Condor: snake code, digits 1..5, letters A..E.
inline RReadKey ReadKey(const QString& text, const QString& cutSymbols, bool condor)
{
    RReadKey key;
    if (text.size() < 3 || !Snakes().count(text.left(2)))
        return key;
    QList<int> dimples;
    int side = 0;
    for (QChar c : text.mid(2)) {
        if (condor && c >= 'A' && c <= 'E')
            side |= 1 << (c.unicode() - 'A');
        else if (condor && c >= '1' && c <= '5')
            dimples << c.unicode() - '1';
        else if (!condor && cutSymbols.contains(c))
            dimples << int(cutSymbols.indexOf(c));
        else
            return key;
    }
    key.Depths = dimples + Snakes().at(text.left(2));
    key.SidePins = condor ? side : -1;
    key.Ok = true;
    return key;
}

// A key opens a lock when in every chamber (dimples and snake positions alike) its depth is one of the
// running sums of the chamber's pins, and, on a Condor, it has every side pin the lock asks for.
inline bool Opens(const RReadKey& key, const QString& pinning)
{
    if (!key.Ok)
        return false;
    QString chambers = pinning;
    int lockSide = 0;
    const qsizetype caret = pinning.indexOf('^');
    if (caret >= 0) {
        chambers = pinning.left(caret);
        lockSide = pinning.mid(caret + 1).toInt();
    }
    const QStringList parts = chambers.split('/');
    if (parts.size() != key.Depths.size())
        return false;
    for (int i = 0; i < parts.size(); ++i) {
        std::set<int> lines;
        int depth = 0;
        for (QChar pin : parts[i]) {
            if (!pin.isDigit())
                return false;
            depth += pin.digitValue();
            lines.insert(depth);
        }
        if (!lines.count(key.Depths[i]))
            return false;
    }
    if (key.SidePins >= 0 && (lockSide & ~key.SidePins) != 0)
        return false;
    return true;
}

} // namespace mchtest
