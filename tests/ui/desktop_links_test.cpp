// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/desktop_links.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/text.h"
#include "tests/ui/window_test_env.h"
#include "ui/desktop_open.h"

namespace {

TEST(DesktopLinks, OnlyWebAndMailLinksReachTheDesktop) {
  struct Case {
    CString link;
    const char* url;  // "" when nothing may be opened
  };
  const Case cases[] = {
      {"http://www.example.org/vaz/", "http://www.example.org/vaz/"},
      {"https://example.org/a?b=1", "https://example.org/a?b=1"},
      {"www.example.net", "http://www.example.net"},
      {"mailto:zur@example.org", "mailto:zur@example.org"},
      {"mailto:zur@example.org?attach=/home/u/.ssh/id_rsa",
       "mailto:zur@example.org"},
      {"mailto:zur@example.org?subject=x#y", "mailto:zur@example.org"},
      // Parameters behind an encoded "?" or "&", or a raw "&", are cut off
      // too (links come lower-cased from replies).
      {"mailto:a@b.example%3Fattach=/etc/passwd", "mailto:a@b.example"},
      {"mailto:a@b.example%3fattach=/etc/passwd", "mailto:a@b.example"},
      {"mailto:a@b.example&attach=/etc/passwd", "mailto:a@b.example"},
      {"mailto:a@b.example%26attach=/etc/passwd", "mailto:a@b.example"},
      {"mailto:a@b.example%253fattach=/etc/passwd", "mailto:a@b.example"},
      {"mailto:%3Fattach=/etc/passwd", ""},
      {"mailto://a@b.example", ""},
      // What stands before an at sign is a user name to the URL parser: the
      // host after it is what opens, and no user name is sent.
      {"www.evil.example@attacker.example", "http://attacker.example"},
      {"http://user:secret@host.example/x", "http://host.example/x"},
      {"", ""},
      {"/bin/sh", ""},
      {"file:///etc/passwd", ""},
      {"c:\\windows\\system32\\cmd.exe", ""},
      {"javascript:alert(1)", ""},
      {"ftp://example.org/x", ""},
      {"xdg-open http://example.org", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(LinkUrl(c.link).toString().toStdString(), c.url);
  }
}

TEST(DesktopLinks, SideColumnShowsWhatOpens) {
  struct Case {
    const char* link;   // as found in a reply (UTF-8)
    const char* shown;  // what the side column shows
  };
  const Case cases[] = {
      {"www.example.org", "www.example.org"},
      {"http://example.org/zur", "http://example.org/zur"},
      {"https://example.org/a?b=1", "https://example.org/a?b=1"},
      {"http://example.org/привет", "http://example.org/привет"},
      {"mailto:zur@example.org", "mailto:zur@example.org"},
      {"www.evil.example@attacker.example", "http://attacker.example"},
      {"mailto:a@b.example%3fattach=/etc/passwd", "mailto:a@b.example"},
      {"mailto:a@b.example&attach=/etc/passwd", "mailto:a@b.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(U(ShownLink(W(c.link))), c.shown);
    // A click opens what is shown.
    EXPECT_EQ(LinkUrl(W(c.link)), LinkUrl(ShownLink(W(c.link))));
  }
}

TEST(DesktopLinks, CyrillicAddressIsConverted) {
  const QUrl url = LinkUrl(W("http://example.org/привет"));
  EXPECT_EQ(url.path().toStdString(), "/привет");
}

TEST_F(UiTest, HelpPageIsFoundInTheWorkingDirectoryAndOpenedAsAFile) {
  std::filesystem::create_directories("help");
  std::ofstream("help/zov_avor.htm") << "<html></html>";
  UrlCatcher catcher;
  OpenHelpPage(nullptr);
  ASSERT_EQ(catcher.urls.size(), 1u);
  EXPECT_EQ(catcher.urls[0],
            QUrl::fromLocalFile((dataDir() / "help" / "zov_avor.htm").c_str()));
  catcher.urls.clear();
  OpenWithShell("/bin/sh", nullptr);
  EXPECT_TRUE(catcher.urls.empty());
}

// With nothing on the desktop to open them (no xdg-open; the offscreen
// platform has no launcher at all), the help and every kind of link end
// in an error box that says what could not be opened.
TEST_F(UiTest, NoLauncherIsReportedInABoxNamingWhatWasNotOpened) {
  std::filesystem::create_directories("help");
  std::ofstream("help/zov_avor.htm") << "<html></html>";
  const QString page =
      QString::fromStdString((dataDir() / "help" / "zov_avor.htm").string());
  struct Case {
    std::function<void()> open;
    QString named;
  };
  const Case cases[] = {
      {[] { OpenHelpPage(nullptr); }, QStringLiteral("справку ") + page},
      {[] { OpenWithShell("www.example.org/a", nullptr); },
       QStringLiteral("ссылку http://www.example.org/a")},
      {[] { OpenWithShell("mailto:zur@example.org", nullptr); },
       QStringLiteral("ссылку mailto:zur@example.org")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named.toStdString());
    BoxCloser boxes;
    c.open();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(
        QStringLiteral("Не удалось открыть ") + c.named + QLatin1Char(':')))
        << boxes.boxes[0].text.toStdString();
    EXPECT_TRUE(boxes.boxes[0].text.contains(QStringLiteral("xdg-utils")));
  }
  // A link that is not handed to the desktop at all is no failure.
  BoxCloser boxes;
  OpenWithShell("/bin/sh", nullptr);
  EXPECT_TRUE(boxes.boxes.empty());
}

TEST(DesktopLinks, HelpPageIsLookedUpInTheWorkingDirBesideTheProgramThenInstalled) {
  // An installation under some prefix: <prefix>/bin/vaz and
  // <prefix>/share/vaz/help, wherever the prefix was chosen at install time.
  struct Case {
    const char* name;
    std::vector<std::string> pages;  // folders under the temporary root
    const char* found;               // "" when none has the page
  };
  const Case cases[] = {
      {"working directory first", {"cwd", "prefix/bin", "prefix/share/vaz"}, "cwd"},
      {"beside the program", {"prefix/bin", "prefix/share/vaz"}, "prefix/bin"},
      {"installed data folder", {"prefix/share/vaz"}, "prefix/share/vaz"},
      {"nowhere", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    std::filesystem::create_directories(root.Path("cwd"));
    std::filesystem::create_directories(root.Path("prefix/bin"));
    for (const std::string& folder : c.pages) {
      std::filesystem::create_directories(root.Path(folder + "/help"));
      std::ofstream(root.Path(folder + "/help/zov_avor.htm")) << "<html/>";
    }
    const QString page = FindHelpPage(root.Path("cwd").c_str(),
                                      root.Path("prefix/bin").c_str());
    const std::string expected =
        *c.found == '\0'
            ? ""
            : root.Path(std::string(c.found) + "/help/zov_avor.htm").string();
    EXPECT_EQ(page.toStdString(), expected);
  }
}

}  // namespace
