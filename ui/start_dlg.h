// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_UI_START_DLG_H_
#define VAZ_UI_START_DLG_H_

#include <QDialog>
#include <memory>

#include "base/cstring.h"
#include "settings/app_settings.h"

namespace Ui {
class CStartDlg;
}

// The start dialog that asks for the user's name: no caption, a modal frame,
// centred on the screen. Enter reads the controls into the members and
// accepts; Escape rejects and leaves the members as they were set before
// showing. Built from the dialog template ui/start_dlg.ui.
class CStartDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CStartDlg(QWidget* parent = nullptr);
  ~CStartDlg() override;

  // save true: controls -> members; false: members -> controls.
  void DoDataExchange(bool save);
  // Writes the members into the controls and centres the dialog.
  void OnInitDialog();
  void OnOK();

  int exec() override;

  CString m_strName;
  int32_t m_bShowAtStart = 0;

 protected:
  // Enter confirms from any control, as the dialog's hidden default button
  // did; Escape is left to QDialog (reject).
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::unique_ptr<Ui::CStartDlg> ui_;
  bool m_bInitDone = false;
};

// Start-up: shows the dialog with settings.UserName and the flag 1, then
// takes the name and the flag back into UserName and ShowStartDialog
// however the dialog ended.
void RunStartDialog(QWidget* parent, CAppSettings& settings);

#endif  // VAZ_UI_START_DLG_H_
