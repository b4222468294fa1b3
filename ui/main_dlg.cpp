// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main_dlg.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QIcon>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "settings/app_settings.h"
#include "storage/base_backup.h"
#include "ui/about_dlg.h"
#include "ui/app_setup.h"
#include "ui/chat_view.h"
#include "ui/desktop_links.h"
#include "ui/desktop_open.h"
#include "ui/exchange_dlg.h"
#include "ui/fonts.h"
#include "ui/guard.h"
#include "ui/qt_text.h"
#include "ui/settings_dlg.h"
#include "ui/start_dlg.h"

namespace {

// The client size of the main window's template, in dialog units.
constexpr int kTemplateWidth = 300;
constexpr int kTemplateHeight = 217;
constexpr int kBoxHeight = 30;

}  // namespace

CMainDlg::CMainDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("vaz (rir - artificial intelligence)"));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
  QIcon icon;
  for (const char* file : {":/res/icon131.png", ":/res/icon132.png"}) {
    if (QFile::exists(file)) icon.addFile(file);
  }
  if (!icon.isNull()) setWindowIcon(icon);
  // The chat view's colours are taken from this palette's background.
  ApplyLightPalette(this);

  view_ = new ChatView(&logic.brain.board, &logic.settings.WebSite, this);
  view_->setMinimumSize(CChatBoard::kMinWidth, CChatBoard::kMinHeight);
  CreateBoxes();
  CreateMenu();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setMenuBar(menuBar_);
  layout->addWidget(view_);
  const QSize client =
      DialogUnits::OfDialogFont().ToPixels(kTemplateWidth, kTemplateHeight);
  resize(client.width(), client.height() + menuBar_->sizeHint().height());

  connect(view_, &ChatView::pointerPressed, this,
          [this](QPoint p) { Guarded([&] { OnPointerDown(p); }); });
  connect(view_, &ChatView::pointerDoubleClicked, this,
          [this](QPoint p) { Guarded([&] { OnPointerDoubleClick(p); }); });
  connect(view_, &ChatView::pointerRightDoubleClicked, this, [this](QPoint p) {
    Guarded([&] { OnPointerRightDoubleClick(p); });
  });
  connect(view_, &ChatView::pointerMoved, this, [this](QPoint p, bool keys) {
    Guarded([&] { OnPointerMove(p, keys); });
  });
  connect(view_, &ChatView::resized, this, &CMainDlg::OnSize);

  closeTimer_.setSingleShot(true);
  closeTimer_.setInterval(kCloseDelayMs);
  connect(&closeTimer_, &QTimer::timeout, this, &CMainDlg::OnCloseTimer);
}

CMainDlg::~CMainDlg() = default;

void CMainDlg::CreateBoxes() {
  // Created input first: the tab order puts the input box first.
  inputBox = new QPlainTextEdit(view_);
  inputBox->setObjectName(QStringLiteral("inputEdit"));
  inputBox->setTabChangesFocus(true);
  inputBox->setFrameShadow(QFrame::Sunken);
  inputBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  inputBox->installEventFilter(this);
  connect(inputBox, &QPlainTextEdit::textChanged, this, &CMainDlg::LimitInput);

  replyBox = new QPlainTextEdit(view_);
  replyBox->setObjectName(QStringLiteral("replyEdit"));
  replyBox->setReadOnly(true);
  replyBox->setFocusPolicy(Qt::ClickFocus);  // not a tab stop
  replyBox->setFrameShadow(QFrame::Sunken);
  replyBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Enter in the reply box runs a turn too: neither box keeps Enter.
  replyBox->installEventFilter(this);
}

