// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/brain.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include "engine/answer_variants.h"
#include "engine/prefetch.h"
#include "engine/recent_words.h"
#include "engine/record_scorer.h"
#include "engine/text_utils.h"

namespace {

// Keeps an ordered list of phrase records, learns new ones and finds the one that best fits an
// input. Answer is the main path: it saves the pad, searches the index or scans the records, then
// updates the winner and the recent inputs. The records in use are the first recordCount elements;
// later elements are spare. The index counts as current only while indexStale_ is false, its size
// equals recordCount and indexedRecords_ still points at the array. The index, pictureIndex and
// chosenIndex refer to records by number, so inserting or removing a record refreshes all three.
constexpr size_t kPictureIndexReserve = 300;
// A chosen record keeps this many of its newest context items.
constexpr int kKeptContextItems = 10;

// A record's phrase and context live in heap blocks of their own, which the
// processor cannot predict; asking for them a few records ahead hides most
// of the wait on a base larger than the cache.
constexpr int kPrefetchDistance = 8;

// Callers pass an index already kPrefetchDistance ahead of the record being scored, so the last
// few calls of a scan run past count and must return here.
void PrefetchTexts(const std::vector<CPhraseRecord>& records, int index, int count) {
  if (index >= count) return;
  const CPhraseRecord& record = records[static_cast<size_t>(index)];
  PrefetchRead(record.phrase.data());
  PrefetchRead(record.context.data());
}

// Clamps at both ends: a negative recordCount gives 0, and a count of 12 over 10 elements gives
// 10.
size_t InUseCount(int recordCount, size_t size) {
  return std::min(static_cast<size_t>(std::max(recordCount, 0)), size);
}

}  // namespace

CBrain::CBrain() = default;

// A depth outside 0 to kRecentCount is ignored and the earlier setting stays.
void CBrain::SetContextDepth(int depth) {
  if (depth >= 0 && depth <= kRecentCount) contextDepth = depth;
}

void CBrain::ClearContext() {
  for (CString& entry : recentInputs) entry.clear();
}

void CBrain::Learn(const CString& question, const CString& answer) {
  CPhraseRecord record;

  CString lowered = question;
  LowerText(lowered);
  // The last character of a normalised input is its closing stop, never a word.
  if (!lowered.empty()) lowered.pop_back();
  // The phrase already ends in a bar here, which is why afterDelimiter starts as true.
  CString phrase(1, '|');
  bool afterDelimiter = true;
  AppendWords(phrase, afterDelimiter, lowered);
  record.phrase = std::move(phrase);

  // The context comes from the inputs before this lesson; Learn itself does not add the question
  // to recentInputs.
  record.context = recentWords_.OfLesson(recentInputs);

  record.picture = board.GridToText();
  record.author = LocalAuthor(userName);
  // TakeNextAnswer drops the first character and looks for the next bar from position 1, so the
  // text has to start with a bar.
  record.answers = "|" + answer;
  AppendRecord(record);
}

void CBrain::UpdateRecordContext(int index) {
  const CString& words = recentWords_.Of(recentInputs);

  FieldText& context = records[index].context;
  const std::string_view old = context;
  size_t tailStart = 0;
  int bars = 0;
  // Walks back from the end and stops before position 0, so a leading bar is not counted. In
  // "|a|b|...|k" with eleven items the tenth bar from the end is the one before b, and only a is
  // dropped; with ten items the count reaches nine and the whole text stays.
  for (size_t i = old.size(); i-- > 1;) {
    if (old[i] == '|' && ++bars == kKeptContextItems) {
      tailStart = i;
      break;
    }
  }
  // old is a view into context itself, so the new text is built in a separate string before
  // context is overwritten.
  CString fresh;
  fresh.reserve(old.size() - tailStart + words.size());
  fresh.append(old.substr(tailStart)).append(words);
  context = fresh;
  if (index < index_.Size()) index_.UpdateContext(index, records[index]);
  if (WordForms* forms = forms_.get()) forms->ContextChanged(RecordsInUse(), index);
}

