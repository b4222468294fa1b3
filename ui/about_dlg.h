// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_UI_ABOUT_DLG_H_
#define VAZ_UI_ABOUT_DLG_H_

#include <QDialog>
#include <memory>

#include "base/cstring.h"

namespace Ui {
class CAboutDlg;
}

// The about box: title picture, credits and the close button "закрыть"
// (accepts; Escape and the close box reject, which means the same).
// authorMail and webSite are Windows-1251 (the settings' AuthorMail and
// WebSite). Built from res/about_dlg.ui.
class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  CAboutDlg(const CString& authorMail, const CString& webSite,
            QWidget* parent = nullptr);
  ~CAboutDlg() override;

 private:
  std::unique_ptr<Ui::CAboutDlg> ui_;
};

#endif  // VAZ_UI_ABOUT_DLG_H_