void CMainDlg::CreateMenu() {
  menuBar_ = new QMenuBar(this);
  auto add = [this](QMenu* menu, int id, const char* text,
                    std::function<void()> handler) {
    QAction* action = menu->addAction(QString::fromUtf8(text));
    action->setObjectName(QStringLiteral("command%1").arg(id));
    connect(action, &QAction::triggered, this,
            [this, handler] { Guarded(handler); });
  };

  QMenu* dialogue = menuBar_->addMenu(QString::fromUtf8("&Диалог"));
  add(dialogue, kCmdNewDialog, "&Начать новый диалог",
      [this] { logic.OnNewDialog(); });
  add(dialogue, kCmdForget, "&Забыть последний ответ",
      [this] { logic.OnForget(); });
  add(dialogue, kCmdUnforget, "&Вернуть забытое",
      [this] { logic.OnUnforget(); });
  connect(dialogue, &QMenu::aboutToShow, this, &CMainDlg::UpdateForgetCommands);
  dialogue->addSeparator();
  add(dialogue, kCmdWordForms, "Понимать &формы слов", [this] {
    logic.OnWordForms();
    ShowWordForms();
  });
  CommandAction(kCmdWordForms)->setCheckable(true);
  add(dialogue, kCmdProperties, "&Свойства", [this] { OnProperties(); });
  dialogue->addSeparator();
  add(dialogue, kCmdExit, "В&ыход", [this] { OnOK(); });

  QMenu* bases = menuBar_->addMenu(QString::fromUtf8("&Базы знаний"));
  add(bases, kCmdLoadBase, "&Вернуться к сохраненной базе знаний",
      [this] { logic.OnLoadBase(); });
  add(bases, kCmdSaveBase, "С&охранить базу знаний",
      [this] { logic.OnSaveBase(); });
  add(bases, kCmdRestoreBase, "Восстановить &предыдущую базу...",
      [this] { OnRestoreBase(); });
  bases->addSeparator();
  add(bases, kCmdExchangeCenter, "&Центр  обмена",
      [this] { OnExchangeCenter(); });

  QMenu* help = menuBar_->addMenu(QString::fromUtf8("&Справка"));
  add(help, kCmdHelp, "С&правка", [this] { OnHelpCommand(); });
  CommandAction(kCmdHelp)->setShortcut(QKeySequence::HelpContents);  // F1
  add(help, kCmdAbout, "&О программе...", [this] { OnAbout(); });
  UpdateForgetCommands();
}

void CMainDlg::UpdateForgetCommands() {
  CommandAction(kCmdForget)->setEnabled(logic.CanForget());
  CommandAction(kCmdUnforget)->setEnabled(logic.CanUnforget());
}

QAction* CMainDlg::CommandAction(int id) const {
  return menuBar_->findChild<QAction*>(QStringLiteral("command%1").arg(id));
}

void CMainDlg::ShowWordForms() {
  CommandAction(kCmdWordForms)->setChecked(logic.settings.WordForms != 0);
}

void CMainDlg::Guarded(const std::function<void()>& handler) {
  RunGuarded(this, handler);
}

