/*
 * Cuts each decoded take into pieces, lines up the record pieces of several takes, and copies the
 * cells of the chosen ones into one image. takeCheck has to run on each take first, since it fills
 * the records and pieces that the merge reads. takesMerge then folds the takes in one after
 * another, keeping for each record of the tape a list of candidate pieces, and picks one from each
 * list at the end. takesCells turns that choice into cells. A Piece holds only indexes and cell
 * ranges, so the same vector of takes, in the same order and unchanged, must be passed to both.
 */
#include "tools/soundtape/takes.h"

#include <algorithm>

#include "tools/soundtape/tapedecoder.h"

namespace {

// A piece of the tape and the pieces of later takes found to be the same.
struct Entry {
    // Never empty: joinStretch and takesMerge read front() without a check, and it is the fallback
    // when no candidate is good.
    std::vector<Piece> candidates;   // in the order of the takes
};

const TapeRecord* recordOf(const std::vector<Take>& takes, const Piece& piece)
{
    // The pieces at the two ends of the tape carry negative record numbers, so they give null here
    // instead of indexing the records.
    return piece.record < 0 ? nullptr : &takes[size_t(piece.take)].records[size_t(piece.record)];
}

// A record that can serve as a landmark: read whole with its checksum holding.
const TapeRecord* landmark(const std::vector<Take>& takes, const Piece& piece)
{
    const TapeRecord* record = recordOf(takes, piece);
    return record && record->checksumGood && !record->cutShort ? record : nullptr;
}

// One sound candidate is enough: a record damaged in the first take can still line up through a
// later take's copy of it.
const TapeRecord* entryLandmark(const std::vector<Take>& takes, const Entry& entry)
{
    for (const Piece& piece : entry.candidates)
        if (const TapeRecord* record = landmark(takes, piece)) return record;
    return nullptr;
}

// Null never matches, not even another null, so damaged records cannot pair up as landmarks.
bool sameRecord(const TapeRecord* a, const TapeRecord* b)
{
    return a && b && a->kind == b->kind && a->bytes == b->bytes;
}

// Stricter than being a landmark: a record whose checksum holds but which has unclear cells, or
// unexplained cells after it, does not count as good.
bool entryGood(const Entry& entry)
{
    return std::any_of(entry.candidates.begin(), entry.candidates.end(), [](const Piece& p) { return p.problems == 0; });
}

// Pairs (entry, piece) of the longest run of landmarks the two hold in the same order.
std::vector<std::pair<size_t, size_t>> commonLandmarks(const std::vector<Take>& takes, const std::vector<Entry>& entries,
                                                       const std::vector<Piece>& pieces)
{
    const size_t m = entries.size(), k = pieces.size();
    std::vector<const TapeRecord*> left(m), right(k);
    for (size_t i = 0; i < m; ++i) left[i] = entryLandmark(takes, entries[i]);
    for (size_t j = 0; j < k; ++j) right[j] = landmark(takes, pieces[j]);
    // length[i][j]: landmarks in common between entries[i..] and pieces[j..].
    std::vector<uint32_t> length((m + 1) * (k + 1), 0);
    auto at = [&](size_t i, size_t j) -> uint32_t& { return length[i * (k + 1) + j]; };
    // Filled from the far corner back, because each cell needs its neighbours at i + 1 and j + 1;
    // the extra last row and column stay 0 as the empty case.
    for (size_t i = m; i-- > 0;)
        for (size_t j = k; j-- > 0;)
            at(i, j) = sameRecord(left[i], right[j]) ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    std::vector<std::pair<size_t, size_t>> pairs;
    // Walks forward along a longest run. With entries A B C and pieces A C D, at(0, 0) is 2: A
    // gives (0, 0), then B is skipped because at(2, 1) = 1 beats at(1, 2) = 0, and C gives (2, 1).
    for (size_t i = 0, j = 0; i < m && j < k;) {
        if (sameRecord(left[i], right[j]) && at(i, j) == at(i + 1, j + 1) + 1) {
            pairs.emplace_back(i, j);
            ++i;
            ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    return pairs;
}

// Entries [a, b) and pieces [c, d) lie between the same two landmarks.
void joinStretch(const std::vector<Take>& takes, const std::vector<Entry>& entries, size_t a, size_t b,
                 const std::vector<Piece>& pieces, size_t c, size_t d, std::vector<Entry>& joined)
{
    // Equal counts are paired by position. A piece of another kind, or one not paired at all, is
    // left out, and the entry keeps its place with the candidates it had.
    if (b - a == d - c) {
        for (size_t i = 0; i < b - a; ++i) {
            Entry entry = entries[a + i];
            const TapeRecord* mine = recordOf(takes, entry.candidates.front());
            const TapeRecord* theirs = recordOf(takes, pieces[c + i]);
            if (mine && theirs && mine->kind == theirs->kind) entry.candidates.push_back(pieces[c + i]);
            joined.push_back(entry);
        }
        return;
    }
    const auto goodEntries = size_t(std::count_if(entries.begin() + long(a), entries.begin() + long(b), entryGood));
    const auto goodPieces = size_t(
        std::count_if(pieces.begin() + long(c), pieces.begin() + long(d), [](const Piece& p) { return p.problems == 0; }));
    // More good records win; with as many, the stretch that found more
    // records loses fewer of the tape's.
    if (goodPieces > goodEntries || (goodPieces == goodEntries && d - c > b - a)) {
        // These entries start afresh with a single candidate; what earlier takes held in this
        // stretch can no longer be chosen. For example, 4 pieces with 2 good replace 3 entries
        // with 2 good.
        for (size_t j = c; j < d; ++j) joined.push_back(Entry{{pieces[j]}});
    } else {
        joined.insert(joined.end(), entries.begin() + long(a), entries.begin() + long(b));
    }
}

}  // namespace

// The index must be the take's position in the vector later given to takesMerge and takesCells,
// which look the take up by it.
void takeCheck(Take& take, int index)
{
    const size_t n = take.flags.size();
    std::vector<uint8_t> values(n);
    for (size_t i = 0; i < n; ++i) values[i] = take.flags[i] & kCellValue;
    take.records = cassetteFindRecords(values.data(), n);
    take.pieces.clear();
    auto firstUnclear = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (take.flags[i] & kCellUnclear) return i;
        // n means none found. It is never below the end of the range asked for, so callers test
        // the result against that end.
        return n;
    };
    auto noteAround = [](Piece& piece, unsigned problem, size_t cell) {
        // problemCell counts only once one of these two bits is set; before that its 0 is just the
        // initial value and would win every minimum. With an unclear cell at 900 and an
        // unexplained one at 850, 850 is kept.
        if (piece.problems & (ProblemUnclearAround | ProblemUnreadable)) cell = std::min(cell, piece.problemCell);
        piece.problems |= problem;
        piece.problemCell = cell;
    };
    Piece head{index, 0, take.records.empty() ? n : take.records.front().start, kTapeStart, 0, 0};
    const size_t headUnclear = firstUnclear(head.first, head.end);
    if (headUnclear < head.end) noteAround(head, ProblemUnclearAround, headUnclear);
    take.pieces.push_back(head);
    for (size_t r = 0; r < take.records.size(); ++r) {
        const TapeRecord& record = take.records[r];
        const bool last = r + 1 == take.records.size();
        // Neighbouring pieces share their borders, so together they cover the take. With 1000
        // cells and records at [100, 400) and [420, 900), the pieces are [0, 100), [100, 420),
        // [420, 900) and [900, 1000).
        Piece piece{index, record.start, last ? std::min(record.end, n) : take.records[r + 1].start, int(r), 0, 0};
        // A record reaching past the start of the next one is judged only up to there.
        const size_t recordEnd = std::min(record.end, piece.end);
        if (record.cutShort) piece.problems |= ProblemCutShort;
        else if (!record.checksumGood) piece.problems |= ProblemChecksum;
        if (firstUnclear(piece.first, recordEnd) < recordEnd) piece.problems |= ProblemUnclear;
        const size_t unclear = firstUnclear(recordEnd, piece.end);
        if (unclear < piece.end) noteAround(piece, ProblemUnclearAround, unclear);
        if (!last) {
            // Looks for the value 1 itself, so it relies on kCellValue being the lowest bit.
            const auto one = std::find(values.begin() + long(recordEnd), values.begin() + long(piece.end), 1);
            if (one != values.begin() + long(piece.end)) noteAround(piece, ProblemUnreadable, size_t(one - values.begin()));
        }
        take.pieces.push_back(piece);
    }
    // Without records the head already spans the whole take, and a tail would repeat cells.
    if (!take.records.empty()) {
        Piece tail{index, take.pieces.back().end, n, kTapeEnd, 0, 0};
        const size_t tailUnclear = firstUnclear(tail.first, tail.end);
        if (tailUnclear < tail.end) noteAround(tail, ProblemUnclearAround, tailUnclear);
        take.pieces.push_back(tail);
    }
}

// Needs at least one take. The first one founds the entries, and with no other the loop is skipped
// and its own pieces come back.
std::vector<Piece> takesMerge(const std::vector<Take>& takes)
{
    // The records' pieces of every take, lined up with those of the takes before.
    auto recordPieces = [](const Take& take) {
        std::vector<Piece> pieces;
        for (const Piece& piece : take.pieces)
            if (piece.record >= 0) pieces.push_back(piece);
        return pieces;
    };
    std::vector<Entry> entries;
    for (const Piece& piece : recordPieces(takes.front())) entries.push_back(Entry{{piece}});
    for (size_t t = 1; t < takes.size(); ++t) {
        const std::vector<Piece> theirs = recordPieces(takes[t]);
        std::vector<Entry> joined;
        // a and c mark where the current stretch begins, just past the last landmark in the
        // entries and in the new take.
        size_t a = 0, c = 0;
        for (const auto& [i, j] : commonLandmarks(takes, entries, theirs)) {
            joinStretch(takes, entries, a, i, theirs, c, j, joined);
            joined.push_back(entries[i]);
            joined.back().candidates.push_back(theirs[j]);
            a = i + 1;
            c = j + 1;
        }
        // The stretch after the last landmark; when there is no landmark at all, this compares the
        // two lists whole.
        joinStretch(takes, entries, a, entries.size(), theirs, c, theirs.size(), joined);
        entries.swap(joined);
    }
    std::vector<Piece> chosen;
    for (const Entry& entry : entries) {
        const auto good = std::find_if(entry.candidates.begin(), entry.candidates.end(),
                                       [](const Piece& p) { return p.problems == 0; });
        chosen.push_back(good != entry.candidates.end() ? *good : entry.candidates.front());
    }
    // The start and end of the tape go with the record next to them: from
    // the take it was chosen from, or another that holds it.
    auto edge = [&](int which, const Entry* neighbour, const Piece* neighbourChosen) {
        std::vector<int> order;
        if (neighbour) {
            order.push_back(neighbourChosen->take);
            for (const Piece& p : neighbour->candidates)
                if (p.take != neighbourChosen->take) order.push_back(p.take);
        } else {
            // Reached only when no take has a record; the start piece is then a whole take, and
            // the first one free of unclear cells is preferred.
            for (size_t t = 0; t < takes.size(); ++t) order.push_back(int(t));
        }
        auto pieceOf = [&](int take) {
            const std::vector<Piece>& pieces = takes[size_t(take)].pieces;
            return which == kTapeStart ? pieces.front() : pieces.back();
        };
        for (int take : order)
            if (pieceOf(take).problems == 0) return pieceOf(take);
        // None is free of problems, so the first in the order is used: the neighbour's own take,
        // or take 0 without a neighbour.
        return pieceOf(order.front());
    };
    std::vector<Piece> tape{edge(kTapeStart, entries.empty() ? nullptr : &entries.front(),
                                 chosen.empty() ? nullptr : &chosen.front())};
    tape.insert(tape.end(), chosen.begin(), chosen.end());
    if (!entries.empty()) tape.push_back(edge(kTapeEnd, &entries.back(), &chosen.back()));
    return tape;
}

std::vector<uint8_t> takesCells(const std::vector<Take>& takes, const std::vector<Piece>& pieces)
{
    std::vector<uint8_t> cells;
    int previousTake = -1;
    for (const Piece& piece : pieces) {
        const TapeRecord* record = recordOf(takes, piece);
        // Blocks that follow cells of their own take keep the spacing they were recorded with. The
        // boundary is counted from the start of the image: at 8 cells per byte, 1003 cells so far
        // get 5 zeros, making 1008.
        if (record && record->kind == RecordProgramBlock && previousTake >= 0 && piece.take != previousTake)
            while (cells.size() % kCellsPerByte != 0) cells.push_back(0);
        const std::vector<uint8_t>& flags = takes[size_t(piece.take)].flags;
        for (size_t i = piece.first; i < piece.end; ++i) cells.push_back(flags[i] & kCellValue);
        previousTake = piece.take;
    }
    return cells;
}
