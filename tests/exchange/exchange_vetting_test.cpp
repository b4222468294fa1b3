// SPDX-License-Identifier: GPL-3.0-or-later
// The exchange run's merges vetted: the phrases forgotten beside the base,
// the settings' filter and the review, from the server and from a network
// folder alike, against a real FTP server.

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "engine/brain.h"
#include "exchange/exchange_run.h"
#include "settings/app_settings.h"
#include "storage/refused_phrases.h"
#include "tests/exchange/exchange_test_env.h"
#include "tests/support/ftp_server_process.h"
#include "tests/support/text.h"

namespace fs = std::filesystem;

namespace {

class ExchangeVettingTest : public ExchangeRunTest {
 protected:
  void Refuse(const std::vector<CString>& phrases) {
    RefusedPhrases refused;
    for (const CString& phrase : phrases) refused.Add(phrase);
    refused.Save(RefusedPhrases::FileOf(settings_.BaseFile));
  }
  // The update as the server's daily file and as a folder's file; a run
  // from the given source.
  void RunFrom(bool server, const std::vector<CPhraseRecord>& update) {
    run_.m_bDownload = 1;
    if (server) {
      WriteBase(ServerHome() / "Download" / "daily.rb", update);
      run_.m_nDownloadSource = 0;
      run_.RunExchange(Fetch(false, false, true));
      return;
    }
    const fs::path folderFile = root_.path() / "share.rb";
    WriteBase(folderFile, update);
    run_.m_nDownloadSource = 1;
    ExchangeChoices choices;
    choices.folderPath = folderFile.string();
    run_.RunExchange(choices);
  }
};

class FromBothSources : public ExchangeVettingTest,
                        public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    ExchangeVettingTest::SetUp();
    if (GetParam()) StartServer();
  }
};

TEST_P(FromBothSources, RefusedPhrasesAndFilteredRecordsStayOut) {
  brain_.AppendRecord(Record("|mine", W(" Вася")));
  Refuse({"|forgotten"});
  settings_.FilterAuthors = W("Спамер");
  settings_.FilterWords = W("реклама");
  RunFrom(GetParam(), {Record("|forgotten", "x"), Record("|new", "x"),
                       Record("|buy", W(" спамер")), Record("|mine", "x"),
                       Record("|here", "x", W("|Реклама!"))});
  EXPECT_EQ(Phrases(), (std::vector<CString>{"|mine", "|new"}));
  // A phrase the memory holds still comes back as shared.
  EXPECT_EQ(brain_.records[0].author, W("Вася"));
  const std::vector<std::string> log = Log();
  EXPECT_NE(
      std::find(log.begin(), log.end(), "[Не принято записей: 2 (фильтр)]"),
      log.end());
}

TEST_P(FromBothSources, TheReviewMergesOnlyWhatItAccepts) {
  settings_.ReviewUpdates = 1;
  std::vector<std::vector<CString>> shown;
  run_.m_onReview = [&](const CString&, std::span<const CPhraseRecord> fresh) {
    std::vector<CString> phrases;
    std::vector<bool> keep;
    for (const CPhraseRecord& record : fresh) {
      phrases.push_back(record.phrase.str());
      keep.push_back(record.author == "x");
    }
    shown.push_back(phrases);
    return keep;
  };
  RunFrom(GetParam(),
          {Record("|a", "x"), Record("|b", "y"), Record("|c", "x")});
  EXPECT_EQ(shown, (std::vector<std::vector<CString>>{{"|a", "|b", "|c"}}));
  EXPECT_EQ(Phrases(), (std::vector<CString>{"|a", "|c"}));
  // What was not accepted is not refused: the next update may bring it.
  EXPECT_TRUE(fs::exists(Work() / "zodOrad.rb.refused") == false);
  settings_.ReviewUpdates = 0;
  RunFrom(GetParam(), {Record("|b", "y")});
  EXPECT_EQ(Phrases(), (std::vector<CString>{"|a", "|c", "|b"}));
  EXPECT_EQ(shown.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Sources, FromBothSources, testing::Values(true, false),
                         [](const auto& test) {
                           return test.param ? "Server" : "Folder";
                         });

TEST_F(ExchangeVettingTest,
       AnAuthorRefusedInOneReviewIsFilteredFromTheNextUpdate) {
  WriteBase(ServerHome() / "Download" / "cumulative.rb",
            {Record("|a", W("Спамер"))});
  WriteBase(ServerHome() / "Download" / "daily.rb",
            {Record("|b", W("Спамер")), Record("|c", W("Петя"))});
  StartServer();
  settings_.ReviewUpdates = 1;
  int reviews = 0;
  run_.m_onReview = [&](const CString&, std::span<const CPhraseRecord> fresh) {
    ++reviews;
    // "Больше не принимать от автора", as the dialog does it.
    settings_.FilterAuthors = W("Спамер");
    return std::vector<bool>(fresh.size(), false);
  };
  run_.m_bDownload = 1;
  run_.RunExchange(Fetch(true, false, true));
  EXPECT_EQ(reviews, 2);
  EXPECT_TRUE(brain_.GetRecordCount() == 0);
  const std::vector<std::string> log = Log();
  EXPECT_NE(
      std::find(log.begin(), log.end(), "[Не принято записей: 1 (фильтр)]"),
      log.end());
}

}  // namespace