// Lists the first record of each distinct, non-empty picture: pictures A, none, B, A give 0 and 2.
void CBrain::RebuildPictureIndex() {
  std::vector<int> firsts;
  firsts.reserve(kPictureIndexReserve);
  // A set of the pictures already listed gives the same first-of-each order
  // as comparing with every earlier entry, without the quadratic cost on a
  // large base.
  std::unordered_set<std::string_view> seen;
  // seen holds views into the records' own text, so no picture may change while this loop runs.
  const std::span<const CPhraseRecord> inUse = RecordsInUse();
  for (size_t i = 0; i < inUse.size(); ++i) {
    const std::string_view picture = inUse[i].picture;
    if (!picture.empty() && seen.insert(picture).second) firsts.push_back(static_cast<int>(i));
  }
  SetPictureIndex(std::move(firsts));
}

void CBrain::SetPictureIndex(std::vector<int> firsts) {
  pictureIndex = std::move(firsts);
  pictureCount = static_cast<int>(pictureIndex.size());
  galleryCursor = 0;
}

// Steps before showing, and wraps: with three pictures the cursor goes 0, 1, 2, 0.
void CBrain::NextPicture() {
  if (pictureCount == 0) return;
  if (++galleryCursor >= pictureCount) galleryCursor = 0;
  board.GridFromText(records[pictureIndex[galleryCursor]].picture);
}

void CBrain::PreviousPicture() {
  if (pictureCount == 0) return;
  // Stepping back from 0 gives -1, which wraps to the last picture, as does a cursor beyond the
  // list.
  if (--galleryCursor < 0 || galleryCursor >= pictureCount) {
    galleryCursor = pictureCount - 1;
  }
  board.GridFromText(records[pictureIndex[galleryCursor]].picture);
}

void CBrain::AppendRecord(const CPhraseRecord& record) {
  // Add extends the index by one record, so the index must first follow every record before the
  // new one.
  EnsureIndex();
  if (static_cast<size_t>(recordCount) >= records.size()) {
    records.push_back(record);
  } else {
    records[recordCount] = record;
  }
  ++recordCount;
  index_.Add(records[recordCount - 1]);
  // push_back may have moved the array; without the new address the next EnsureIndex would rebuild
  // everything.
  indexedRecords_ = records.data();
  if (WordForms* forms = forms_.get()) forms->Appended(RecordsInUse());
}

void CBrain::SetWordForms(bool on) {
  wordForms = on ? 1 : 0;
  if (on) forms_.Make().Follow(RecordsInUse());
}

// Answer keeps the newest input in the last slot, so the last depth entries are the most recent
// ones.
std::span<const CString> CBrain::ContextInputs() const {
  const size_t depth = static_cast<size_t>(std::clamp(contextDepth, 0, kRecentCount));
  return std::span<const CString>(recentInputs).last(depth);
}

int CBrain::FindBestByForms(const CString& input) {
  return forms_.Make().FindBest(RecordsInUse(), input, ContextInputs());
}

std::vector<int> CBrain::ScoreEachByForms(const CString& input) {
  return forms_.Make().ScoreEach(RecordsInUse(), input, ContextInputs());
}

size_t CBrain::FormsIndexMemoryBytes() const {
  return forms_.get() != nullptr ? forms_.get()->IndexMemoryBytes() : 0;
}

size_t CBrain::FormsCacheMemoryBytes() const {
  return forms_.get() != nullptr ? forms_.get()->CacheMemoryBytes() : 0;
}

