// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_ENGINE_BRAIN_H_
#define VAZ_ENGINE_BRAIN_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/cstring.h"
#include "engine/answer_index.h"
#include "engine/answer_variants.h"
#include "engine/chat_board.h"
#include "engine/phrase_record.h"
#include "engine/recent_words.h"
#include "engine/search_scratch.h"
#include "engine/text_arena.h"
#include "engine/text_score.h"
#include "engine/word_forms.h"

// The bot's memory: learned records, the recent course of the conversation,
// the picture gallery index and the board the chat view shows.
class CBrain {
 public:
  static constexpr int kRecentCount = 10;

  CBrain();

  // Stores depth when 0 <= depth <= 10; any other value is ignored.
  void SetContextDepth(int depth);
  int GetRecordCount() const { return recordCount; }
  // Empties the ten recent inputs; nothing else changes.
  void ClearContext();

  // Appends a record for question (the previous input) and answer (the
  // current one), both already normalised.
  void Learn(const CString& question, const CString& answer);
  // Folds recentInputs into the context of record index.
  void UpdateRecordContext(int index);
  // Lists, in record order, the first record of every distinct non-empty
  // picture; resets galleryCursor.
  void RebuildPictureIndex();
  // Takes firsts, worked out elsewhere, as what RebuildPictureIndex lists.
  void SetPictureIndex(std::vector<int> firsts);

  // Scores every record against input and the recent inputs, shows the best
  // record's picture and returns its next answer variant; "" when none
  // scores.
  CString Answer(const CString& input);
  // The score Answer would give each record 0..recordCount-1 for input right
  // now, in record order; changes nothing. For checking the search.
  std::vector<int> ScoreEach(const CString& input) const;

  // The search by word forms: while it is on, an input that the search
  // above answers with no record is searched again with words compared by
  // their stems (see engine/word_forms.h). Turning it on makes its index when
  // there is none yet, so a brain loaded with it on indexes at once.
  void SetWordForms(bool on);
  bool WordFormsOn() const { return wordForms != 0; }
  // The record the search by stems would choose for input right now, -1
  // when none scores, whether or not the option is on; changes nothing but
  // the stem index it may make. For checking that search.
  int FindBestByForms(const CString& input);
  // The score by stems of each record 0..recordCount-1, in record order.
  std::vector<int> ScoreEachByForms(const CString& input);
  // Heap bytes of the stem index and of its stem cache; 0 before it is made.
  size_t FormsIndexMemoryBytes() const;
  size_t FormsCacheMemoryBytes() const;

  // Gallery steps over pictureIndex; they change only the grid.
  void NextPicture();
  void PreviousPicture();

  // Appends a copy of record at index recordCount, growing records. This,
  // AppendPhraseOnly, Learn and RebuildIndex are the only ways records may
  // grow or a phrase or exclude list change: the answer index follows them.
  void AppendRecord(const CPhraseRecord& record);
  // For a merge: appends a record that holds only phrase yet and returns
  // its index; the merge then fills in the record's other fields in place
  // (on several threads), and calls IndexAppendedRecords before the next
  // search.
  int AppendPhraseOnly(std::string_view phrase);
  // Indexes the records AppendPhraseOnly appended, now that they are
  // whole. A few behind many are added to the index one by one: a merge of
  // a hundred thousand records into ten million would otherwise build an
  // index of ten million afresh, and hold it beside the old one, for each
  // update. More than one kAppendedShare-th of the records, or an index
  // that did not follow every record before them, are indexed afresh: one
  // build costs less than many additions then.
  void IndexAppendedRecords();
  // Indexes records 0..recordCount-1 afresh; for code that replaced records
  // as a whole (loading a base) or rearranged them. The search also rebuilds
  // by itself when it finds recordCount or the records array changed behind
  // its back. The new index is built beside the old one, which it replaces
  // only when whole: should memory run out, std::bad_alloc leaves the index
  // as it was. The word forms search's stem index is made afresh when next
  // needed.
  void RebuildIndex();
  // The same, with the records' context signatures worked out already
  // (see AnswerIndex::Rebuild).
  void RebuildIndex(std::vector<AnswerIndex::ContextSignature> signatures);
  // Takes fresh (count of them in use, borrowing from texts) as the records,
  // indexed with signatures as RebuildIndex takes them, and gives the old
  // records and their texts back in fresh and texts. All or nothing: should
  // memory run out while the index is built, std::bad_alloc leaves the
  // brain exactly as it was.
  void ReplaceRecords(std::vector<CPhraseRecord>& fresh, TextArena& texts, int count,
                      std::vector<AnswerIndex::ContextSignature> signatures);
  // The same with the records' index ready made (index holds records
  // 0..count-1 of fresh): nothing is built, and nothing can fail.
  void ReplaceRecords(std::vector<CPhraseRecord>& fresh, TextArena& texts, int count,
                      AnswerIndex index);
  // The answer index when it holds records 0..recordCount-1 as they are
  // now, for an image of it; nullptr when a search would rebuild it first.
  const AnswerIndex* CurrentIndex() const;
  // Takes record index (0..recordCount-1) out, the later records moving up
  // by one, and returns it as it was. chosenIndex follows its record (-1
  // when it was this one), and the picture and answer indices are rebuilt,
  // so the search stays exactly the full scan's.
  CPhraseRecord RemoveRecord(int index);
  // Puts record in at index (0..recordCount), the later records moving down
  // by one; chosenIndex follows its record and the indices are rebuilt.
  // InsertRecord(i, RemoveRecord(i)) leaves the records as they were.
  void InsertRecord(int index, const CPhraseRecord& record);
  // Removes every record in use that drop(record) selects, keeping the
  // order of the rest; returns how many went. chosenIndex as above.
  template <class Drop>
  int RemoveRecordsIf(const Drop& drop) {
    std::vector<bool> dropped;
    for (const CPhraseRecord& record : RecordsInUse()) {
      dropped.push_back(drop(record));
    }
    return RemoveMarked(dropped);
  }