void CMainDlg::OnInitDialog() {
  if (initialised_) return;
  initialised_ = true;
  Guarded([this] {
    logic.ReadSettings();  // also clears conversationStarted
    // The window is not shown yet, so the start dialog stands on its own.
    if (logic.settings.ShowStartDialog != 0) {
      RunStartDialog(nullptr, logic.settings);
    }
    logic.ApplyStartSettings(TodayDayNumber());
    ShowWordForms();
    if (logic.firstRun) OpenHelpPage(nullptr);
    logic.PushFields();
  });

  layout()->activate();  // gives the view its client size before showing
  logic.layoutState = 1;
  OnSize(view_->width(), view_->height());
  logic.layoutState = 2;

  if (QScreen* screen = this->screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  inputBox->setFocus();

  // Queued, so it runs once the window is shown and after everything posted
  // before it.
  QMetaObject::invokeMethod(
      this, [this] { OnLoadBaseMessage(); }, Qt::QueuedConnection);
}

int CMainDlg::exec() {
  OnInitDialog();
  inModalRun_ = true;
  const int result = QDialog::exec();
  inModalRun_ = false;
  // Only now: when the window was closed (by the close timer) while another
  // dialog ran over it, the run ends after that dialog, and what it changed
  // is saved too.
  DestroyWindow();
  return result;
}

void CMainDlg::done(int result) {
  QDialog::done(result);
  if (!inModalRun_) DestroyWindow();
}

void CMainDlg::DestroyWindow() {
  if (exitStepsRan_) return;
  exitStepsRan_ = true;
  const std::vector<std::string> failures =
      FailuresOf([this] { return logic.SaveOnExit(); });
  if (failures.empty()) return;
  QString text;
  for (const std::string& failure : failures) {
    if (!text.isEmpty()) text += QLatin1Char('\n');
    text += QString::fromStdString(failure);
  }
  // The window is already gone from the screen; the box stands alone.
  ShowErrorBox(nullptr, text);
}

void CMainDlg::OnExitSignal(int signal) {
  RunExitStepsForSignal();
  std::fflush(stdout);
  std::fflush(stderr);
  // Modal loops may be running over the window; none of them is to go on,
  // and the steps that mattered are done.
  ::_exit(128 + signal);
}

void CMainDlg::RunExitStepsForSignal() {
  StopExchangeRuns();
  if (exitStepsRan_) return;
  exitStepsRan_ = true;
  const std::vector<std::string> failures =
      FailuresOf([this] { return logic.SaveOnExit(); });
  ReportToStandardError(failures);
}

void CMainDlg::OnSessionEnding() {
  if (exitStepsRan_) return;
  StopExchangeRuns();
  const std::vector<std::string> failures =
      FailuresOf([this] { return logic.SaveLearned(); });
  ReportToStandardError(failures);
}

void CMainDlg::StopExchangeRuns() {
  for (CExchangeDlg* exchange : findChildren<CExchangeDlg*>()) {
    if (!exchange->IsRunning()) continue;
    QEventLoop untilDone;
    connect(exchange, &CExchangeDlg::runFinished, &untilDone,
            &QEventLoop::quit);
    exchange->OnCancelRun();
    if (exchange->IsRunning()) untilDone.exec();
  }
}

std::vector<std::string> CMainDlg::FailuresOf(
    const std::function<std::vector<std::string>()>& steps) {
  try {
    return steps();
  } catch (const std::exception& error) {
    return {error.what()};
  }
}

void CMainDlg::ReportToStandardError(const std::vector<std::string>& failures) {
  for (const std::string& failure : failures) {
    std::fprintf(stderr, "vaz: %s\n", failure.c_str());
  }
}

void CMainDlg::OnLoadBaseMessage() {
  Guarded([this] { logic.OnLoadBase(); });
  if (initialLoadDone_) return;
  initialLoadDone_ = true;
  if (logic.updateDue) Guarded([this] { OfferScheduledExchange(); });
}

void CMainDlg::OfferScheduledExchange() {
  // Nothing has been taught yet on a first run, so nothing is sent.
  RunExchangeCenter(logic.firstRun ? 0 : 1);
}

void CMainDlg::RunExchangeCenter(int upload) {
  CExchangeDlg exchange(this);
  exchange.m_run.m_pSettings = &logic.settings;
  exchange.m_run.m_pBrain = &logic.brain;
  exchange.m_run.m_bUpload = upload;
  exchange.exec();
}

CString CMainDlg::InputFieldText() { return FromQString(inputBox->toPlainText()); }

void CMainDlg::SetInputFieldText(const CString& text) {
  inputBox->setPlainText(ToQString(text));
  inputBox->moveCursor(QTextCursor::End);
}

void CMainDlg::RedrawChatView() {
  // The side column shows what a click on it opens.
  logic.brain.board.linkText = ShownLink(logic.link);
  view_->repaint();
}

void CMainDlg::FocusInput() { inputBox->setFocus(); }

void CMainDlg::SetReplyText(const CString& text) {
  replyBox->setPlainText(ToQString(text));
}

void CMainDlg::StartCloseTimer() { closeTimer_.start(); }

void CMainDlg::OnCloseTimer() {
  // A dialog open over the window (the about box, the settings, an error
  // box) runs its own loop; closing now would leave it standing alone. The
  // window stays until no dialog is open over it, then closes as the timer
  // asked.
  QWidget* modal = QApplication::activeModalWidget();
  if (modal != nullptr && modal != this) {
    if (closeWaitsFor_ != modal) {
      closeWaitsFor_ = modal;
      modal->installEventFilter(this);
      connect(modal, &QObject::destroyed, this, &CMainDlg::RetryClose,
              Qt::UniqueConnection);
    }
    return;
  }
  OnOK();
}

void CMainDlg::RetryClose() {
  if (QWidget* modal = closeWaitsFor_.data()) {
    modal->removeEventFilter(this);
    disconnect(modal, &QObject::destroyed, this, &CMainDlg::RetryClose);
  }
  closeWaitsFor_ = nullptr;
  // Queued: the dialog's own loop ends first.
  QMetaObject::invokeMethod(
      this, [this] { OnCloseTimer(); }, Qt::QueuedConnection);
}

void CMainDlg::OnOK() {
  Guarded([this] { logic.PullFields(); });
  accept();
}

void CMainDlg::OnProperties() {
  if (RunSettingsDialog(this, logic.settings)) {
    logic.brain.userName = logic.settings.UserName;
  }
}

void CMainDlg::OnExchangeCenter() { RunExchangeCenter(1); }

void CMainDlg::OnAbout() {
  CAboutDlg about(logic.settings.AuthorMail, logic.settings.WebSite, this);
  about.exec();
}

void CMainDlg::OnHelpCommand() { OpenHelpPage(this); }

void CMainDlg::OnRestoreBase() {
  const CString& base = logic.settings.BaseFile;
  const std::optional<BaseBackupInfo> backup =
      DescribeBaseBackup(base, 1, logic.settings.MemoryLimit);
  if (!backup) {
    QMessageBox::information(
        this, windowTitle(),
        QString::fromUtf8("Нет резервной копии базы знаний (%1).")
            .arg(ToQString(base + ".1")));
    return;
  }
  std::tm local{};
  localtime_r(&backup->modified, &local);
  char when[32];
  std::strftime(when, sizeof when, "%d.%m.%y %H:%M", &local);
  const QString question =
      QString::fromUtf8(
          "Восстановить базу знаний, сохраненную %1 (фраз и выражений: %2)?\n"
          "Всё, чему Zur научился после последнего сохранения, будет забыто; "
          "нынешняя база станет резервной копией (%3).")
          .arg(QString::fromLatin1(when))
          .arg(backup->records)
          .arg(ToQString(backup->fileName));
  if (QMessageBox::question(this, windowTitle(), question) !=
      QMessageBox::Yes) {
    return;
  }
  logic.OnRestoreBase(1);
}

void CMainDlg::OnPointerDown(QPoint p) {
  static const CString kMailto = "mailto:";
  const int code = logic.brain.board.HitTest(p.x(), p.y(), false);
  switch (code) {
    case kHitNextPicture:
      logic.brain.NextPicture();
      break;
    case kHitPreviousPicture:
      logic.brain.PreviousPicture();
      break;
    case kHitWebSite:
      OpenWithShell(logic.settings.WebSite, this);
      break;
    case kHitMail:
      OpenWithShell(kMailto + logic.settings.AuthorMail, this);
      break;
    case kHitLink:
      OpenWithShell(logic.link, this);
      break;
    default:
      break;
  }
  if (code != kHitNothing) RedrawChatView();
}

void CMainDlg::OnPointerDoubleClick(QPoint p) {
  // The press before it has already done the first step or toggle and
  // opened any link; this is the second.
  const int code = logic.brain.board.HitTest(p.x(), p.y(), false);
  if (code == kHitNextPicture) logic.brain.NextPicture();
  if (code == kHitPreviousPicture) logic.brain.PreviousPicture();
  if (code != kHitNothing) RedrawChatView();
}

void CMainDlg::OnPointerRightDoubleClick(QPoint /*p*/) {
  logic.brain.board.ClearGrid();
  RedrawChatView();
}

void CMainDlg::OnPointerMove(QPoint p, bool keysHeld) {
  if (!keysHeld) return;
  // A drag across the side column returns a button's code: redrawn, but no
  // action.
  if (logic.brain.board.HitTest(p.x(), p.y(), true) != kHitNothing) {
    RedrawChatView();
  }
}

void CMainDlg::OnSize(int w, int h) {
  w = std::max(w, CChatBoard::kMinWidth);
  h = std::max(h, CChatBoard::kMinHeight);
  if (logic.layoutState != 0) {
    auto place = [](QWidget* box, int left, int top, int width) {
      box->setGeometry(left, top, width, kBoxHeight);
      box->raise();
      box->show();
    };
    // Growing moves the lower box first, shrinking the upper one, so the
    // two never overlap on the way.
    if (h > lastClientHeight) {
      place(inputBox, 2, h - 32, w - 4);
      place(replyBox, 2, h - 66, w - 4);
    } else {
      place(replyBox, 2, h - 66, w - 4);
      place(inputBox, 2, h - 32, w - 4);
    }
  }
  lastClientHeight = h;
  lastClientWidth = w;
}

void CMainDlg::LimitInput() {
  const QString text = inputBox->toPlainText();
  if (text.size() <= MainWindowLogic::kInputLimit) return;
  QTextCursor cursor = inputBox->textCursor();
  const int position = std::min(cursor.position(),
                                static_cast<int>(MainWindowLogic::kInputLimit));
  inputBox->setPlainText(text.left(MainWindowLogic::kInputLimit));
  cursor = inputBox->textCursor();
  cursor.setPosition(position);
  inputBox->setTextCursor(cursor);
}

bool CMainDlg::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == inputBox || watched == replyBox) &&
      event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // The input box is the window's only tab stop: Tab moves nowhere, and
    // types nothing into the phrase either.
    if (watched == inputBox &&
        (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
      return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // Only Ctrl+Enter breaks the line, as in the edit boxes the window
      // was made for; Enter runs the turn with Shift held as well.
      if (key->modifiers() & Qt::ControlModifier) {
        if (watched == inputBox) {
          inputBox->insertPlainText(QStringLiteral("\n"));
        }
      } else {
        Guarded([this] { logic.OnEnter(); });
      }
      return true;
    }
  }
  if (watched == closeWaitsFor_ && event->type() == QEvent::Hide) {
    RetryClose();
  }
  return QDialog::eventFilter(watched, event);
}