// Stores the phrase alone and returns the record's number so that the caller can fill in the rest.
// The index is only marked stale; IndexAppendedRecords or the next search catches up.
int CBrain::AppendPhraseOnly(std::string_view phrase) {
  const auto n = static_cast<size_t>(recordCount);
  if (n >= records.size()) {
    records.emplace_back();
  } else {
    // A spare element may hold an old record, whose other fields would otherwise show up in the
    // new one.
    records[n] = CPhraseRecord();
  }
  records[n].phrase = phrase;
  // The first record appended behind the back of an index that followed
  // every record before it: those after it are all the index lacks.
  if (!indexStale_) {
    // With 100 indexed records, appending three sets this to 100 once; the second and third find
    // indexStale_ already true. The value -1 makes IndexAppendedRecords rebuild in full.
    phraseOnlyFrom_ = index_.Size() == recordCount && indexedRecords_ == records.data()
                          ? recordCount
                          : -1;
  }
  ++recordCount;
  indexStale_ = true;
  // The record's other fields come later: the stem index too is made afresh.
  if (WordForms* forms = forms_.get()) forms->Unfollow();
  return static_cast<int>(n);
}

CPhraseRecord CBrain::RemoveRecord(int index) {
  std::vector<bool> dropped(RecordsInUse().size(), false);
  if (index < 0 || static_cast<size_t>(index) >= dropped.size()) {
    throw std::out_of_range("CBrain::RemoveRecord");
  }
  // Copied before RemoveMarked, which moves later records over this slot.
  CPhraseRecord removed = records[static_cast<size_t>(index)];
  dropped[static_cast<size_t>(index)] = true;
  RemoveMarked(dropped);
  return removed;
}

void CBrain::InsertRecord(int index, const CPhraseRecord& record) {
  const size_t inUse = RecordsInUse().size();
  const auto at = static_cast<size_t>(index);
  // An index equal to the number in use is allowed and puts the record at the end.
  if (index < 0 || at > inUse) throw std::out_of_range("CBrain::InsertRecord");
  // The spare elements past recordCount carry no meaning: one of them makes
  // room, so the array's size does not grow with every put-back.
  if (inUse < records.size()) {
    records.erase(records.begin() + static_cast<std::ptrdiff_t>(inUse));
  }
  records.insert(records.begin() + static_cast<std::ptrdiff_t>(at), record);
  recordCount = static_cast<int>(inUse) + 1;
  // The chosen record moves up with its neighbours: chosen 5 becomes 6 after an insert at 3. A
  // value of -1 stays, since index is at least 0.
  if (chosenIndex >= index) ++chosenIndex;
  RecordsRearranged();
}

// Closes the gaps in one pass and keeps the order. Records beyond the end of dropped are kept.
// With five records, dropping 1 and 3 turns chosenIndex 4 into 2; if the chosen record is itself
// dropped, it becomes -1.
int CBrain::RemoveMarked(const std::vector<bool>& dropped) {
  const std::span<CPhraseRecord> inUse = RecordsInUse();
  size_t kept = 0;
  int newChosen = -1;
  for (size_t i = 0; i < inUse.size(); ++i) {
    if (i < dropped.size() && dropped[i]) continue;
    if (static_cast<int>(i) == chosenIndex) newChosen = static_cast<int>(kept);
    if (kept != i) inUse[kept] = std::move(inUse[i]);
    ++kept;
  }
  const int removed = static_cast<int>(inUse.size() - kept);
  if (removed == 0) return 0;
  // Erases only the leftover elements between the kept records and the old end of use; spare
  // elements after that stay.
  records.erase(records.begin() + static_cast<std::ptrdiff_t>(kept),
                records.begin() + static_cast<std::ptrdiff_t>(inUse.size()));
  recordCount = static_cast<int>(kept);
  chosenIndex = newChosen;
  RecordsRearranged();
  return removed;
}

void CBrain::RecordsRearranged() {
  RebuildPictureIndex();
  RebuildIndex();
}

void CBrain::RebuildIndex() { RebuildIndex({}); }

