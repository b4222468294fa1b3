// SPDX-License-Identifier: GPL-3.0-or-later
// The exchange end to end: users' own exchange runs upload to a real FTP
// server, the builder runs on the folders it serves, and another user's run
// downloads the update bases and is answered from what the others taught.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/main_logic.h"
#include "exchange/exchange_run.h"
#include "tests/support/fake_window.h"
#include "tests/support/ftp_server_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"
#include "tools/exchange_build.h"

namespace fs = std::filesystem;

namespace {

constexpr char kAccount[] = "keeper";
constexpr char kPassword[] = "pw-Exchange-7";

// One user's program: the window's logic, its own working directory.
class User {
 public:
  User(const std::string& name, const fs::path& work) : work_(work) {
    fs::create_directories(work_);
    logic.settings.UserName = W(name);
    logic.ApplyStartSettings(0);
  }

  std::string Say(const std::string& text) {
    window.field = W(text);
    logic.OnEnter();
    return U(window.reply);
  }
  void Teach(const std::string& question, const std::string& answer) {
    Say(question);
    Say(answer);
  }

  // One exchange run as the exchange center opened at opened would do it.
  std::vector<std::string> Exchange(int port, std::time_t opened, bool upload,
                                    bool download) {
    const fs::path old = fs::current_path();
    fs::current_path(work_);
    logic.settings.ExchangeHost = "127.0.0.1:" + std::to_string(port);
    logic.settings.ExchangeAccount = kAccount;
    logic.settings.ExchangePassword = kPassword;
    ExchangeRun run;
    run.m_pBrain = &logic.brain;
    run.m_pSettings = &logic.settings;
    run.m_ftpTimeouts = FtpTimeouts{5, 5, 5};
    run.Open(opened);
    run.m_bUpload = upload;
    run.m_bDownload = download;
    ExchangeChoices choices;
    choices.cumulative = choices.weekly = choices.daily = true;
    run.RunExchange(choices);
    fs::current_path(old);
    std::vector<std::string> lines;
    for (const CString& line : run.m_log.Lines()) lines.push_back(U(line));
    return lines;
  }

  FakeWindow window;
  MainWindowLogic logic{&window};

 private:
  fs::path work_;
};

TEST(ExchangeServer, ThreeUsersShareWhatTwoOfThemTaught) {
  TempDir root;
  const fs::path home = root.Path("ftp");
  fs::create_directories(home / "Upload");
  fs::create_directories(home / "Download");
  FtpServerProcess server;
  const int port = server.Start(home, kAccount, kPassword);
  ASSERT_GT(port, 0) << "the FTP fixture did not start";
  const std::time_t now = std::time(nullptr);

  User vasya("Вася", root.Path("vasya"));
  vasya.Teach("Как дела?", "Хорошо.");
  vasya.Teach("Привет", "Привет от Васи.");
  User petya("Петя", root.Path("petya"));
  petya.Teach("Что нового?", "Ничего.");
  petya.Teach("Привет", "Привет от Пети.");

  for (auto [user, opened] :
       {std::pair{&vasya, now - 3600}, {&petya, now - 1800}}) {
    const std::vector<std::string> log =
        user->Exchange(port, opened, true, false);
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2],
              "[Отправка файла завершена успешно. Спасибо за сотрудничество!]");
  }
  ASSERT_EQ(std::distance(fs::directory_iterator(home / "Upload"), {}), 2);

  ExchangeBuildOptions options;
  options.upload = home / "Upload";
  options.download = home / "Download";
  options.rejected = home / "Rejected";
  // Not the start's time: an upload that landed in a later second would
  // count as still arriving. A second ahead, too: a file's time can come
  // from a finer clock than time() reads, and so be a few milliseconds into
  // the next second.
  options.now = std::time(nullptr) + 1;
  options.settleSeconds = 0;
  std::ostringstream built;
  ASSERT_EQ(BuildExchange(options, built, built), 0) << built.str();
  EXPECT_NE(built.str().find("cumulative.rb: записей: 3"), std::string::npos)
      << built.str();

  User masha("Маша", root.Path("masha"));
  EXPECT_EQ(masha.Say("как дела"),
            "Zur: Введите свой вариант ответа на этот вопрос");
  masha.Say(".Не знаю.");
  const std::vector<std::string> log = masha.Exchange(port, now, false, true);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "[Соединение с сервером...]",
                     "[Получение файла завершено успешно.(cumulative.rb)]",
                     "[Получение файла завершено успешно.(weekly.rb)]",
                     "[Получение файла завершено успешно.(daily.rb)]",
                     "[Загрузка обновления (cumulative.rb)...]",
                     "[Сравнение (cumulative.rb)...]",
                     "[Загрузка обновления (weekly.rb)...]",
                     "[Сравнение (weekly.rb)...]",
                     "[Загрузка обновления (daily.rb)...]",
                     "[Сравнение (daily.rb)...]", "[Завершено.]"}));
  // Masha's own record for the phrase stays hers, and is not exported again.
  EXPECT_EQ(masha.logic.brain.GetRecordCount(), 3);
  EXPECT_EQ(masha.logic.brain.records[0].author, W("Маша"));
  EXPECT_EQ(masha.Say("Что нового?"), "Zur: Ничего.");
  // The phrase both taught came with the earlier export.
  EXPECT_EQ(masha.Say("привет!"), "Zur: Привет от Васи.");
  EXPECT_EQ(masha.logic.brain.records[1].author, W("Вася"));
}

}  // namespace
