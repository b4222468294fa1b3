// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/phrase_reader.h"

#include "base/parallel.h"
#include "storage/format_tuning.h"
#include "storage/mark_scanner.h"
#include "storage/record_decoder.h"
#include "storage/text_sinks.h"

namespace base_format {

// Each part is decoded into a table of its own, so the threads share no output and need no lock.
// The tables come back in the order of the cuts, which is the order of the records.
std::vector<PhraseTable> ReadPhrases(std::string_view content, size_t begin,
                                     size_t end) {
  // Writes each phrase straight into the part's one string; the record
  // it is given is never filled, so no record takes memory of its own.
  class PhraseSink {
   public:
    static constexpr bool PhraseOnly() { return true; }
    explicit PhraseSink(PhraseTable& out) : out_(out) {}
    CPhraseRecord& Open(size_t at) {
      out_.starts.push_back(at);
      return scratch_;
    }
    char* Room(int, size_t bytes) {
      // Growing the string may move it, so a pointer from an earlier call must not be used after
      // this one.
      const size_t at = out_.text.size();
      out_.text.resize(at + bytes);
      return out_.text.data() + at;
    }
    // The phrase's stretches follow each other in the string.
    void Put(CPhraseRecord&, int, char* text, size_t size) {
      // Cuts off the room that was not used: with 100 bytes held, Room for 40 makes 140, and a
      // text of 37 put there leaves 137.
      out_.text.resize(static_cast<size_t>(text - out_.text.data()) + size);
    }
    // A record that put no text repeats the end before it, which Phrase reads as an empty phrase.
    void Close() { out_.ends.push_back(out_.text.size()); }
    void Consumed(size_t) {}

   private:
    PhraseTable& out_;
    CPhraseRecord scratch_;
  };

  const Scanner whole(content, kScrambleOffset);
  const std::vector<size_t> cuts = CutAtRecords(
      whole, begin, end, ThreadsFor(end - begin, tuning::kMinBytesPerThread, kMaxMemoryThreads));
  // Long records can leave fewer cuts than threads asked for, so the count comes from the cuts
  // themselves.
  const auto parts = static_cast<unsigned>(cuts.size() - 1);
  std::vector<PhraseTable> tables(parts);
  RunParallel(parts, [&](unsigned k) {
    PhraseTable& table = tables[k];
    table.text.reserve((cuts[k + 1] - cuts[k]) / 4);
    PhraseSink sink(table);
    DecodeRange(whole, cuts[k], cuts[k + 1], sink);
    // Closes the last record's range: three records give four starts but three ends.
    table.starts.push_back(cuts[k + 1]);
  });
  return tables;
}

void DecodeRecordAt(std::string_view content, size_t begin, size_t end,
                    CPhraseRecord& out) {
  class OneRecordSink {
   public:
    static constexpr bool PhraseOnly() { return false; }
    explicit OneRecordSink(CPhraseRecord& out) : out_(out) {}
    // Every record opened lands in the same out, so the range must hold exactly one.
    CPhraseRecord& Open(size_t) { return out_; }
    char* Room(int field, size_t bytes) { return texts_.Room(field, bytes); }
    void Put(CPhraseRecord& record, int field, char* text, size_t size) {
      texts_.Put(record, field, text, size, nullptr);
    }
    void Close() { texts_.Finish(out_); }
    void Consumed(size_t) {}

   private:
    CPhraseRecord& out_;
    OwnedTexts texts_;
  } sink(out);
  // Clears what out held before, so a field the bytes lack does not keep an old value.
  out = CPhraseRecord();
  DecodeRange(Scanner(content, kScrambleOffset), begin, end, sink);
}

}  // namespace base_format
