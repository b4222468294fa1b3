// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_TESTS_UI_WINDOW_TEST_ENV_H_
#define VAZ_TESTS_UI_WINDOW_TEST_ENV_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

// Receives what the window hands to the desktop, so no browser starts.
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  UrlCatcher() {
    for (const char* scheme : {"http", "https", "mailto", "file"}) {
      QDesktopServices::setUrlHandler(scheme, this, "open");
    }
  }
  ~UrlCatcher() override {
    for (const char* scheme : {"http", "https", "mailto", "file"}) {
      QDesktopServices::unsetUrlHandler(scheme);
    }
  }

  std::vector<QUrl> urls;

 public slots:
  void open(const QUrl& url) { urls.push_back(url); }
};

// Closes every message box that becomes the active modal widget and keeps
// its icon and text, so a test never blocks on one.
class BoxCloser : public QObject {
  Q_OBJECT

 public:
  BoxCloser() {
    connect(&timer_, &QTimer::timeout, this, &BoxCloser::Poll);
    timer_.start(10);
  }

  struct Box {
    QMessageBox::Icon icon;
    QString text;
    QStringList buttons;
  };
  std::vector<Box> boxes;

 private slots:
  void Poll() {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      QStringList buttons;
      for (QAbstractButton* button : box->buttons()) buttons << button->text();
      boxes.push_back({box->icon(), box->text(), buttons});
      box->done(QMessageBox::Ok);
    }
  }

 private:
  QTimer timer_;
};

// A fresh profile folder, data folder and working directory per test; the
// environment and the old working directory come back afterwards.
class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
    std::filesystem::create_directories(root_ / "config" / "vaz");
    std::filesystem::create_directories(root_ / "data" / "vaz");
    oldCwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dataDir());
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  }
  void TearDown() override {
    std::filesystem::current_path(oldCwd_);
  }

  std::filesystem::path dataDir() const { return root_ / "data" / "vaz"; }
  std::filesystem::path profile() const {
    return root_ / "config" / "vaz" / "vaz.INI";
  }
  // Lines of section "Main" (ASCII here, so Windows-1251 as it stands).
  void WriteProfile(const std::string& mainKeys) {
    std::ofstream(profile(), std::ios::binary) << "[Main]\r\n" << mainKeys;
  }

  TempDir temp_;
  std::filesystem::path root_;
  std::filesystem::path oldCwd_;
};

#endif  // VAZ_TESTS_UI_WINDOW_TEST_ENV_H_
