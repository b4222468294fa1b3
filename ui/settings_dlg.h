// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_UI_SETTINGS_DLG_H_
#define VAZ_UI_SETTINGS_DLG_H_

#include <QDialog>
#include <memory>

#include "base/cstring.h"
#include "settings/app_settings.h"

namespace Ui {
class CSettingsDlg;
}

// "Настройка": edits a working copy of the settings (m_settings). The copy
// reaches the caller only through OnOK; Context and FinalUpdate pass
// through untouched. Built from the dialog template ui/settings_dlg.ui, at
// its fixed size in a modal frame.
class CSettingsDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CSettingsDlg(QWidget* parent = nullptr);
  ~CSettingsDlg() override;

  // Fills the controls from m_settings; call after setting m_settings and
  // before showing. exec() calls it when it has not been called yet.
  void OnInitDialog();
  // save true: controls -> members; false: members -> controls. The box
  // that offers updates is not part of the exchange.
  void DoDataExchange(bool save);

  // Reads the controls into m_settings and accepts.
  void OnOK();
  void OnSaveChatCheck();
  void OnAutoUpdateCheck();
  // An edit left empty gets its default text.
  void OnKillFocusBaseFile();
  void OnKillFocusChatFile();
  void OnKillFocusUserName();

  int exec() override;

  CAppSettings m_settings;
  CString m_strBaseFile;
  CString m_strChatFile;
  int32_t m_bSaveBase = 0;
  int32_t m_bSaveChat = 0;
  CString m_strUserName;
  int32_t m_bAskName = 0;
  int32_t m_nUpdatePeriod = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<Ui::CSettingsDlg> ui_;
  bool m_bInitDone = false;
};

// The window's properties command: shows the dialog on a copy of settings
// and copies it back only when the user confirms. Returns true on OK (the
// caller then hands settings.UserName to the dialogue memory).
bool RunSettingsDialog(QWidget* parent, CAppSettings& settings);

#endif  // VAZ_UI_SETTINGS_DLG_H_
