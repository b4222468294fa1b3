#include "ui/desktop_links.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_window.h"
#include "tests/ui/window_test_env.h"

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

TEST(DesktopLinks, CyrillicAddressIsConverted) {
  const QUrl url = LinkUrl(W("http://example.org/привет"));
  EXPECT_EQ(url.path().toStdString(), "/привет");
}

TEST_F(UiTest, HelpPageIsFoundInTheWorkingDirectoryAndOpenedAsAFile) {
  std::filesystem::create_directories("help");
  std::ofstream("help/zov_avor.htm") << "<html></html>";
  UrlCatcher catcher;
  OpenHelpPage();
  ASSERT_EQ(catcher.urls.size(), 1u);
  EXPECT_EQ(catcher.urls[0],
            QUrl::fromLocalFile((dataDir() / "help" / "zov_avor.htm").c_str()));
  catcher.urls.clear();
  OpenWithShell("/bin/sh");
  EXPECT_TRUE(catcher.urls.empty());
}

}  // namespace