void CBrain::IndexAppendedRecords() {
  // Nothing appended: the index stays as it is if it follows the records.
  if (!indexStale_) {
    EnsureIndex();
    return;
  }
  // Adding one by one needs an index that ends exactly where the appended records begin, and few
  // enough of them: their number times kAppendedShare may not exceed recordCount. Otherwise a full
  // rebuild is done. The product is taken in 64 bits so that it cannot overflow an int.
  const int from = phraseOnlyFrom_;
  // The address check of EnsureIndex does not hold here: the appends may
  // have moved the array, which the index does not mind.
  if (from < 0 || index_.Size() != from || from > recordCount ||
      static_cast<int64_t>(recordCount - from) * kAppendedShare > recordCount) {
    RebuildIndex();
    return;
  }
  // Should memory run out part-way, the index stays stale and the next
  // search builds it afresh.
  for (int i = from; i < recordCount; ++i) index_.Add(records[static_cast<size_t>(i)]);
  indexedRecords_ = records.data();
  indexStale_ = false;
}

void CBrain::RebuildIndex(std::vector<AnswerIndex::ContextSignature> signatures) {
  // Built aside and moved in at the end, so an exception during Rebuild leaves the old index in
  // place.
  AnswerIndex fresh;
  fresh.Rebuild(records, recordCount, std::move(signatures));
  index_ = std::move(fresh);
  indexedRecords_ = records.data();
  indexStale_ = false;
  if (WordForms* forms = forms_.get()) forms->Unfollow();
}

void CBrain::ReplaceRecords(std::vector<CPhraseRecord>& fresh, TextArena& texts,
                            int count,
                            std::vector<AnswerIndex::ContextSignature> signatures) {
  // The index is built over fresh before anything is swapped, so a failure leaves the current
  // records untouched. Swapping vectors keeps their storage, so the records stay at the same
  // addresses.
  AnswerIndex index;
  index.Rebuild(fresh, count, std::move(signatures));
  ReplaceRecords(fresh, texts, count, std::move(index));
}

// Unlike EnsureIndex it does not rebuild: a stale index gives null.
const AnswerIndex* CBrain::CurrentIndex() const {
  const bool current =
      !indexStale_ && index_.Size() == recordCount && indexedRecords_ == records.data();
  return current ? &index_ : nullptr;
}

void CBrain::ReplaceRecords(std::vector<CPhraseRecord>& fresh, TextArena& texts, int count,
                            AnswerIndex index) {
  // After the two swaps the caller holds the old records together with the old text arena.
  records.swap(fresh);
  std::swap(recordTexts, texts);
  recordCount = count;
  index_ = std::move(index);
  indexedRecords_ = records.data();
  indexStale_ = false;
  if (WordForms* forms = forms_.get()) forms->Unfollow();
}

void CBrain::EnsureIndex() {
  if (indexStale_ || index_.Size() != recordCount || indexedRecords_ != records.data()) {
    RebuildIndex();
  }
}

bool CBrain::IndexMatchesRecords(std::string* why) const {
  return index_.Matches(records, recordCount, why);
}

// The span points into records, so it must be taken again after anything that grows or erases the
// array.
std::span<CPhraseRecord> CBrain::RecordsInUse() {
  return std::span<CPhraseRecord>(records).first(
      InUseCount(recordCount, records.size()));
}

std::span<const CPhraseRecord> CBrain::RecordsInUse() const {
  return std::span<const CPhraseRecord>(records).first(
      InUseCount(recordCount, records.size()));
}

void CBrain::GivePadToChosenRecord() {
  const std::span<CPhraseRecord> inUse = RecordsInUse();
  if (chosenIndex < 0 || static_cast<size_t>(chosenIndex) >= inUse.size()) {
    return;
  }
  CString grid = board.GridToText();
  FieldText& picture = inUse[static_cast<size_t>(chosenIndex)].picture;
  // An unchanged drawing returns early, which also spares galleryCursor the reset that a picture
  // rebuild brings.
  if (picture == grid) return;
  picture = grid;
  RebuildPictureIndex();
}

CString CBrain::LocalAuthor(const CString& name) { return " " + name; }

// The leading space that LocalAuthor puts before the name is the mark tested here, and MarkShared
// removes it.
bool CBrain::IsTaughtHere(const CPhraseRecord& record) {
  return !record.author.empty() && record.author[0] == ' ';
}

