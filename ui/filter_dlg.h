// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VAZ_UI_FILTER_DLG_H_
#define VAZ_UI_FILTER_DLG_H_

#include <QDialog>
#include <memory>

class CAppSettings;

namespace Ui {
class CFilterDlg;
}

// "Фильтр обновлений", opened from the exchange center: the authors whose
// records a merge never accepts and the words a merged record may not hold,
// one a line. OK puts them into the settings (section "Filter" of the
// profile, written at exit); Cancel changes nothing. Both lists start empty.
class CFilterDlg : public QDialog {
  Q_OBJECT

 public:
  CFilterDlg(CAppSettings* settings, QWidget* parent = nullptr);
  ~CFilterDlg() override;

  // save true: the controls into the settings; false: the reverse.
  void DoDataExchange(bool save);
  void accept() override;

 private:
  std::unique_ptr<Ui::CFilterDlg> ui_;
  CAppSettings* m_pSettings;  // not owned
};

#endif  // VAZ_UI_FILTER_DLG_H_