  // The debug check: true when the answer index holds exactly what the
  // records give; why says what differs otherwise.
  bool IndexMatchesRecords(std::string* why = nullptr) const;
  // Heap bytes the answer index holds.
  size_t IndexMemoryBytes() const { return index_.MemoryBytes(); }

  // Records 0..recordCount-1, the ones in use; never past the end of
  // records, whatever recordCount says.
  std::span<CPhraseRecord> RecordsInUse();
  std::span<const CPhraseRecord> RecordsInUse() const;

  // The user may have drawn on the pad, or picked from the gallery, since the
  // chosen record answered: that picture now belongs to the record. Nothing
  // happens while no record is chosen; a changed picture rebuilds the
  // picture index.
  void GivePadToChosenRecord();

  // A record taught on this machine carries " " + the user's name as its
  // author; only such records are exported. When an update base brings its
  // phrase back, the blank goes and the record counts as shared.
  static CString LocalAuthor(const CString& name);
  static bool IsTaughtHere(const CPhraseRecord& record);
  static void MarkShared(CPhraseRecord& record);

  std::array<CString, kRecentCount> recentInputs;  // [9] is the newest
  int contextDepth = 2;
  int64_t baseFileSize = 0;
  std::vector<int> pictureIndex;
  int pictureCount = 0;
  int galleryCursor = 0;
  int recordCount = 0;
  CString lastAuthor;
  CString previousAuthor;  // what "_AUTHOR_" shows
  CString userName;
  // What the records of a loaded base borrow their texts from; a load
  // replaces it with the records. Declared before records, so that it
  // outlives them; code that moves records out of the brain moves this too.
  TextArena recordTexts;
  std::vector<CPhraseRecord> records;  // 0..recordCount-1 in use
  int chosenIndex = -1;
  CChatBoard board;
  int wordForms = 0;  // 1: the search by word forms is on

 private:
  // The record the full scan of the search would choose, or -1.
  int FindBestRecord(const CString& input);
  void EnsureIndex();
  // Removes the records in use whose entry of dropped is set.
  int RemoveMarked(const std::vector<bool>& dropped);
  // After records were taken out or put in: the picture and answer indices
  // made afresh.
  void RecordsRearranged();

  // The recent inputs the context passes read, oldest first.
  std::span<const CString> ContextInputs() const;

  AnswerIndex index_;
  SearchScratch searchScratch_;
  // What the recent inputs add to a chosen record's context, kept from
  // turn to turn.
  RecentWords recentWords_;
  WordFormsSlot forms_;
  // records.data() when the index last followed records, so that a wholesale
  // replacement of the array is noticed even at an unchanged count.
  const CPhraseRecord* indexedRecords_ = nullptr;
  // Records were appended that the index does not hold (AppendPhraseOnly).
  bool indexStale_ = false;
  // The first of those, when the index followed every record before it;
  // else -1.
  int phraseOnlyFrom_ = -1;
  // IndexAppendedRecords adds records one by one up to this share of all.
  static constexpr int kAppendedShare = 32;
  // Searches since the debug build last checked the index against a fresh
  // one.
  static constexpr unsigned kSearchesPerIndexCheck = 8;
  unsigned searchesUnchecked_ = 0;
};

#endif  // VAZ_ENGINE_BRAIN_H_
