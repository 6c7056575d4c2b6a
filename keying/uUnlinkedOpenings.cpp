/*
 * Finds, for each lock that keys open without a link, the fewest keys to unlink so that none of
 * them gets in, and builds the message that names them. AddDepthWays and AddMaskWays turn one
 * position of a lock into ways: sets of keys whose unlinking refuses the intruder there.
 * FewestToUnlink trims each intruder's ways to minimal ones. It then searches for the smallest
 * union that holds one way per intruder, greedily first and then by a bounded branch search.
 * GroupOpenings runs that search lock by lock and merges locks whose intruders and remedy match.
 * OpeningsBody turns the groups into a notice or the text of a refusal exception, capped in groups
 * and characters.
 */
#include "keying/uUnlinkedOpenings.h"

#include <algorithm>
#include <bit>
#include <map>
#include <set>
#include <tuple>

#include <QStringList>

#include "data/PwTranslate.h"

namespace pwcoding {

using pwshear::DepthBit;

namespace {

// More depths at one position than this are not searched for a way beyond the key's own depth.
constexpr int kSearchedDepths = 12;
// A message names at most this many groups, in at most about this many characters, and counts the locks of the
// rest, so that it fits a small screen.
constexpr std::size_t kNamedGroups = 8;
constexpr qsizetype kListedChars = 1500;

// Both vectors must be ascending, as every key set here is; true when part is a subset of whole,
// and always for an empty part.
bool Includes(const std::vector<int>& whole, const std::vector<int>& part)
{
    return std::includes(whole.begin(), whole.end(), part.begin(), part.end());
}

// Sorted union of two ascending sets: {1,4} and {2,4} give {1,2,4}.
std::vector<int> Union(const std::vector<int>& a, const std::vector<int>& b)
{
    std::vector<int> out;
    out.reserve(a.size() + b.size());
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// How many keys of way the union would gain; have must be ascending for the binary search.
// Added({1,3}, {3,5,7}) is 2.
std::size_t Added(const std::vector<int>& have, const std::vector<int>& way)
{
    std::size_t n = 0;
    for (int k : way)
        if (!std::binary_search(have.begin(), have.end(), k))
            ++n;
    return n;
}

// The ways of one intruder without repeats and without those that hold another whole.
TKeepOutWays Minimal(TKeepOutWays ways)
{
    // Shortest first, so that every subset of a way is already in kept when that way is checked.
    std::sort(ways.begin(), ways.end(), [](const std::vector<int>& a, const std::vector<int>& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    // Equal ways are adjacent after the sort.
    ways.erase(std::unique(ways.begin(), ways.end()), ways.end());
    TKeepOutWays kept;
    // From {2}, {1,2}, {3} this keeps {2} and {3}; an empty way sorts first and then removes every
    // other.
    for (const std::vector<int>& w : ways)
        if (std::none_of(kept.begin(), kept.end(), [&w](const std::vector<int>& k) { return Includes(w, k); }))
            kept.push_back(w);
    return kept;
}

// Branch and bound over one way per intruder, minimising the size of the union; Budget bounds the
// number of visited nodes.
class TUnionSearch
{
public:
    TUnionSearch(std::vector<TKeepOutWays> ways,
                 const std::function<bool(const std::vector<int>&, const std::vector<int>&)>& preferred,
                 std::int64_t budget)
        : Ways(std::move(ways)), Preferred(preferred), Budget(budget)
    {
        // The most constrained intruders first: their choice decides most.
        std::stable_sort(Ways.begin(), Ways.end(),
                         [](const TKeepOutWays& a, const TKeepOutWays& b) { return a.size() < b.size(); });
    }

    // Greedy gives a first bound, so that Visit can prune from its first node; when the budget
    // runs out, the best union found so far is returned with Exact false.
    TUnlinkChoice Run()
    {
        TUnlinkChoice choice;
        Best = Greedy();
        HaveBest = true;
        Visit(0, {});
        choice.Keys = Best;
        choice.Exact = Nodes <= Budget;
        choice.Found = true;
        return choice;
    }

private:
    std::vector<TKeepOutWays> Ways;
    // Held by reference: the function must outlive the search, as FewestToUnlink's parameter does
    // around its Run call.
    const std::function<bool(const std::vector<int>&, const std::vector<int>&)>& Preferred;
    std::int64_t Budget;
    // Counting goes one past Budget, which is how Run sees that the search was cut off.
    std::int64_t Nodes = 0;
    std::vector<int> Best;
    bool HaveBest = false;

    // The smaller size wins; equal sizes go to preferred, or to the lexicographic order of the
    // ascending indices when preferred is empty.
    bool Better(const std::vector<int>& a, const std::vector<int>& b) const
    {
        if (a.size() != b.size())
            return a.size() < b.size();
        return Preferred ? Preferred(a, b) : a < b;
    }

    // Each intruder in turn takes the way that adds fewest keys to what the others took.
    std::vector<int> Greedy() const
    {
        std::vector<int> have;
        for (const TKeepOutWays& ways : Ways) {
            // Ways are never empty here, because FewestToUnlink returns earlier for an intruder
            // without any; on ties the earlier way stays.
            const std::vector<int>* pick = &ways.front();
            for (const std::vector<int>& w : ways)
                if (Added(have, w) < Added(have, *pick))
                    pick = &w;
            have = Union(have, *pick);
        }
        return have;
    }

    void Visit(std::size_t i, const std::vector<int>& have)
    {
        // Also prunes a union already larger than the best; an equal size goes on, so that
        // preferred can choose between ties.
        if (++Nodes > Budget || have.size() > Best.size())
            return;
        // An intruder whose way the union holds already takes it: no other choice does better.
        while (i < Ways.size() && std::any_of(Ways[i].begin(), Ways[i].end(),
                                              [&have](const std::vector<int>& w) { return Includes(have, w); }))
            ++i;
        // Every intruder has a way inside the union.
        if (i == Ways.size()) {
            if (!HaveBest || Better(have, Best))
                Best = have;
            return;
        }
        for (const std::vector<int>& w : Ways[i]) {
            // Skips a way whose union would exceed the best size: with a best of 3 keys and have
            // {1,2}, the way {4,5} would give 4 and is skipped.
            if (have.size() + Added(have, w) > Best.size())
                continue;
            Visit(i + 1, Union(have, w));
            // Once the budget is spent deeper down, Best stays as it stands.
            if (Nodes > Budget)
                return;
        }
    }
};

// Names the items in their given order through NamedList, so those past the tenth are only
// counted.
QString Names(const std::vector<int>& items, const std::function<QString(int)>& name)
{
    std::vector<QString> names;
    names.reserve(items.size());
    for (int i : items)
        names.push_back(name(i));
    return NamedList(names);
}

// One group as a sentence of its own (first: it opens the message), or as a line of a list, whose lead says why
// the keys get in.
enum class TGroupForm
{
    First,
    Inner,
    Listed
};

// Assembles the group's sentence from translation keys chosen by form and by one or many keys and
// locks, then adds the to-code clause, the remedy and whether the link existed before.
QString GroupText(const TOpeningGroup& g, const TOpeningsSource& source, TGroupForm form)
{
    const bool many = g.Keys.size() > 1;
    const QString keys = Names(g.Keys, source.KeyName);
    const QString locks = Names(g.Locks, source.LockName);
    const QString word =
        TrFormat(QStringLiteral("UnlinkedKeyOpens.Word.") + QLatin1String(form == TGroupForm::Inner ? "Inner" : "") +
                 QLatin1String(many ? "Keys" : "Key"));
    // For example, a listed line with two keys and one lock uses
    // UnlinkedKeyOpens.Listed.Many.Lock.
    QString text =
        TrFormat(QStringLiteral("UnlinkedKeyOpens.") + QLatin1String(form == TGroupForm::Listed ? "Listed." : "") +
                     QLatin1String(many ? "Many." : "") + QLatin1String(g.Locks.size() > 1 ? "Locks" : "Lock"),
                 {word, keys, locks});
    if (g.ToCode)
        text += TrFormat(
            many ? QStringLiteral("UnlinkedKeyOpens.ToCode.Many") : QStringLiteral("UnlinkedKeyOpens.ToCode"), {keys});
    QString unlink;
    // The remedy: none found, a single key, or several keys, called the fewest only when the
    // search was exact.
    if (!g.Found)
        unlink = TrFormat(QStringLiteral("UnlinkedKeyOpens.Unlink.None"));
    else if (g.Unlink.size() == 1)
        unlink = TrFormat(QStringLiteral("UnlinkedKeyOpens.Unlink"), {Names(g.Unlink, source.KeyName), locks});
    else
        unlink = TrFormat(g.Exact ? QStringLiteral("UnlinkedKeyOpens.Unlink.Fewest")
                                  : QStringLiteral("UnlinkedKeyOpens.Unlink.Example"),
                          {Names(g.Unlink, source.KeyName), locks});
    text += TrFormat(
        many ? QStringLiteral("UnlinkedKeyOpens.KeepOut.Many") : QStringLiteral("UnlinkedKeyOpens.KeepOut"), {unlink});
    text += TrFormat(g.Again ? QStringLiteral("UnlinkedKeyOpens.Link.Again") : QStringLiteral("UnlinkedKeyOpens.Link"),
                     {keys, locks});
    return text;
}

} // namespace

void AddDepthWays(TKeepOutWays& ways, const std::vector<TLockKey>& others, std::size_t position, std::uint8_t cut,
                  const std::function<quint64(std::size_t, quint64)>& lines)
{
    // Depths the lock's other keys have here; keys whose bitting is shorter than the position add
    // nothing.
    quint64 held = 0;
    for (const TLockKey& o : others)
        if (position < o.Cuts->size())
            held |= DepthBit((*o.Cuts)[position]);
    const quint64 own = DepthBit(cut);
    // A key cut at a depth no other key has here is not let in by a depth line, so this position
    // yields no way.
    if (!(held & own))
        return; // the key gets in there by a line besides its keys' (or not at all): unlinking cannot help
    // Lines only come of the depths left: the key's own must go, and with it whatever would bring its line back.
    std::vector<int> rest;
    // Each set bit of the other depths, lowest first: held depths {2,4,5} with cut 4 give rest
    // [2,5].
    for (quint64 m = held & ~own; m; m &= m - 1)
        rest.push_back(std::countr_zero(m));
    // With more than twelve other depths, only the key's own depth is tried as a drop, so at most
    // 4096 subsets are walked.
    if (int(rest.size()) > kSearchedDepths)
        rest.clear();
    std::vector<quint64> gone;
    const quint64 subsets = quint64(1) << rest.size();
    // By number of depths, so that a set holding one that keeps the key out is passed over.
    for (int size = 0; size <= int(rest.size()); ++size)
        for (quint64 s = 0; s < subsets; ++s) {
            // One pass over all subsets per size puts smaller drops first: for rest [2,5] the
            // order is {}, {2}, {5}, {2,5}, each joined to the own depth.
            if (std::popcount(s) != size)
                continue;
            quint64 drop = own;
            for (std::size_t i = 0; i < rest.size(); ++i)
                if (s & (quint64(1) << i))
                    drop |= DepthBit(rest[i]);
            // A drop that holds one already known to keep the key out is not minimal.
            if (std::any_of(gone.begin(), gone.end(), [drop](quint64 g) { return (drop & g) == g; }))
                continue;
            // The depths left still yield the key's line, so this drop is not enough.
            if (lines(position, held & ~drop) & own)
                continue;
            gone.push_back(drop);
            std::vector<int> way;
            // The way is every key whose depth here is one of those dropped.
            for (const TLockKey& o : others)
                if (position < o.Cuts->size() && (drop & DepthBit((*o.Cuts)[position])))
                    way.push_back(o.Key);
            // Ascending, as Includes, Added and Minimal need.
            std::sort(way.begin(), way.end());
            ways.push_back(std::move(way));
        }
}

void AddMaskWays(TKeepOutWays& ways, const std::vector<TLockKey>& others, std::size_t position, quint64 mask,
                 quint64 all)
{
    // Each element of all that mask lacks makes one way. For example, all 0b111 and mask 0b101
    // give one way: the keys whose cut here lacks 0b010, or that are too short to reach the
    // position.
    for (quint64 missing = all & ~mask; missing; missing &= missing - 1) {
        // Lowest set bit of missing, taken one element at a time.
        const quint64 element = missing & (~missing + 1);
        std::vector<int> way;
        for (const TLockKey& o : others)
            if (position >= o.Cuts->size() || !((*o.Cuts)[position] & element))
                way.push_back(o.Key);
        std::sort(way.begin(), way.end());
        ways.push_back(std::move(way));
    }
}

TUnlinkChoice FewestToUnlink(const std::vector<TKeepOutWays>& perIntruder,
                             const std::function<bool(const std::vector<int>&, const std::vector<int>&)>& preferred,
                             std::int64_t budget)
{
    std::vector<TKeepOutWays> ways;
    for (const TKeepOutWays& w : perIntruder) {
        // An intruder without any way ends the search as not found, with Keys empty and Exact
        // true; no intruders at all give an empty, exact, found answer.
        ways.push_back(Minimal(w));
        if (ways.back().empty())
            return {{}, true, false};
    }
    if (ways.empty())
        return {{}, true, true};
    return TUnionSearch(std::move(ways), preferred, budget).Run();
}

std::vector<TOpeningGroup> GroupOpenings(const std::vector<TUnlinkedOpening>& openings, const TOpeningsSource& source)
{
    // Ties in page order fall back to the index, so both orders are strict.
    const auto byKeyOrder = [&source](int a, int b) {
        const std::int64_t x = source.KeyOrder(a), y = source.KeyOrder(b);
        return x != y ? x < y : a < b;
    };
    const auto byLockOrder = [&source](int a, int b) {
        const std::int64_t x = source.LockOrder(a), y = source.LockOrder(b);
        return x != y ? x < y : a < b;
    };
    // Per lock, in ascending lock index, as std::map iterates.
    std::map<int, std::vector<int>> intruders;
    for (const TUnlinkedOpening& o : openings)
        intruders[o.Lock].push_back(o.Key);
    // Of two sets as large, the keys that open fewer doors, then the first in the Keys page's order.
    const auto preferred = [&](const std::vector<int>& a, const std::vector<int>& b) {
        // Sums KeyLinks over each set: {3,7} with 2 and 5 links (7 in all) is named before {4,9}
        // with 4 and 4 (8).
        std::int64_t la = 0, lb = 0;
        for (int k : a)
            la += source.KeyLinks(k);
        for (int k : b)
            lb += source.KeyLinks(k);
        if (la != lb)
            return la < lb;
        // On equal sums, the sets are compared as sequences in page order; they are copied so that
        // the ascending sets stay intact.
        std::vector<int> sa = a, sb = b;
        std::sort(sa.begin(), sa.end(), byKeyOrder);
        std::sort(sb.begin(), sb.end(), byKeyOrder);
        return std::lexicographical_compare(sa.begin(), sa.end(), sb.begin(), sb.end(), byKeyOrder);
    };
    using TRemedy = std::tuple<std::vector<int>, std::vector<int>, bool, bool, bool, bool>;
    // Maps a remedy to the position of its group in groups, so that equal remedies share one
    // group.
    std::map<TRemedy, std::size_t> index;
    std::vector<TOpeningGroup> groups;
    for (auto& [lock, keys] : intruders) {
        std::sort(keys.begin(), keys.end(), byKeyOrder);
        // Duplicates of one key for one lock are adjacent after the sort, because its ties fall
        // back to the index.
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        std::vector<TKeepOutWays> ways;
        for (int k : keys)
            ways.push_back(source.Ways(k, lock));
        TOpeningGroup g;
        // Runs with the declared default budget of 200000 nodes.
        const TUnlinkChoice choice = FewestToUnlink(ways, preferred);
        g.Keys = keys;
        g.Unlink = choice.Keys;
        // The search returns keys ascending by index; the message names them in page order.
        std::sort(g.Unlink.begin(), g.Unlink.end(), byKeyOrder);
        g.Found = choice.Found;
        g.Exact = choice.Exact;
        // Again is true only when the callback is set and every intruder's link to this lock
        // existed.
        g.Again = source.LinkExisted &&
                  std::all_of(keys.begin(), keys.end(), [&, l = lock](int k) { return source.LinkExisted(k, l); });
        g.ToCode = source.ToCode && source.ToCode(lock);
        const TRemedy remedy{g.Keys, g.Unlink, g.Found, g.Exact, g.Again, g.ToCode};
        // The first lock with a remedy makes the group; later locks with the same remedy only add
        // themselves.
        auto [it, added] = index.emplace(remedy, groups.size());
        if (added)
            groups.push_back(std::move(g));
        groups[it->second].Locks.push_back(lock);
    }
    for (TOpeningGroup& g : groups)
        std::sort(g.Locks.begin(), g.Locks.end(), byLockOrder);
    std::sort(groups.begin(), groups.end(), [&](const TOpeningGroup& a, const TOpeningGroup& b) {
        if (a.ToCode != b.ToCode)
            return a.ToCode;
        // A message names the groups that fit: those of more locks first.
        if (a.Locks.size() != b.Locks.size())
            return a.Locks.size() > b.Locks.size();
        // Keys is never empty, because each group comes from at least one opening.
        if (a.Keys.front() != b.Keys.front())
            return byKeyOrder(a.Keys.front(), b.Keys.front());
        return byLockOrder(a.Locks.front(), b.Locks.front());
    });
    return groups;
}

namespace {

// What both forms of the message say: each group, or a lead and one line a group.
QString OpeningsBody(const std::vector<TOpeningGroup>& groups, const TOpeningsSource& source, bool refusal)
{
    const QString again = TrFormat(QStringLiteral("UnlinkedKeyOpens.Again"));
    // A single group needs no lead: it is one sentence, in the opening form for a refusal.
    if (groups.size() == 1)
        return GroupText(groups.front(), source, refusal ? TGroupForm::First : TGroupForm::Inner) + QLatin1Char(' ') +
               again;
    // One key in every group is spoken of as one key.
    std::set<int> intruders;
    for (const TOpeningGroup& g : groups)
        intruders.insert(g.Keys.begin(), g.Keys.end());
    // When every group has the same single intruder, the lead and the count name that key.
    const bool one = intruders.size() == 1;
    const QString key = one ? source.KeyName(*intruders.begin()) : QString();
    QStringList lines{one ? TrFormat(refusal ? QStringLiteral("UnlinkedKeyOpens.Lead.One")
                                             : QStringLiteral("UnlinkedKeyOpens.Lead.Inner.One"),
                                     {key})
                          : TrFormat(refusal ? QStringLiteral("UnlinkedKeyOpens.Lead")
                                             : QStringLiteral("UnlinkedKeyOpens.Lead.Inner"))};
    qint64 more = 0;
    qsizetype listed = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        QString line;
        // Groups past the eighth, or after one already left out, only go to the count; the first
        // group is always written, whatever its length.
        if (more == 0 && i < kNamedGroups) {
            line = GroupText(groups[i], source, TGroupForm::Listed);
            // With 1400 characters listed, a 200-character line makes 1600, over 1500, so this
            // group and all later ones are only counted.
            if (i > 0 && listed + line.size() > kListedChars)
                line.clear();
        }
        if (line.isEmpty()) {
            // Counts locks, not groups.
            more += qint64(groups[i].Locks.size());
            continue;
        }
        listed += line.size();
        lines << line;
    }
    if (more > 0)
        lines << (one ? TrFormat(QStringLiteral("UnlinkedKeyOpens.More.One"), {key, more})
                      : TrFormat(QStringLiteral("UnlinkedKeyOpens.More"), {more}));
    lines << again;
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString UnlinkedOpeningsNotice(const std::vector<TOpeningGroup>& groups, const TOpeningsSource& source)
{
    // No groups give no notice.
    if (groups.empty())
        return QString();
    return TrFormat(QStringLiteral("Coding_UnlinkedKeyOpens"), {OpeningsBody(groups, source, false)});
}

EUnlinkedKeyOpens UnlinkedOpeningsRefusal(const std::vector<TOpeningGroup>& groups, const TOpeningsSource& source,
                                          std::vector<TUnlinkedOpening> openings, int top)
{
    // Builds the exception for the caller to throw; openings and top are carried along as given.
    return EUnlinkedKeyOpens(OpeningsBody(groups, source, true), std::move(openings), top);
}

EUnlinkedKeyOpens::EUnlinkedKeyOpens(const QString& body, std::vector<TUnlinkedOpening> openings, int top)
    : TPwException(QStringLiteral("Error_UnlinkedKeyOpens"), {body}), FOpenings(std::move(openings)), FTop(top)
{
}

QString NamedList(const std::vector<QString>& items)
{
    // Thirteen items give the first ten joined with commas, then " and 3 more" through the
    // translated format; an empty list gives "-".
    constexpr std::size_t kNamed = 10;
    QStringList named;
    for (std::size_t i = 0; i < items.size() && i < kNamed; ++i)
        named << items[i];
    QString list = named.join(QStringLiteral(", "));
    if (items.size() > kNamed) {
        const QString more = QStringLiteral("Error_AllCodesUsed.More");
        QString format = Translator ? Translator->Translate(more) : QString();
        // A missing translation, or one that returns the key itself, falls back to the built-in
        // format.
        if (format.isEmpty() || format == more)
            format = QStringLiteral("and %d more");
        list += QLatin1Char(' ') + PascalFormat(format, {qint64(items.size() - kNamed)});
    }
    return list.isEmpty() ? QStringLiteral("-") : list;
}

} // namespace pwcoding
