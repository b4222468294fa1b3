// SPDX-License-Identifier: GPL-3.0-or-later
#include "storage/base_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/record_print.h"
#include "tests/support/text.h"
#include "tests/storage/random_base.h"
#include "tests/storage/reference_format.h"

namespace {

using base_format::DecodePlain;
using base_format::DecodeRecords;
using base_format::EncodeRecords;

// Records are appended one after another with no separator or count between them, so the marks
// alone tell a reader where a record begins.
std::string Plain(const std::vector<CPhraseRecord>& records) {
  std::string out;
  for (const CPhraseRecord& r : records) base_format::AppendPlainRecord(r, out);
  return out;
}

// The record of the format's documented example.
CPhraseRecord ExampleRecord() {
  return {W("|как|дела"), "", W("|привет"), "", W(" Вася"),
          W("|нормально|отлично")};
}

// A last character that differs from the fill makes a lost or shifted byte visible in an otherwise
// uniform string.
CString Picture(char fill, char last) {
  CString picture(609, fill);
  picture.back() = last;
  return picture;
}

TEST(BaseFormatBytes, DocumentedExamplePlainStream) {
  // In phrase, context and answers each '|' becomes the field's mark, so "|как|дела" is written as
  // two marked words. The author has no bars: it gets one mark, and its leading blank is kept as
  // text.
  const std::string expected = "\x01" + W("как") + "\x01" + W("дела") +
                               "\x03" + W("привет") + "\x05" + " " +
                               W("Вася") + "\x0A" + W("нормально") + "\x0A" +
                               W("отлично");
  EXPECT_EQ(Plain({ExampleRecord()}), expected);
}

TEST(BaseFormatBytes, DocumentedExampleScrambled) {
  // The tenth byte checked here is the context mark: 0x03 - 0x2A wraps to 0xD9.
  const std::string stored = EncodeRecords(std::vector{ExampleRecord()});
  // 0x01 - 0x2A wraps to 0xD7; "к" 0xEA -> 0xC0, "а" 0xE0 -> 0xB6,
  // "д" 0xE4 -> 0xBA, "е" 0xE5 -> 0xBB, "л" 0xEB -> 0xC1.
  EXPECT_EQ(stored.substr(0, 10),
            "\xD7\xC0\xB6\xC0\xD7\xBA\xBB\xC1\xB6\xD9");
  const std::string plain = Plain({ExampleRecord()});
  ASSERT_EQ(stored.size(), plain.size());
  for (size_t i = 0; i < plain.size(); ++i) {
    // The subtraction is done in int and the cast brings it back to a byte: 0x0A - 0x2A is -0x20,
    // which becomes 0xE0.
    EXPECT_EQ(static_cast<unsigned char>(stored[i]),
              static_cast<unsigned char>(plain[i] - 0x2A))
        << "byte " << i;
  }
}

TEST(BaseFormatBytes, EmptyFieldsWriteNothingNotEvenTheirMark) {
  EXPECT_EQ(EncodeRecords(std::vector{CPhraseRecord{}}), "");
  // The literal is split because a hex escape takes in every hex digit that follows; "\x0Aa" would
  // be read as one escape. Other literals in these tests are split for the same reason.
  EXPECT_EQ(Plain({{"", "", "", "", "", "|a"}}), "\x0A" "a");
  EXPECT_EQ(Plain({{"", "", "", "01", "x", ""}}), "\x04" "01" "\x05" "x");
}

// Records here must survive the format's merging: each one after the first needs a phrase, and
// each one before the last needs answers. Otherwise neighbours run together on reading.
struct RoundTripCase {
  const char* name;
  std::vector<CPhraseRecord> records;
};

class BaseFormatRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(BaseFormatRoundTrip, DecodesToTheSameRecords) {
  const std::vector<CPhraseRecord>& records = GetParam().records;
  EXPECT_EQ(DecodeRecords(EncodeRecords(records)), records);
}

// Every byte value except the six marks and '|', so the scramble's
// wrap-around is exercised for all of them.
CString AllTextBytes() {
  CString text = "|";
  for (int b = 0; b < 256; ++b) {
    // These bytes would be read back as structure instead of text. Skipping seven of 256 values
    // leaves 249 after the leading bar.
    if (b == 0x01 || b == 0x02 || b == 0x03 || b == 0x04 || b == 0x05 ||
        b == 0x0A || b == '|') {
      continue;
    }
    text.push_back(static_cast<char>(b));
  }
  return text;
}

// EveryTextByte drops the leading bar for picture and author, since reading loses bars in those
// two fields. EmptyOnly works because an empty record writes no bytes and empty content reads as
// one empty record.
INSTANTIATE_TEST_SUITE_P(
    Cases, BaseFormatRoundTrip,
    testing::Values(
        RoundTripCase{"Example", {ExampleRecord()}},
        RoundTripCase{"AllFields",
                      {{W("|что|это"), W("|не"), W("|вопрос|ответ"),
                        Picture('0', '1'), W(" Петя Иванов"),
                        W("|одно|другое|третье")}}},
        RoundTripCase{"ManyRecords",
                      {{W("|привет"), "", "", "", "", W("|здравствуй")},
                       {W("|как|дела"), "", W("|привет"), Picture('1', '0'),
                        W("Коля"), W("|хорошо")},
                       {"|a", "|b", "|c", Picture('0', '0'), "d", "|e|f"}}},
        RoundTripCase{"FirstPhraseAndLastAnswersEmpty",
                      {{"", "", W("|ещё"), "", W(" я"), W("|да")},
                       {W("|последний"), "", "", "", "", ""}}},
        RoundTripCase{"EveryTextByte",
                      {{AllTextBytes(), AllTextBytes(), AllTextBytes(),
                        AllTextBytes().substr(1), AllTextBytes().substr(1),
                        AllTextBytes()}}},
        RoundTripCase{"EmptyOnly", {CPhraseRecord{}}}),
    [](const testing::TestParamInfo<RoundTripCase>& param) {
      // GoogleTest accepts only letters, digits and underscores here, and the names must be unique
      // within the suite.
      return std::string(param.param.name);
    });

// The input is the stream before the shift, so marks can be written as they are. Expected records
// need not encode back to the same bytes, because some input is dropped or merged.
struct DecodeCase {
  const char* name;
  std::string plain;
  std::vector<CPhraseRecord> expected;
};

class BaseFormatDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(BaseFormatDecode, ReadsTheExpectedRecords) {
  EXPECT_EQ(DecodePlain(GetParam().plain), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BaseFormatDecode,
    testing::Values(
        DecodeCase{"EmptyContentIsOneEmptyRecord", "", {CPhraseRecord{}}},
        DecodeCase{"BytesBeforeTheFirstMarkAreDropped",
                   "junk\x01" "a",
                   {{"|a", "", "", "", "", ""}}},
        DecodeCase{"FirstPhraseMarkCompletesNothing",
                   "\x01\x01",
                   {{"||", "", "", "", "", ""}}},
        DecodeCase{"PhraseAfterAnswersStartsARecord",
                   "\x01" "a\x0A" "b\x01" "c\x0A" "d",
                   {{"|a", "", "", "", "", "|b"},
                    {"|c", "", "", "", "", "|d"}}},
        DecodeCase{"AnswersFirstStillCompleteTheRecord",
                   "\x0A" "x\x01" "y",
                   {{"", "", "", "", "", "|x"}, {"|y", "", "", "", "", ""}}},
        DecodeCase{"RepeatedMarksContinueTheirField",
                   "\x01" "a\x03" "b\x01" "c\x0A" "d\x03" "e\x0A" "f",
                   {{"|a|c", "", "|b|e", "", "", "|d|f"}}},
        DecodeCase{"BarsInAuthorAndPictureAreLost",
                   "\x01" "a\x04" "0|1\x05" " A|B\x04" "1",
                   {{"|a", "", "", "011", " AB", ""}}},
        DecodeCase{"LineFeedInsideAnAnswerSplitsIt",
                   "\x01" "a\x0A" "one\ntwo",
                   {{"|a", "", "", "", "", "|one|two"}}},
        DecodeCase{"OnlyAnswerMarks",
                   std::string(5, '\x0A'),
                   {{"", "", "", "", "", "|||||"}}},
        DecodeCase{"OnlyAuthorMarks",
                   std::string(5, '\x05'),
                   {CPhraseRecord{}}},
        // Pictures and authors are copied sixteen bytes at a time until a
        // '|' or a repeated mark is among them.
        DecodeCase{"LongPictureKeepsEveryByte",
                   "\x01" "a\x04" + std::string(40, '1') + "\x0A" "b",
                   {{"|a", "", "", std::string(40, '1'), "", "|b"}}},
        DecodeCase{"BarsAndMarksDroppedAtEveryPlaceOfALongAuthor",
                   "\x01" "a\x05" "0123456789abcdef|ghijklmnopqrstu\x05" "v|" "\x05",
                   {{"|a", "", "", "", "0123456789abcdefghijklmnopqrstuv", ""}}},
        DecodeCase{"BarRightAfterTheMark",
                   "\x04" "|0123456789abcdef0123",
                   {{"", "", "", "0123456789abcdef0123", "", ""}}}),
    [](const testing::TestParamInfo<DecodeCase>& param) {
      return std::string(param.param.name);
    });

// Where records start, the one rule every reader's cut depends on: a
// phrase mark whose previous mark is an answers mark. For every position
// of each content, the next start at or after it, the position itself
// included, written out by that rule byte by byte.
TEST(BaseFormatRecordStarts, NextRecordAtFindsTheFirstStartAtOrAfterEveryPosition) {
  const std::string contents[] = {
      "",
      "\x01" "a",
      "\x0A" "\x01" "b",  // a record starts at the second byte
      "\x01" "a\x0A" "b\x01" "c\x0A" "d\x01" "e",
      "\x0A\x01\x0A\x01\x01\x0A" "x\x03\x01",  // an exclude mark between
      "junk\x01" "a\x0A" "b\x05" "c\x01" "d\x0A" "e\x01",
      Plain({{"|как|дела", "|не", "|привет", Picture('0', '1'), " Вася", "|да|нет"},
             {"|ещё", "", "", "", "", "|ну"},
             {"|и", "", "|a|b", "", "x", "|c"}}),
  };
  for (const std::string& plain : contents) {
    std::vector<bool> starts(plain.size() + 1, false);
    int previous = -1;
    for (size_t i = 0; i < plain.size(); ++i) {
      const auto byte = static_cast<unsigned char>(plain[i]);
      if (byte == base_format::kPhraseMark && previous == base_format::kAnswersMark) {
        starts[i] = true;
      }
      if (byte <= base_format::kAuthorMark && byte >= base_format::kPhraseMark) previous = byte;
      if (byte == base_format::kAnswersMark) previous = byte;
    }
    std::string content = plain;
    base_format::Scramble(content);
    size_t next = plain.size();
    for (size_t from = plain.size() + 1; from-- > 0;) {
      if (from < plain.size() && starts[from]) next = from;
      ASSERT_EQ(base_format::NextRecordAt(content, from), next)
          << "from " << from << " in " << testing::PrintToString(plain);
    }
  }
}

TEST(BaseFormatMerging, EmptyPhraseJoinsThePreviousRecord) {
  // The second record has no phrase and so writes no 0x01. Its first mark is the one for exclude,
  // which does not start a record, and its fields continue those of the first.
  const std::vector<CPhraseRecord> written = {
      {"|a", "", "|c1", "", "", "|x"}, {"", "|e", "|c2", "", "", "|y"}};
  EXPECT_EQ(DecodeRecords(EncodeRecords(written)),
            (std::vector<CPhraseRecord>{{"|a", "|e", "|c1|c2", "", "", "|x|y"}}));
}

TEST(BaseFormatMerging, EmptyAnswersTakeInTheNextRecord) {
  // The first record writes no answers, so the phrase mark before "b" finds nothing completed and
  // extends "|a" to "|a|b". The answer "y" then completes the merged record, and "c" starts the
  // next.
  const std::vector<CPhraseRecord> written = {
      {"|a", "", "|c1", "", W(" Вася"), ""},
      {"|b", "", "|c2", "", "", "|y"},
      {"|c", "", "", "", "", "|z"}};
  EXPECT_EQ(DecodeRecords(EncodeRecords(written)),
            (std::vector<CPhraseRecord>{
                {"|a|b", "", "|c1|c2", "", W(" Вася"), "|y"},
                {"|c", "", "", "", "", "|z"}}));
}

TEST(BaseFormatDamage, TruncationCutsOnlyTheLastRecord) {
  const std::vector<CPhraseRecord> written = {
      {W("|привет"), "", "", "", W(" Вася"), W("|здравствуй")},
      {W("|как|дела"), "|x", W("|привет"), Picture('0', '1'), "", "|ok"},
      {"|a", "", "", "", "", "|b|c"}};
  const std::string full = EncodeRecords(written);
  // Runs up to and including full.size(), so both the empty content, which still reads as one
  // record, and the uncut content are covered.
  for (size_t cut = 0; cut <= full.size(); ++cut) {
    const std::vector<CPhraseRecord> read =
        DecodeRecords(std::string_view(full).substr(0, cut));
    ASSERT_GE(read.size(), 1u);
    ASSERT_LE(read.size(), written.size());
    // The last record read is left out since the cut may have shortened it. Writing the bound as i
    // + 1 also avoids subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < read.size(); ++i) {
      EXPECT_EQ(read[i], written[i]) << "cut at " << cut;
    }
  }
}

// Random contents, biased towards marks and '|': whatever the bytes, the
// reader must stay inside the buffer, return at least one record, and what
// it returns must be a fixed point of writing and reading again.
TEST(BaseFormatDamage, RandomContentReadsAsStableRecords) {
  // The fixed seed makes a failing round repeatable.
  std::mt19937 random(20240611);
  const char kInteresting[] = {'\x01', '\x02', '\x03', '\x04', '\x05',
                               '\x0A', '|',    'a',    ' ',    '\xE0'};
  for (int round = 0; round < 4000; ++round) {
    const size_t size = random() % 96;
    std::string plain(size, '\0');
    for (char& c : plain) {
      // Ten of the sixteen picks take a byte from the list; the other six take an arbitrary one,
      // which may again be a mark.
      const unsigned pick = random() % 16;
      c = pick < sizeof(kInteresting) ? kInteresting[pick]
                                      : static_cast<char>(random() & 0xFF);
    }
    const std::vector<CPhraseRecord> read = DecodePlain(plain);
    ASSERT_GE(read.size(), 1u);
    size_t textBytes = 0;
    for (const CPhraseRecord& r : read) {
      textBytes += r.phrase.size() + r.exclude.size() + r.context.size() +
                   r.picture.size() + r.author.size() + r.answers.size();
    }
    // Every stored byte comes from one input byte.
    ASSERT_LE(textBytes, size);
    // Reading starts a new record only at a phrase mark that follows answers. Records that came
    // from a read therefore already have the phrases and answers that keep them apart, and a
    // second pass has nothing left to merge.
    ASSERT_EQ(DecodeRecords(EncodeRecords(read)), read) << "round " << round;
  }
}

// ---- the fast reader and writer against the plain ones

// Every way of reading a content gives the oracle's records.
void ExpectReadsAsTheOracle(const std::string& content) {
  const std::vector<CPhraseRecord> expected = reference::Decode(content);
  ASSERT_EQ(DecodeRecords(content), expected);
  ASSERT_EQ(base_format::CountRecords(content), expected.size());

  TextArena texts;
  std::vector<CPhraseRecord> into = {{"|stale", "", "", "", "", "|old"}};
  const size_t count = base_format::DecodeInto(content, into, texts, {.minSize = 300});
  ASSERT_EQ(count, expected.size());
  ASSERT_EQ(into.size(), std::max<size_t>(count, 300));
  ASSERT_TRUE(std::equal(expected.begin(), expected.end(), into.begin()));
  ASSERT_TRUE(std::all_of(into.begin() + static_cast<std::ptrdiff_t>(count),
                          into.end(), [](const CPhraseRecord& r) {
                            return r == CPhraseRecord{};
                          }));

  // Phrases first, in stretches of all sizes from one byte's worth to the
  // whole content, then each record decoded from its own bytes.
  for (const size_t stretch : {size_t{1}, size_t{97}, content.size() / 3 + 1,
                               content.size() + 1}) {
    SCOPED_TRACE("stretches of " + std::to_string(stretch));
    size_t seen = 0;
    size_t begin = 0;
    do {
      const size_t end = content.size() - begin > stretch
                             ? base_format::NextRecordAt(content, begin + stretch)
                             : content.size();
      for (const base_format::PhraseTable& table :
           base_format::ReadPhrases(content, begin, end)) {
        ASSERT_EQ(table.starts.size(), table.size() + 1);
        for (size_t u = 0; u < table.size(); ++u, ++seen) {
          ASSERT_LT(seen, expected.size());
          ASSERT_EQ(table.Phrase(u), expected[seen].phrase) << "record " << seen;
          CPhraseRecord record = {"|stale", "", "|old", "", "", ""};
          base_format::DecodeRecordAt(content, table.starts[u],
                                      table.starts[u + 1], record);
          ASSERT_EQ(record, expected[seen]) << "record " << seen;
        }
      }
      begin = end;
    } while (begin < content.size());
    ASSERT_EQ(seen, expected.size());
  }

  std::string plain = content;
  base_format::Unscramble(plain);
  ASSERT_EQ(DecodePlain(plain), expected);
}

TEST(BaseFormatOracle, SmallDamagedContents) {
  RandomBase random(11);
  for (int round = 0; round < 3000; ++round) {
    std::vector<CPhraseRecord> records;
    // Zero to four records; with none, Damage starts from empty content.
    for (int n = static_cast<int>(random.Next() % 5); n > 0; --n) {
      records.push_back(random.Next() % 2 == 0 ? random.Clean() : random.Raw());
    }
    std::string content = reference::Encode(records);
    random.Damage(content);
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectReadsAsTheOracle(content);
  }
}

// Contents of several megabytes, which are cut at record boundaries and read
// on several threads: damage anywhere, at a cut or not, must read exactly
// as the plain reader reads it.
TEST(BaseFormatOracle, LargeDamagedContents) {
  RandomBase random(12);
  for (int round = 0; round < 6; ++round) {
    std::vector<CPhraseRecord> records;
    while (records.size() < 40000) {
      records.push_back(random.Next() % 8 == 0 ? random.Raw() : random.Clean());
    }
    std::string content = reference::Encode(records);
    // Round 0 keeps the content as written, so large undamaged input is covered too.
    if (round > 0) random.Damage(content);
    // Marks scattered around every place a content may be cut for up to
    // eight threads, so that cuts land in and next to damage.
    if (round % 2 == 1) {
      // For two to eight parts this visits 1 + 2 + ... + 7 = 28 inner cut positions and tries
      // eight marks around each.
      for (size_t parts = 2; parts <= 8; ++parts) {
        for (size_t k = 1; k < parts; ++k) {
          const size_t at = content.size() / parts * k;
          for (int n = 0; n < 8; ++n) {
            // The offset runs from -200 to 199. A sum below zero wraps to a huge unsigned value,
            // which the range check then rejects.
            const size_t near = at + random.Next() % 400 - 200;
            if (near < content.size()) {
              // Picks a phrase, answers or author mark and stores it shifted. An unshifted 0x01
              // would read as 0x2B, plain text.
              content[near] = static_cast<char>(
                  "\x01\x0A\x05"[random.Next() % 3] -
                  base_format::kScrambleOffset);
            }
          }
        }
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectReadsAsTheOracle(content);
  }
}

// Large contents without a place to cut: no answers at all, one field of
// megabytes, and text with no mark.
TEST(BaseFormatOracle, LargeContentsWithFewRecordBoundaries) {
  RandomBase random(13);
  std::vector<CPhraseRecord> noAnswers;
  while (noAnswers.size() < 40000) {
    CPhraseRecord r = random.Clean();
    // With no answers in the content, no phrase mark starts a second record, so all 40000 collapse
    // into one.
    r.answers.clear();
    noAnswers.push_back(r);
  }
  const CString huge(3 << 20, '\xE0');
  // One huge field is the first record's answers and the other the second record's context. A cut
  // inside either finds its next record boundary far ahead or not at all.
  const std::vector<CPhraseRecord> giant = {
      {"|a", "", "", "", "", "|" + huge},
      {"|b", "", "|" + huge, "", " x", "|c"},
      {"|d", "", "", "", "", "|e"}};
  // Unshifted, 'q' becomes 0x9B, which is no mark. All of that text stands before a first mark and
  // is dropped, leaving one empty record.
  for (const std::string& content :
       {reference::Encode(noAnswers), reference::Encode(giant),
        std::string(3 << 20, 'q')}) {
    ExpectReadsAsTheOracle(content);
  }
}

TEST(BaseFormatOracle, WritesTheOraclesBytes) {
  RandomBase random(14);
  for (int round = 0; round < 500; ++round) {
    std::vector<CPhraseRecord> records;
    for (int n = static_cast<int>(random.Next() % 6); n > 0; --n) {
      records.push_back(random.Next() % 2 == 0 ? random.Clean() : random.Raw());
    }
    ASSERT_EQ(EncodeRecords(records), reference::Encode(records))
        << "round " << round;
    // Checks AppendPlainRecord separately, by taking the shift off the reference bytes.
    std::string plain = reference::Encode(records);
    base_format::Unscramble(plain);
    ASSERT_EQ(Plain(records), plain) << "round " << round;
  }
  // Enough records to be written on several threads.
  std::vector<CPhraseRecord> many;
  while (many.size() < 100000) {
    many.push_back(random.Next() % 4 == 0 ? random.Raw() : random.Clean());
  }
  const std::string expected = reference::Encode(many);
  // The size must be exact, not just an upper bound.
  ASSERT_EQ(base_format::EncodedSize(many), expected.size());
  ASSERT_EQ(EncodeRecords(many), expected);
  // Written records read back as they were.
  std::vector<CPhraseRecord> clean;
  while (clean.size() < 60000) clean.push_back(random.Clean());
  EXPECT_EQ(DecodeRecords(EncodeRecords(clean)), clean);
}

// What EncodeInPieces handed over: the pieces in the order they came.
std::vector<std::string> PiecesOf(const std::vector<CPhraseRecord>& records,
                                  size_t pieceBytes, size_t* given = nullptr) {
  std::vector<std::string> pieces;
  // Returning true asks for the next piece. Each view is copied during the call, so nothing here
  // depends on its bytes staying valid afterwards.
  const size_t bytes = base_format::EncodeInPieces(
      records, pieceBytes, [&](std::string_view piece) {
        pieces.emplace_back(piece);
        return true;
      });
  if (given != nullptr) *given = bytes;
  return pieces;
}

// Where each record's bytes start in the oracle's content, and its end.
std::set<size_t> RecordStarts(const std::vector<CPhraseRecord>& records) {
  // A set, because an empty record takes no bytes and ends where it starts. Records of 3, 0 and 5
  // bytes give {0, 3, 8}.
  std::set<size_t> starts{0};
  size_t at = 0;
  for (const CPhraseRecord& r : records) {
    at += reference::Encode({r}).size();
    starts.insert(at);
  }
  return starts;
}

// The pieces together are the oracle's bytes; each is cut at record
// boundaries and holds no more than pieceBytes unless it is one record
// too large; and they are large: two neighbours fit in pieceBytes only
// where the array was cut between threads.
void ExpectPiecesOfTheOracle(const std::vector<CPhraseRecord>& records,
                             size_t pieceBytes) {
  SCOPED_TRACE(testing::Message() << records.size() << " records, pieces of "
                                  << pieceBytes);
  size_t given = 0;
  const std::vector<std::string> pieces = PiecesOf(records, pieceBytes, &given);
  const std::string expected = reference::Encode(records);
  std::string joined;
  for (const std::string& piece : pieces) joined += piece;
  // Compared as a bool so that a failure does not print megabytes of content.
  ASSERT_TRUE(joined == expected);
  EXPECT_EQ(given, expected.size());
  const std::set<size_t> starts = RecordStarts(records);
  size_t at = 0;
  size_t smallPairs = 0;
  for (size_t k = 0; k < pieces.size(); ++k) {
    const size_t end = at + pieces[k].size();
    // Empty records add no bytes, and a piece made of them alone must not be handed over.
    EXPECT_FALSE(pieces[k].empty()) << "piece " << k;
    EXPECT_TRUE(starts.count(end)) << "piece " << k << " ends inside a record";
    if (pieces[k].size() > pieceBytes) {
      // upper_bound finds the first boundary after the piece's start. If that is also its end, the
      // piece holds one record with bytes: with boundaries {0, 3, 8}, a piece from 3 to 8 passes
      // and one from 0 to 8 does not.
      EXPECT_EQ(starts.upper_bound(at), starts.find(end))
          << "piece " << k << " is too large and holds several records";
    }
    // Two neighbours that would fit together mean a piece was closed early.
    if (k > 0 && pieces[k - 1].size() + pieces[k].size() <= pieceBytes) {
      ++smallPairs;
    }
    at = end;
  }
  // With a limit of SIZE_MAX every pair of neighbours counts as small, so this allows at most 16
  // pieces there.
  EXPECT_LT(smallPairs, 16u);
}

TEST(BaseFormatPieces, TogetherTheyAreTheOraclesBytesCutAtRecords) {
  RandomBase random(77);
  for (int round = 0; round < 300; ++round) {
    std::vector<CPhraseRecord> records;
    for (int n = static_cast<int>(random.Next() % 8); n > 0; --n) {
      const uint32_t kind = random.Next() % 5;
      records.push_back(kind == 0   ? CPhraseRecord{}
                        : kind == 1 ? random.Raw()
                                    : random.Clean());
    }
    // Limits from 1 to 120 bytes are small enough for single records to exceed them, and adding 1
    // keeps the limit from being zero.
    ExpectPiecesOfTheOracle(records, 1 + random.Next() % 120);
  }
  // Enough records to be encoded on several threads while put takes the
  // pieces, with a few far larger than a piece and runs of empty ones.
  std::vector<CPhraseRecord> many;
  while (many.size() < 100000) {
    const uint32_t kind = random.Next() % 1000;
    if (kind == 0) {
      // Takes 70005 bytes: a mark and "big", then a mark and 70000 letters. That is more than the
      // limits of 1000 and 65536 but fits in a piece of 1 << 20.
      many.push_back({"|big", "", "", "", "", "|" + std::string(70000, 'a')});
    } else if (kind < 20) {
      many.push_back({});
    } else {
      many.push_back(random.Next() % 4 == 0 ? random.Raw() : random.Clean());
    }
  }
  for (const size_t pieceBytes : {size_t{1000}, size_t{1} << 16,
                                  size_t{1} << 20, SIZE_MAX}) {
    ExpectPiecesOfTheOracle(many, pieceBytes);
  }
}

// put saying no, or throwing, on its k-th piece: no piece comes after it,
// the bytes given are those of the pieces it took, and an exception comes
// out as it was, whether the array is encoded on one thread or several.
TEST(BaseFormatPieces, PutThatStopsOrThrowsEndsTheEncoding) {
  RandomBase random(78);
  std::vector<CPhraseRecord> many;
  while (many.size() < 100000) many.push_back(random.Clean());
  const std::vector<CPhraseRecord> few(many.begin(), many.begin() + 2000);
  constexpr size_t kPiece = 4096;
  // The cast gives both list elements one type, which the braced list needs: &few already points
  // to a const vector, &many does not.
  for (const std::vector<CPhraseRecord>* records :
       {&few, static_cast<const std::vector<CPhraseRecord>*>(&many)}) {
    const std::vector<std::string> all = PiecesOf(*records, kPiece);
    // More than eight pieces ensure that stopping at 1 or 5 happens with pieces still to come.
    ASSERT_GT(all.size(), 8u);
    // Stopping at all.size() refuses the very last piece, where no later piece could reveal a
    // missed stop but the byte count still can.
    for (const size_t stopAt : {size_t{1}, size_t{5}, all.size()}) {
      for (const bool throws : {false, true}) {
        SCOPED_TRACE(testing::Message() << records->size() << " records, stop at "
                                        << stopAt << (throws ? ", throws" : ""));
        std::vector<std::string> seen;
        // Records the piece before deciding, so the one that is refused or throws is in seen as
        // well.
        auto put = [&](std::string_view piece) {
          seen.emplace_back(piece);
          if (seen.size() < stopAt) return true;
          if (throws) throw std::runtime_error("put failed");
          return false;
        };
        size_t given = SIZE_MAX;
        if (throws) {
          EXPECT_THROW(base_format::EncodeInPieces(*records, kPiece, put),
                       std::runtime_error);
        } else {
          given = base_format::EncodeInPieces(*records, kPiece, put);
        }
        // Would fail if a piece already encoded by another thread were still handed over after the
        // stop.
        ASSERT_EQ(seen.size(), stopAt);
        size_t taken = 0;
        for (size_t k = 0; k < stopAt; ++k) {
          // Matching the earlier full run piece by piece also requires the cuts to fall in the
          // same places on each run.
          EXPECT_TRUE(seen[k] == all[k]) << "piece " << k;
          // The piece that stopped the encoding is not counted, so stopping at the first one must
          // give 0 bytes.
          if (k + 1 < stopAt) taken += all[k].size();
        }
        if (!throws) {
          EXPECT_EQ(given, taken);
        }
      }
    }
  }
}

}  // namespace