void CBrain::MarkShared(CPhraseRecord& record) {
  if (IsTaughtHere(record)) record.author.RemovePrefix(1);
}

std::vector<int> CBrain::ScoreEach(const CString& input) const {
  RecordScorer scorer(recentInputs, contextDepth, input);
  std::vector<int> scores;
  scores.reserve(static_cast<size_t>(recordCount));
  // The weight state carries over from record to record, so the records have to be scored in order
  // from 0.
  int phraseWeight = -1;
  for (int i = 0; i < recordCount; ++i) {
    PrefetchTexts(records, i + kPrefetchDistance, recordCount);
    scores.push_back(scorer.Score(records[i], phraseWeight));
  }
  return scores;
}

// Uses the index when the scorer can form a query for it, and otherwise scans all records. Both
// ways pick the highest score above 0, the later record on a tie, and give -1 when none scores.
int CBrain::FindBestRecord(const CString& input) {
  EnsureIndex();
  // The debug check rebuilds the whole index, so it runs on every so many
  // searches, not on each: a debug build of a large base stays usable.
  assert(++searchesUnchecked_ % kSearchesPerIndexCheck != 0 || IndexMatchesRecords());
  RecordScorer scorer(recentInputs, contextDepth, input);
  SearchQuery query;
  if (scorer.IndexQuery(query)) {
    // The index may score records out of order, so it passes each one the weight state that a scan
    // in order would have reached.
    return index_.FindBest(
        query, searchScratch_,
        [&](int index, int weightBefore) {
          return scorer.Score(records[static_cast<size_t>(index)], weightBefore);
        },
        [&](int index, int stage) {
          const CPhraseRecord& record = records[static_cast<size_t>(index)];
          // Stage 0 asks for the first and last byte of the record itself; the later stage reads
          // the text pointers stored in it, so it gains from the record having arrived.
          if (stage == 0) {
            PrefetchRead(&record);
            PrefetchRead(reinterpret_cast<const char*>(&record) +
                         sizeof record - 1);
            return;
          }
          PrefetchRead(record.phrase.data());
          PrefetchRead(record.exclude.data());
          PrefetchRead(record.context.data());
          PrefetchRead(record.context.data() + 64);
        });
  }
  int best = -1;
  int bestScore = 0;
  int phraseWeight = -1;
  for (int i = 0; i < recordCount; ++i) {
    PrefetchTexts(records, i + kPrefetchDistance, recordCount);
    const int score = scorer.Score(records[i], phraseWeight);
    // ">=": on a tie the record learned later wins.
    if (score > 0 && score >= bestScore) {
      bestScore = score;
      best = i;
    }
  }
  return best;
}

CString CBrain::Answer(const CString& input) {
  // Must come first: chosenIndex still names the previous answer's record, and the pad is about to
  // be overwritten with the new picture.
  GivePadToChosenRecord();

  int best = FindBestRecord(input);
  if (best == -1 && WordFormsOn()) best = FindBestByForms(input);
  chosenIndex = best;
  // With no match the pad and the recent inputs stay as they are, but chosenIndex is already -1,
  // so the next call saves no drawing.
  if (best == -1) return CString();

  CPhraseRecord& record = records[best];
  board.GridFromText(record.picture);
  // Done before the shift below, so the record's context gains the inputs that came before this
  // one, not the input itself.
  UpdateRecordContext(best);
  // Moves each input one slot down; the oldest, in slot 0, is lost and the last slot is freed for
  // the new one.
  for (int k = 0; k + 1 < kRecentCount; ++k) {
    recentInputs[k] = std::move(recentInputs[k + 1]);
  }
  recentInputs[kRecentCount - 1] = input;
  previousAuthor = std::move(lastAuthor);
  lastAuthor = record.author.str();
  // Answers take turns: "|a|b|c" returns a and leaves "|b|c|a" in the record, so the next use
  // gives b.
  return TakeNextAnswer(record.answers);
}
